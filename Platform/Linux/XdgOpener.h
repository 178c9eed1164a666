#pragma once

#include "Platform/DesktopOpener.h"

#include <QString>

// Opens through QDesktopServices when a GUI application runs, else by starting
// `xdg-open` with the URL as its one argument (never through a shell).
class XdgOpener : public DesktopOpener {
public:
    explicit XdgOpener(QString program = QStringLiteral("xdg-open")) : m_program(std::move(program)) {}
    bool openUrl(const QUrl& url) override;

private:
    QString m_program;
};
