#include "Platform/Linux/SessionPermissions.h"

#include "Platform/Linux/X11SessionProbe.h"

#include <QString>
#include <QtGlobal>
#include <system_error>

SessionPermissions::SessionPermissions(QByteArray display, std::vector<std::filesystem::path> extensionFiles)
    : m_session(std::make_unique<X11SessionProbe>(std::move(display))), m_extensionFiles(std::move(extensionFiles))
{
}

SessionPermissions::~SessionPermissions() = default;

bool SessionPermissions::isGranted(Permission permission) const
{
    switch (permission) {
    case Permission::screenRecording:
        return m_session->displayReachable();
    case Permission::accessibility:
        return m_session->windowManagerPresent();
    case Permission::inputMonitoring:
        return m_session->inputEventsAvailable();
    case Permission::admin:
        return false;
    case Permission::finderExtension:
        for (const auto& file : m_extensionFiles) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                return true;
        }
        return false;
    }
    return false;
}

bool SessionPermissions::request(Permission)
{
    return false;
}

std::vector<std::filesystem::path> SessionPermissions::standardExtensionFiles()
{
    std::vector<std::filesystem::path> files;
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu", "/usr/lib", "/usr/local/lib"})
        files.push_back(std::filesystem::path(lib) / "nautilus/extensions-4/libkettlewing-finder.so");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::filesystem::path userData = dataHome.startsWith('/')
                                               ? std::filesystem::path(dataHome.toStdString())
                                               : std::filesystem::path(qgetenv("HOME").toStdString()) / ".local/share";
    files.push_back(userData / "kio/servicemenus/kettlewing.desktop");
    QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = "/usr/local/share:/usr/share";
    for (const QByteArray& dir : dataDirs.split(':'))
        if (dir.startsWith('/'))
            files.push_back(std::filesystem::path(dir.toStdString()) / "kio/servicemenus/kettlewing.desktop");
    return files;
}
