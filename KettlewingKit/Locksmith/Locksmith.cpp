/*
 * Decides, from snapshots of the process table, which processes hold given files or folders.
 * holders() drives the scan: it skips excluded processes, counts unreadable ones, and passes the
 * rest to holding(), which tests descriptor links, mapped files, working folder and executable
 * through classifyLink() and matches(). Nothing here reads /proc itself; mappedFile() and
 * statusUid() parse text handed to them. Paths stay bytes and become QString just for accent
 * comparison and display names.
 */
#include "KettlewingKit/Locksmith/Locksmith.h"

#include <QCollator>
#include <QStringDecoder>
#include <algorithm>

namespace {
// The leading space belongs to the mark, so cutting this many bytes off a link leaves the bare
// path.
constexpr std::string_view deletedMark = " (deleted)";

bool isAscii(std::string_view s)
{
    // Without the cast, a signed char would make bytes from 0x80 up negative, and they would pass
    // as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// The composed form of a UTF-8 path, or nothing for bytes that aren't UTF-8 (compared as bytes).
std::optional<QString> composed(std::string_view s)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(QByteArrayView(s.data(), qsizetype(s.size())));
    // Decoding happens when the result is turned into a QString, so the error state can't be asked
    // for earlier.
    if (decode.hasError()) return std::nullopt;
    return text.normalized(QString::NormalizationForm_C);
}

// A plain prefix test is not enough: "/mnt/usb2" must not count as below "/mnt/usb", so the byte
// after the target has to be a slash. A target that ends in a slash, such as "/", already includes
// that boundary.
bool within(std::string_view path, std::string_view target)
{
    if (path == target) return true;
    if (!target.empty() && target.back() == '/') return path.starts_with(target);
    return path.size() > target.size() && path.starts_with(target) && path[target.size()] == '/';
}

// The same rule as within(), on text; both sides must already be in composed form.
bool withinText(const QString& path, const QString& target)
{
    if (path == target) return true;
    if (target.endsWith(u'/')) return path.startsWith(target);
    return path.size() > target.size() && path.startsWith(target) && path[target.size()] == u'/';
}
} // namespace

namespace Locksmith {

Link classifyLink(std::string_view text)
{
    // Tested before the mark, since "/memfd:x (deleted)" also starts with a slash and would
    // otherwise pass for a deleted file. Names without a leading slash, such as "socket:[81]" or
    // "[heap]", end up as other.
    if (text.starts_with("/memfd:")) return {Link::Kind::memfd, {}};
    if (!text.starts_with('/')) return {Link::Kind::other, {}};
    if (text.ends_with(deletedMark))
        return {Link::Kind::deleted, std::string(text.substr(0, text.size() - deletedMark.size()))};
    return {Link::Kind::file, std::string(text)};
}

std::optional<Link> mappedFile(std::string_view line)
{
    if (line.ends_with('\n')) line.remove_suffix(1);
    // address perms offset dev inode, then the path, which may hold spaces of its own.
    std::string_view inode;
    // Cuts off one field per round, so inode ends up holding the fifth. For "7f00-7f10 r-xp
    // 00000000 08:01 1234   /opt/a b.so" that is "1234", and the rest, less its leading spaces, is
    // the path "/opt/a b.so".
    for (int field = 0; field < 5; ++field) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        line.remove_prefix(start);
        const size_t end = std::min(line.find(' '), line.size());
        inode = line.substr(0, end);
        line.remove_prefix(end);
    }
    const size_t start = line.find_first_not_of(' ');
    // Anonymous memory has no path, and inode 0 means no file backs the mapping, whatever name
    // follows.
    if (start == std::string_view::npos || inode == "0") return std::nullopt;
    const Link link = classifyLink(line.substr(start));
    if (link.kind != Link::Kind::file && link.kind != Link::Kind::deleted) return std::nullopt;
    return link;
}

std::optional<quint32> statusUid(std::string_view status)
{
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        // The first "Uid:" line decides: if its number is malformed the answer is none, and later
        // lines are not tried. The real uid is the first number on it.
        if (!line.starts_with("Uid:")) continue;
        line.remove_prefix(4);
        const size_t digits = line.find_first_not_of(" \t");
        if (digits == std::string_view::npos) return std::nullopt;
        line.remove_prefix(digits);
        quint64 uid = 0;
        size_t n = 0;
        for (; n < line.size() && line[n] >= '0' && line[n] <= '9'; ++n) {
            uid = uid * 10 + quint64(line[n] - '0');
            // Checked after every digit, so uid is at most 32 bits wide before the next
            // multiplication and the 64-bit sum can't wrap. 4294967295 is still accepted,
            // 4294967296 is not.
            if (uid > 0xffffffffu) return std::nullopt;
        }
        // The number must end at a blank or the end of the line, so "1000x" is refused, not read
        // as 1000.
        if (n == 0 || (n < line.size() && line[n] != ' ' && line[n] != '\t')) return std::nullopt;
        return quint32(uid);
    }
    return std::nullopt;
}

bool matches(std::string_view path, const std::vector<std::string>& targets)
{
    for (const auto& t : targets)
        if (within(path, t)) return true;
    // The byte comparison has settled ASCII paths, which spares most of them the decoding. The
    // second pass lets "é" stored as one code point match "e" followed by a combining accent.
    if (isAscii(path)) return false;
    // A composed and a decomposed accent name the same file for the user.
    const auto text = composed(path);
    if (!text) return false;
    for (const auto& t : targets) {
        if (isAscii(t)) continue;
        if (const auto target = composed(t); target && withinText(*text, *target)) return true;
    }
    return false;
}

QString name(qint32 pid, const std::optional<std::string>& comm, const std::optional<std::string>& exe)
{
    if (comm && !comm->empty()) return QString::fromUtf8(*comm);
    if (exe) {
        const std::string_view path = *exe;
        // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the name.
        const std::string_view last = path.substr(path.rfind('/') + 1);
        if (!last.empty()) return QString::fromUtf8(last.data(), qsizetype(last.size()));
    }
    return QStringLiteral("Process %1").arg(pid);
}

std::optional<FileHolder> holding(const ProcessSnapshot& p, const std::vector<std::string>& targets)
{
    std::vector<std::string> entries;
    // Keeps the order of discovery and lists a file once, even when several descriptors or
    // mappings lead to it.
    auto add = [&](std::string entry) {
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(std::move(entry));
    };
    auto held = [&](const std::string& text) {
        const Link link = classifyLink(text);
        // A file may truly be named "… (deleted)": the mark alone can't tell, so both count.
        return (link.kind == Link::Kind::file && matches(link.path, targets)) ||
               (link.kind == Link::Kind::deleted && (matches(link.path, targets) || matches(text, targets)));
    };
    if (p.fdLinks)
        for (const auto& link : *p.fdLinks)
            if (held(link)) add(link);
    // The mark is put back on a deleted file so that the entry equals the text of its descriptor
    // link and add() can drop the repeat.
    for (const auto& line : p.mapsLines)
        if (const auto file = mappedFile(line); file && matches(file->path, targets))
            add(file->kind == Link::Kind::deleted ? file->path + std::string(deletedMark) : file->path);
    // Everything has "/" as its working folder until it picks another: never a hold.
    if (p.cwd && *p.cwd != "/" && held(*p.cwd)) add(*p.cwd + " (working folder)");
    // The suffix makes this a separate entry even when the executable is also listed as a mapped
    // file.
    if (p.exe && held(*p.exe)) add(*p.exe + " (running from here)");
    if (entries.empty()) return std::nullopt;
    return FileHolder{
        p.pid, name(p.pid, p.comm, p.exe), p.exe, p.uid.value_or(0xffffffffu), std::move(entries), {}, {}};
}

bool unreadable(const ProcessSnapshot& p, quint32 currentUid)
{
    // An absent uid compares unequal to every number, so an unknown owner counts as another user.
    // The user's own process without a descriptor list is not counted; holding() still judges it
    // by its other links.
    return !p.fdLinks && p.uid != currentUid;
}

void sortByName(std::vector<FileHolder>& holders)
{
    // Opening a collator costs more than a whole scan finding one holder.
    if (holders.size() < 2) return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(holders.begin(), holders.end(), [&](const FileHolder& a, const FileHolder& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

LocksmithResult holders(const std::vector<ProcessSnapshot>& processes,
                        const std::vector<std::string>& targets, const std::set<qint32>& excluding,
                        quint32 currentUid)
{
    LocksmithResult result;
    for (const auto& p : processes) {
        // Comes before the unreadable count, so an excluded process never raises it.
        if (p.pid <= 0 || excluding.count(p.pid)) continue;
        if (unreadable(p, currentUid)) {
            ++result.unreadable;
            // A process counted as unreadable yields no holder, even if its working folder or
            // mappings would have matched.
            continue;
        }
        if (auto holder = holding(p, targets)) result.holders.push_back(std::move(*holder));
    }
    sortByName(result.holders);
    return result;
}

// Names must match exactly, case included. The kernel cuts comm to 15 bytes, hence entries such as
// "gnome-session-b"; completing them would stop comm from matching.
bool sessionCritical(const std::optional<std::string>& comm, const std::optional<std::string>& exe)
{
    // The X server, window managers and desktop shells, the session's bus and service manager:
    // ending one of them ends or breaks the session.
    static const std::set<std::string> names{"Xorg",
                                             "Xwayland",
                                             "X",
                                             "Xvfb",
                                             "Xephyr",
                                             "Xvnc",
                                             "Xtightvnc",
                                             "dbus-daemon",
                                             "dbus-broker",
                                             "dbus-broker-lau",
                                             "systemd",
                                             "gnome-shell",
                                             "gnome-session-b",
                                             "mutter",
                                             "kwin_x11",
                                             "kwin_wayland",
                                             "plasmashell",
                                             "ksmserver",
                                             "xfwm4",
                                             "xfce4-session",
                                             "openbox",
                                             "marco",
                                             "metacity",
                                             "muffin",
                                             "cinnamon",
                                             "cinnamon-sessio",
                                             "mate-session",
                                             "lxsession",
                                             "lxqt-session",
                                             "i3",
                                             "sway",
                                             "awesome",
                                             "fluxbox",
                                             "icewm",
                                             "bspwm",
                                             "xmonad",
                                             "weston",
                                             "lightdm",
                                             "gdm",
                                             "gdm-x-session",
                                             "sddm"};
    if (comm && names.count(*comm)) return true;
    // A process can change its comm, so the executable's file name is tried as well; either match
    // is enough.
    if (exe) {
        const std::string_view path = *exe;
        const std::string base(path.substr(path.rfind('/') + 1));
        if (names.count(base)) return true;
    }
    return false;
}

} // namespace Locksmith
