#pragma once

#include "Platform/LoginItem.h"

#include <QString>
#include <filesystem>

// The XDG autostart entry `$XDG_CONFIG_HOME/autostart/kettlewing.desktop`, which desktops
// that follow the Desktop Application Autostart spec start at login.
class AutostartEntry : public LoginItem {
public:
    // `program` is the absolute path written to the Exec line; `file` the entry's path.
    AutostartEntry(QString program, std::filesystem::path file);

    QString registerApp() override;
    QString unregisterApp() override;
    Status status() const override;

    // `$XDG_CONFIG_HOME/autostart/kettlewing.desktop` (~/.config when XDG_CONFIG_HOME is unset).
    static std::filesystem::path standardFile();
    // The Exec value that runs `program` with no arguments: the path quoted and escaped per
    // the Desktop Entry spec, so no character of it can add an argument or run a command.
    static QString execValue(const QString& program);
    // The whole entry as written.
    static QByteArray entryText(const QString& program);

private:
    QString m_program;
    std::filesystem::path m_file;
};
