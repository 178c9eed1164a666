/*
 * Finds the preferences file and the token in it, then passes a request to the running app over a
 * Unix socket or leaves it in a file for the app's start. A caller takes the path from
 * preferencesPath(), gives it to readToken(), puts the token into its request and calls send()
 * with socketPath(). send() writes one line and waits for a short answer; an empty string from it
 * means success. When it fails, leaveForStart() stores the request in the same folder as the
 * socket and returns the line that names it. The JSON scanner serves readToken() alone.
 */
#include "KettlewingFinder/FinderExtension.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Finder/HandOverFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The hand-over side, in plain C++ without GLib: the small program Dolphin's entries start links
// this alone, and every library it doesn't load is time saved on each click.
namespace FinderExtension {
namespace {
// The app's own bound on its preferences file.
constexpr std::uintmax_t preferencesLimit = 8 * 1024 * 1024;

// Only an absolute path counts: an unset, empty or relative variable gives an empty string, so
// callers have a single case to test.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// "/run/x/instance.sock" gives "/run/x". A path without a slash gives an empty string.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Just enough JSON to find one string at the top level of the preferences file, as the reader
// with GLib finds it: a key inside a nested value or a string never counts.
class TopLevel {
public:
    // Keeps a view, not a copy, so the text must outlive this object.
    explicit TopLevel(std::string_view text) : m_s(text) {}

    // Walks the whole object even after a match, because the last of several equal keys wins and
    // because a text that breaks off later must yield nothing. With {"k":"a","k":1} the second
    // value isn't a string, so it clears the "a" found before.
    std::optional<std::string> string(std::string_view wanted)
    {
        std::optional<std::string> found;
        if (!eat('{')) return std::nullopt;
        if (!eat('}')) {
            do {
                std::string key;
                if (!text(&key) || !eat(':')) return std::nullopt;
                space();
                if (key == wanted && m_i < m_s.size() && m_s[m_i] == '"') {
                    std::string wantedValue;
                    if (!text(&wantedValue)) return std::nullopt;
                    found = std::move(wantedValue);
                } else {
                    if (!value(0)) return std::nullopt;
                    if (key == wanted) found.reset();
                }
            } while (eat(','));
            if (!eat('}')) return std::nullopt;
        }
        // Anything but white space after the closing brace makes the whole text invalid, even when
        // the key was found.
        space();
        return m_i == m_s.size() ? found : std::nullopt;
    }

private:
    void space()
    {
        while (m_i < m_s.size() &&
               (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
            ++m_i;
    }
    // Skips white space first and moves past `c` only on a match, so a failed call can be followed
    // by a try for another character.
    bool eat(char c)
    {
        space();
        if (m_i >= m_s.size() || m_s[m_i] != c) return false;
        ++m_i;
        return true;
    }
    bool hex4(unsigned& out)
    {
        // m_i never passes the end of the text, so this unsigned subtraction can't wrap.
        if (m_s.size() - m_i < 4) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_s[m_i++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            out = out * 16 + unsigned(digit);
        }
        return true;
    }
    // Splits a code point into six-bit groups from the top down. U+20AC takes the three-byte
    // branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
    static void utf8(unsigned u, std::string& out)
    {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    // A string, decoded into `out`.
    bool text(std::string* out)
    {
        if (!eat('"')) return false;
        // Collected apart, so that `out` changes only once the closing quote is reached. With a
        // null `out` the string is checked just the same and dropped.
        std::string decoded;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"') {
                if (out) *out = std::move(decoded);
                return true;
            }
            // JSON wants control characters escaped. Without the cast, bytes of UTF-8 text would
            // be negative where char is signed and would be refused here.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                decoded += c;
                continue;
            }
            if (m_i >= m_s.size()) return false;
            switch (const char e = m_s[m_i++]) {
            case '"':
            case '\\':
            case '/':
                decoded += e;
                break;
            case 'b':
                decoded += '\b';
                break;
            case 'f':
                decoded += '\f';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 'r':
                decoded += '\r';
                break;
            case 't':
                decoded += '\t';
                break;
            case 'u': {
                unsigned u = 0;
                // A low surrogate can't come first; it counts only as the second half of a pair,
                // read below.
                if (!hex4(u) || (u >= 0xDC00 && u < 0xE000)) return false;
                if (u >= 0xD800 && u < 0xDC00) {
                    unsigned low = 0;
                    // substr() cuts off at the end of the text, so a pair that stops short just
                    // compares unequal.
                    if (m_s.substr(m_i, 2) != "\\u") return false;
                    m_i += 2;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8(u, decoded);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Steps over one value of any type without keeping it. The depth limit bounds the recursion,
    // so a deeply nested file fails instead of using up the stack.
    bool value(int depth)
    {
        space();
        if (depth > 64 || m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        if (c == '"') return text(nullptr);
        if (c == '{' || c == '[') {
            ++m_i;
            const char close = c == '{' ? '}' : ']';
            // An empty container has to be caught here, since the loop below expects a value
            // first.
            if (eat(close)) return true;
            do {
                if (c == '{' && (!text(nullptr) || !eat(':'))) return false;
                if (!value(depth + 1)) return false;
            } while (eat(','));
            return eat(close);
        }
        // A number, true, false or null.
        const size_t start = m_i;
        // Takes the whole run of characters, such as -1.5e+3 or true, without checking its
        // spelling; the value isn't needed, only the place where it ends.
        while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '-' ||
                                    m_s[m_i] == '+' || m_s[m_i] == '.'))
            ++m_i;
        // An empty run is a failure, which is also what refuses a comma with no value after it, as
        // in [1,].
        return m_i > start;
    }

    std::string_view m_s;
    size_t m_i = 0;
};
} // namespace

// Follows the XDG rule: $XDG_CONFIG_HOME, else ~/.config. Empty when neither variable holds an
// absolute path, which readToken() answers with nothing.
std::string preferencesPath()
{
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/Kettlewing/preferences.json";
}

std::optional<std::string> readToken(const std::string& path)
{
    // As the app reads it: a FIFO or device there would block the click on reading it.
    if (path.empty()) return std::nullopt;
    const StoredFile::Read read = StoredFile::read(path, preferencesLimit);
    if (!read.ok()) return std::nullopt;
    // The scanner looks into read.bytes, which lives until the return; the token it hands back is
    // a string of its own.
    return TopLevel(read.bytes).string(FinderShared::tokenKey);
}

std::string socketPath()
{
    return HandOverFile::standardFolder() + "/instance.sock";
}

// Returns an empty string on success, else a sentence for the user. `refused` turns true only when
// the app itself answered "no", so a caller can tell that from an app it couldn't reach. One
// timeout covers both writing and waiting for the answer.
std::string send(const FinderRequest& request, const std::string& path, int timeoutMs, bool* refused)
{
    if (refused) *refused = false;
    // The folder must be ours alone: else another user could stand in for the app and read the token.
    const std::string folderPath = folderOf(path);
    // lstat() doesn't follow a symbolic link, so a link in place of the folder fails the directory
    // test. The mask 077 refuses any right for group or others: 0700 passes, 0750 leaves 050 and
    // fails.
    struct stat folder {};
    if (::lstat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::getuid() || (folder.st_mode & 077) != 0)
        return "Kettlewing isn't running, or its folder isn't private.";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is too long as well, because the copy below includes the terminating null.
    if (path.size() >= sizeof address.sun_path) return "The path of Kettlewing's socket is too long.";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "No socket: " + std::string(std::strerror(errno));
    // Closes the socket on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "Kettlewing isn't running.";
    // The kernel supplies the user id of the process at the other end. It is compared before a
    // single byte of the request is written.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return "The socket isn't Kettlewing's.";

    std::string line = request.url();
    // A selection of thousands: the app reads it from a file beside its socket, and one that
    // never arrived takes its file with it.
    std::string left;
    if (line.size() > HandOverFile::maxLine) {
        const HandOverFile::Outcome out = HandOverFile::leave(folderPath, line);
        if (!out.ok()) return "The request couldn't be handed over: " + out.error + ".";
        line = left = out.line;
    }
    line += '\n';
    // For the failures after a hand-over file may have been left: removes that file, if there is
    // one, and passes the message through.
    auto undelivered = [&](std::string why) {
        if (!left.empty()) HandOverFile::discard(folderPath, left);
        return why;
    };
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remaining = [&] {
        // Never below zero, because poll() takes a negative timeout as waiting without end.
        return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count()));
    };
    for (size_t sent = 0; sent < line.size();) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, remaining()) <= 0)
            return undelivered("Kettlewing didn't take the request in time.");
        // MSG_NOSIGNAL turns a closed connection into an error code; otherwise SIGPIPE would end
        // the process, which may be the file manager. A call may take only part of the line, hence
        // the running count.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return undelivered("Kettlewing closed the connection.");
        if (n > 0) sent += size_t(n);
    }
    std::string answer;
    // Stops at the first line end or once 16 bytes are in, so a peer that keeps talking can't hold
    // the loop.
    while (answer.find('\n') == std::string::npos && answer.size() < 16) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining()) <= 0) return undelivered("Kettlewing didn't answer in time.");
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of stream or an error ends the reading, and whatever has arrived is judged below.
        if (n == 0) break;
        if (n < 0 && errno != EINTR) break;
        if (n > 0) answer.append(buffer, size_t(n));
    }
    if (answer.rfind("ok\n", 0) == 0) return {};
    if (answer.rfind("no\n", 0) == 0) {
        if (refused) *refused = true;
        return "Kettlewing refused the request.";
    }
    // Neither answer came, so `refused` stays false and the caller may still try to start the app.
    return undelivered("Kettlewing refused the request.");
}

// Gives the line that stands for the stored request, or an empty string when the folder or the
// file couldn't be made.
std::string leaveForStart(const FinderRequest& request, const std::string& socketPath)
{
    const std::string folder = folderOf(socketPath);
    // As the app makes it; one that is there already is checked as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    const HandOverFile::Outcome out = HandOverFile::leave(folder, request.url());
    return out.ok() ? out.line : std::string();
}
} // namespace FinderExtension
