#include "Platform/Linux/DesktopAppCatalog.h"
#include "Platform/Linux/DesktopSettingsOpener.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LocateFileSearch.h"
#include "Platform/Linux/UnixSearchApp.h"
#include "Platform/Platform.h"

#include <QtGlobal>

namespace Platform {
void installLinuxRun()
{
    install<AppCatalog>(std::make_shared<DesktopAppCatalog>());
    install<SettingsOpener>(std::make_shared<DesktopSettingsOpener>());
    // KETTLEWING_FILE_INDEX names a plocate index to read in place of the system's (whose
    // absence makes plocate fail even when LOCATE_PATH adds another); the paths found are still
    // kept to the home folder and mounted media.
    install<FileNameSearch>(
        std::make_shared<LocateFileSearch>(qEnvironmentVariable("KETTLEWING_FILE_INDEX")));
    install<SearchApp>(std::make_shared<UnixSearchApp>());
}
} // namespace Platform
