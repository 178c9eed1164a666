#pragma once

#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <vector>

// Reads the app's own crash reports: files "Kettlewing-<anything>.ips" written by the crash
// handler, a metadata object on the first line and the body object after it. Every problem
// gives none; missing parts inside a readable report fall back to "?", empty text or no frames.
// One systemd-coredump journal entry of our executable and user.
struct CoredumpEntry {
    qint64 pid = 0;
    // COREDUMP_SIGNAL_NAME; empty when the entry has none.
    QString signalName;
    int signalNumber = 0;
    // Seconds since 1970.
    double time = 0;
    // The entry's MESSAGE: "Process … dumped core." and the stack of each thread.
    QString stackText;
};

namespace Diagnostics {

inline constexpr double crashAgeLimit = 1209600; // 14 days, in seconds
inline constexpr int crashFramesKept = 40;
// Nothing bigger is a report the handler wrote.
inline constexpr std::uintmax_t crashFileLimit = 8 * 1024 * 1024;

// `$XDG_STATE_HOME/Kettlewing/DiagnosticReports`, `~/.local/state/...` without it.
std::filesystem::path crashFolder();
// Whether a file name is one of ours: "Kettlewing-" (case-sensitive) and the extension "ips".
bool isCrashReportName(const std::string& name);
// A report's bytes condensed; `modified` (seconds since 1970) becomes the summary's time.
std::optional<FeedbackPayload::Crash> condenseCrash(const QByteArray& bytes, double modified);
// The newest report in `folder` younger than 14 days at `now` (seconds since 1970); only that
// one is read, and a damaged newest report gives none even when an older one is fine.
std::optional<FeedbackPayload::Crash> latestCrash(const std::filesystem::path& folder, double now);
// The same, with the journal's core dumps as candidates too: the newest of both under 14 days
// wins, and a core dump of a process that wrote its own report is left out.
std::optional<FeedbackPayload::Crash> latestCrash(const std::filesystem::path& folder, double now,
                                                  const std::vector<CoredumpEntry>& coredumps);

// The first thread's frames of a core dump's stack text, at most 40, as "image  symbol".
QStringList coredumpFrames(const QString& stackText);
// A core dump as a crash summary: the signal's name as the exception, version "?".
FeedbackPayload::Crash condenseCoredump(const CoredumpEntry& entry);

} // namespace Diagnostics
