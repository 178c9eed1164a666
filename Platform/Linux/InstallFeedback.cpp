/*
 * Registers the Linux backends for the system snapshot, the crash writer and the coredump journal.
 * Each is built here without arguments and shared through the registry under its interface type.
 */
#include "Platform/CoredumpJournal.h"
#include "Platform/CrashWriter.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LinuxSystemSnapshot.h"
#include "Platform/Linux/SdJournalCoredumps.h"
#include "Platform/Linux/SignalCrashWriter.h"
#include "Platform/Platform.h"
#include "Platform/SystemSnapshot.h"

namespace Platform {
void installLinuxFeedback()
{
    install<SystemSnapshot>(std::make_shared<LinuxSystemSnapshot>());
    install<CrashWriter>(std::make_shared<SignalCrashWriter>());
    install<CoredumpJournal>(std::make_shared<SdJournalCoredumps>());
}
} // namespace Platform
