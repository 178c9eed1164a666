#pragma once

// The file-manager extension builds these same sources into itself: std only, no Qt, so both
// sides always agree on the request format.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a kettlewing://finder/<action> request asks for. The raw value is the case name.
enum class FinderAction { print, printDialog, rename, resize, locksmith, newFile };

inline constexpr std::array<FinderAction, 6> allFinderActions = {
    FinderAction::print,  FinderAction::printDialog, FinderAction::rename,
    FinderAction::resize, FinderAction::locksmith,   FinderAction::newFile,
};

std::string_view rawValue(FinderAction action);
// Exactly one of the six raw values (case-sensitive); none for anything else.
std::optional<FinderAction> finderActionFromRaw(std::string_view raw);

// The names the app and the extension share.
namespace FinderShared {
inline constexpr std::string_view scheme = "kettlewing";
inline constexpr std::string_view domain = "com.orrindale.Kettlewing";
inline constexpr std::string_view enabledKey = "tools.enabled";
inline constexpr std::string_view tokenKey = "finder.token";
inline constexpr std::string_view templatesKey = "finder.templates";

// The stored token's form: two upper-case UUID strings joined, 72 characters. A stored token
// of any other form is made anew, so a damaged one can't silently refuse every request.
bool isTokenForm(std::string_view token);
// Compares without stopping at the first difference, so timing tells nothing of the token.
bool sameToken(std::string_view a, std::string_view b);
// An absolute, normalised path: starts with "/", no empty, "." or ".." segment, no trailing
// "/" (but "/" itself), no NUL. Anything else would be read against the app's working folder
// or climb out of the folder it names.
bool isSafePath(std::string_view path);
} // namespace FinderShared

// One request of the extension. Paths are bytes as the file system has them (not always UTF-8).
struct FinderRequest {
    FinderAction action = FinderAction::print;
    std::vector<std::string> paths;
    std::optional<std::string> folder;
    std::optional<std::string> templateName;
    std::string token;

    bool operator==(const FinderRequest&) const = default;

    // kettlewing://finder/<action>?token=…[&folder=…][&template=…][&p=…]…
    std::string url() const;
    // Reads a URL back; none when it isn't a well-formed Finder request with a token.
    static std::optional<FinderRequest> fromUrl(std::string_view url);
    // Whether every path, and the folder when present, is safe (FinderShared::isSafePath).
    bool hasSafePaths() const;
};

namespace FinderUrl {
// %XX for every byte a query component may not hold as it is, and for "&" and "=".
std::string encodeComponent(std::string_view text);
// Decodes %XX; none when an escape is broken.
std::optional<std::string> decode(std::string_view text);
} // namespace FinderUrl
