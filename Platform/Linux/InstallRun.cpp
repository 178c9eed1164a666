#include "Platform/Linux/DesktopAppCatalog.h"
#include "Platform/Linux/DesktopSettingsOpener.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LocateFileSearch.h"
#include "Platform/Linux/UnixSearchApp.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxRun()
{
    install<AppCatalog>(std::make_shared<DesktopAppCatalog>());
    install<SettingsOpener>(std::make_shared<DesktopSettingsOpener>());
    install<FileNameSearch>(std::make_shared<LocateFileSearch>());
    install<SearchApp>(std::make_shared<UnixSearchApp>());
}
} // namespace Platform
