#pragma once

#include <QByteArray>
#include <filesystem>
#include <memory>

// Writes a crash report when the app faults or aborts, so the next bug report can carry it.
// Everything the handler needs is prepared when it is armed: at a crash it only formats into
// buffers it already owns and writes one file.
class CrashWriter {
public:
    virtual ~CrashWriter() = default;
    // Makes `folder` (0700) and installs the handlers; reports are "Kettlewing-<UTC time>.ips"
    // (0600) there. False when the folder can't be opened or the handlers can't be installed;
    // the app then runs without crash reports.
    virtual bool arm(const std::filesystem::path& folder, const QByteArray& appVersion) = 0;

    // Never arms.
    static std::shared_ptr<CrashWriter> unavailable();
};
