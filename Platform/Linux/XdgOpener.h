#pragma once

#include "Platform/DesktopOpener.h"

#include <QString>

// Opens through QDesktopServices when a GUI application runs, else by starting
// `xdg-open` with the URL as its one argument (never through a shell).
class XdgOpener : public DesktopOpener {
public:
    explicit XdgOpener(QString program = QStringLiteral("xdg-open")) : m_program(std::move(program)) {}
    bool openUrl(const QUrl& url) override;
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to select the
    // item; without one on the bus, opens the folder that holds it.
    bool reveal(const std::filesystem::path& item) override;
    bool revealAll(const std::vector<std::filesystem::path>& items) override;

private:
    QString m_program;
};
