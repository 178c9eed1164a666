#pragma once

#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QByteArray>
#include <filesystem>
#include <optional>

// Reads the app's own crash reports: files "Kettlewing-<anything>.ips" written by the crash
// handler, a metadata object on the first line and the body object after it. Every problem
// gives none; missing parts inside a readable report fall back to "?", empty text or no frames.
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

} // namespace Diagnostics
