#pragma once

// A message too long for one line of the app's instance channel (the request for a selection of
// thousands of files) travels as a file the sender leaves in the channel's private folder, and
// the line it sends names that file. Plain C++ without Qt: the file-manager extension and the
// small hand-over program build it into themselves.

#include <cstdint>
#include <string>
#include <string_view>

namespace HandOverFile {
// The channel's private folder, as every side finds it: "kettlewing" in $XDG_RUNTIME_DIR (made,
// 0700, when it is named and missing, as Qt makes it), else "kettlewing-<uid>" in $TMPDIR (else
// /tmp), as without one: when none is named, or the one named can't be made.
std::string standardFolder();

// The longest line the channel carries; a longer message goes through a file.
inline constexpr std::size_t maxLine = 64 * 1024;
// The most a file carries: far beyond the request for the largest selection a tool takes.
inline constexpr std::uintmax_t maxBytes = std::uintmax_t(256) << 20;

// Whether `line` names a file left in the folder: "@request-" and 32 lower-case hexadecimal
// digits, nothing else.
bool isReference(std::string_view line);

// `line` (a reference) or `error` (why not, never with the message in it).
struct Outcome {
    std::string line;
    std::string error;
    bool ok() const { return error.empty(); }
};
// Writes `message` to a new file of a fresh random name in `folder`, owner-only and never over
// anything, and answers the line that names it. Only into a folder of this user's that no one
// else may enter (0700), reached without following a link.
Outcome leave(const std::string& folder, std::string_view message);

// `message`, or `error` (worded for a log line and a notice, never with the message in it).
struct Taken {
    std::string message;
    std::string error;
    bool ok() const { return error.empty(); }
};
// Reads the file `reference` names in `folder` and removes it, whether or not it reads. Only
// from a folder of this user's that no one else may enter, and only a regular file of this
// user's, not reached through a link, of at most `limit` bytes.
Taken take(const std::string& folder, std::string_view reference, std::uintmax_t limit = maxBytes);

// Removes the file a reference names, when the message it holds never arrived.
void discard(const std::string& folder, std::string_view reference);

// Removes the request files a start killed on its way left: regular files of this user's named as
// `leave` names them, last written over a minute ago (a request waits seconds at most), except
// the one `keep` names. Only in a folder of this user's that no one else may enter.
void removeStale(const std::string& folder, std::string_view keep = {});
} // namespace HandOverFile
