#pragma once

#include "Platform/CrashWriter.h"

// Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack. At a crash they
// use only async-signal-safe calls: the stack is read with backtrace (loaded at arming), each
// address is matched to its file through /proc/self/maps, and the report is formatted into
// static buffers and written through the folder's descriptor opened at arming. Then the signal
// is raised again with its default action, so the process still ends as it would have.
// One per process: arming again replaces the folder and version.
class SignalCrashWriter : public CrashWriter {
public:
    bool arm(const std::filesystem::path& folder, const QByteArray& appVersion) override;
};
