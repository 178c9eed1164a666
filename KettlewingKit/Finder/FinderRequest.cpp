#include "KettlewingKit/Finder/FinderRequest.h"

namespace {
// Indexed by the enum's value, so the order must be that of FinderAction: locksmith is 4 and finds
// the fifth name. A case added in the middle of the enum alone would shift the names after it.
constexpr std::array<std::string_view, 6> actionNames = {"print",  "printDialog", "rename",
                                                         "resize", "locksmith",   "newFile"};

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// What may stand as it is in a query component: a query's characters less the item separators.
bool standsInComponent(unsigned char c)
{
    if (isUnreserved(c)) return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    default:
        return false;
    }
}

// What may stand anywhere in a URL as written; a URL with other bytes (a raw space, a byte
// of a non-ASCII letter) is not well formed.
bool standsInUrl(unsigned char c)
{
    // A "%" passes here whatever follows it; decode judges the two digits later.
    return standsInComponent(c) || c == '&' || c == '=' || c == '%' || c == '#' || c == '[' || c == ']';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isUuid(std::string_view s)
{
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // The dashes fall after 8, 12, 16 and 20 digits, which gives groups of 8, 4, 4, 4 and 12.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isUpperHex(s[i])) return false;
    }
    return true;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // none when written without "="
};
} // namespace

std::string_view rawValue(FinderAction action)
{
    return actionNames[size_t(action)];
}

std::optional<FinderAction> finderActionFromRaw(std::string_view raw)
{
    for (FinderAction action : allFinderActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

bool FinderShared::isTokenForm(std::string_view token)
{
    // The length is tested first, so both substr calls stay in range and each half has exactly 36
    // characters.
    return token.size() == 72 && isUuid(token.substr(0, 36)) && isUuid(token.substr(36));
}

bool FinderShared::sameToken(std::string_view a, std::string_view b)
{
    // Unequal lengths start diff at 1, and since bytes are only OR-ed in, no later match can clear
    // it. The loop covers the shorter length, so neither view is read past its end.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool FinderShared::isSafePath(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    if (path == "/") return true;
    size_t start = 1;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string_view segment =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // A trailing "/" shows up here as an empty segment: in "/a/" the second round starts at 3,
        // the end of the text, where substr still gives an empty view. That is why "/" itself is
        // answered before the loop.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string FinderUrl::encodeComponent(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A byte above 0x7F may be negative as a char; unsigned, its upper half is a valid index
        // into hex, so 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (standsInComponent(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> FinderUrl::decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "+" stays a "+" and isn't read as a space, matching encodeComponent, which leaves it
        // unescaped.
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: at i = 0, "%41" has 3 characters and passes, "%4"
        // has 2 and fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string FinderRequest::url() const
{
    std::string url;
    url.reserve(64 + token.size());
    url += FinderShared::scheme;
    url += "://finder/";
    url += rawValue(action);
    url += "?token=";
    url += FinderUrl::encodeComponent(token);
    if (folder) url += "&folder=" + FinderUrl::encodeComponent(*folder);
    if (templateName) url += "&template=" + FinderUrl::encodeComponent(*templateName);
    for (const auto& path : paths)
        url += "&p=" + FinderUrl::encodeComponent(path);
    return url;
}

std::optional<FinderRequest> FinderRequest::fromUrl(std::string_view url)
{
    for (const char c : url)
        if (!standsInUrl(static_cast<unsigned char>(c))) return std::nullopt;
    // Scheme, exactly as written.
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != FinderShared::scheme) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    // Drop the fragment; it never reaches the app's request.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    const size_t authorityEnd = rest.find_first_of("/?");
    const std::string_view host = rest.substr(0, authorityEnd);
    if (host != "finder") return std::nullopt;
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    const size_t question = rest.find('?');
    // rest is empty or starts with "/" or "?", so a path that isn't empty begins with "/", and
    // substr(1) below leaves the action's name: "/print?token=x" gives "print".
    const auto path = FinderUrl::decode(rest.substr(0, question));
    if (!path || path->empty()) return std::nullopt;
    const auto action = finderActionFromRaw(std::string_view(*path).substr(1));
    if (!action) return std::nullopt;

    std::vector<QueryItem> items;
    if (question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        // An empty query or a doubled "&" yields an item with an empty name, which no lookup below
        // asks for.
        while (true) {
            const size_t amp = query.find('&');
            const std::string_view item = query.substr(0, amp);
            const size_t eq = item.find('=');
            auto name = FinderUrl::decode(item.substr(0, eq));
            if (!name) return std::nullopt;
            std::optional<std::string> value;
            if (eq != std::string_view::npos) {
                value = FinderUrl::decode(item.substr(eq + 1));
                if (!value) return std::nullopt;
            }
            items.push_back({std::move(*name), std::move(value)});
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }

    // The first of several items with one name counts, even when it has no value: "token&token=x"
    // is refused.
    auto first = [&items](std::string_view name) -> const QueryItem* {
        for (const auto& item : items)
            if (item.name == name) return &item;
        return nullptr;
    };
    const QueryItem* token = first("token");
    if (!token || !token->value || token->value->empty()) return std::nullopt;
    FinderRequest request;
    request.action = *action;
    request.token = *token->value;
    // Unlike the other names, p may repeat, and the paths keep their order in the URL.
    for (const auto& item : items)
        if (item.name == "p" && item.value) request.paths.push_back(*item.value);
    if (const QueryItem* folder = first("folder"); folder && folder->value) request.folder = folder->value;
    if (const QueryItem* name = first("template"); name && name->value) request.templateName = name->value;
    return request;
}

bool FinderRequest::hasSafePaths() const
{
    // A request with neither folder nor paths passes.
    if (folder && !FinderShared::isSafePath(*folder)) return false;
    for (const auto& path : paths)
        if (!FinderShared::isSafePath(path)) return false;
    return true;
}
