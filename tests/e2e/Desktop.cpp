/*
 * Runs a test's X display through m_session and reports what is on it, down to pressing the mouse
 * button at a point. start has to succeed first, because it fills the display name that the
 * queries and click connect to. Those queries take two routes: some parse the text of an xwininfo
 * child process that tree collects, while others open a short-lived xcb connection and ask the
 * server directly. Nothing is cached between calls, so a caller waiting for a window has to ask
 * again.
 */
#include "tests/e2e/Desktop.h"

#include <QScopeGuard>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

extern char** environ;

namespace {
// The class pair as xwininfo prints it, instance before class, parentheses and quotes included, so
// a window title with the same word in it doesn't match.
const QString ourClass = QStringLiteral("(\"kettlewing\" \"Kettlewing\")");
const QString trayPanel = QStringLiteral("(\"panel\" \"trayer\")");

// Starts `argv` with DISPLAY set to `display` (when given) and stderr, and stdout unless
// `out` is given, sent to /dev/null; `out` receives the read end of a pipe on its stdout.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int* out = nullptr)
{
    // The parent's DISPLAY is dropped first, so the child never gets two entries; with an empty
    // `display` it gets none.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    // These pointers go into the strings of `env`, so `env` must be complete by now: a later
    // push_back could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 puts on descriptor 1
    // doesn't carry the flag, so that one survives the exec.
    if (out && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or reading would never reach end of file after the
    // child exits.
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

// Depth in xwininfo's tree, where a child is indented further than its parent. An empty line
// counts 0 and so ends a subtree.
int indent(const QString& line)
{
    return int(line.size() - line.trimmed().size());
}

// The raw WM_CLASS bytes: instance and class, each ended by a NUL. The length 64 is in 32-bit
// units, so up to 256 bytes are read. A window without the property, or one that has gone since it
// was listed, gives an empty array.
QByteArray windowClass(xcb_connection_t* c, xcb_window_t w)
{
    auto* cls = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    const QByteArray name = cls ? QByteArray(static_cast<const char*>(xcb_get_property_value(cls)),
                                             xcb_get_property_value_length(cls))
                                : QByteArray();
    std::free(cls);
    return name;
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t parent)
{
    std::vector<xcb_window_t> out;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        out.assign(kids, kids + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return out;
}
} // namespace

Desktop::Desktop() = default;

Desktop::Desktop(XSession::Manager manager)
    : m_session([manager] {
          XSession::Options o;
          o.manager = manager;
          return o;
      }())
{
}

Desktop::~Desktop() = default;

bool Desktop::startWindowManager(QString& why)
{
    if (m_session.startWindowManager()) return true;
    why = m_session.error();
    return false;
}

void Desktop::stopWindowManager()
{
    m_session.stopWindowManager();
}

// `why` is written only on failure. The display name is set before the tray is tried, so it stays
// set even when the tray is what fails.
bool Desktop::start(QString& why, bool withTray)
{
    if (!m_session.start()) {
        why = m_session.error();
        return false;
    }
    display = QString::fromLatin1(m_session.display());
    if (withTray && !m_session.startTray()) {
        why = m_session.error();
        return false;
    }
    return true;
}

QString Desktop::tree() const
{
    int out = -1;
    const pid_t pid = spawn({"xwininfo", "-root", "-tree"}, display.toStdString(), &out);
    if (pid <= 0) return {};
    // A server that stops answering must not hang the test: five seconds, then it is let go.
    QByteArray text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Worked out anew on every pass, so output that trickles in can't stretch the five
        // seconds. Whatever arrived before the deadline is still returned.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, int(n));
    }
    ::close(out);
    ::waitpid(pid, nullptr, 0);
    return QString::fromLocal8Bit(text);
}

// Looks for the program's class in the lines indented deeper than the panel's, which are its
// subtree. This tells that the window is there, not that it is mapped; trayIconShown checks that.
bool Desktop::trayIconDocked() const
{
    const QStringList lines = tree().split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(trayPanel)) continue;
        for (int j = i + 1; j < lines.size() && indent(lines[j]) > indent(lines[i]); ++j)
            if (lines[j].contains(ourClass)) return true;
    }
    return false;
}

bool Desktop::trayIconShown() const
{
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    // xcb wants a disconnect even for a connection that failed, so the guard comes before the
    // error check.
    const auto closing = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c)) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Each window, and whether it lies inside the tray's panel (a window manager may frame it).
    std::vector<std::pair<xcb_window_t, bool>> todo{{root, false}};
    while (!todo.empty()) {
        const auto [w, inTray] = todo.back();
        todo.pop_back();
        const QByteArray cls = windowClass(c, w);
        if (inTray && !cls.isEmpty()) {
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            // Viewable means the window and its ancestors are mapped; an icon in an unmapped panel
            // doesn't count.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) return true;
        }
        // The explicit length 13 keeps the embedded NULs in the comparison. The panel doesn't
        // count as its own icon: only its descendants get the mark.
        const bool below = inTray || cls == QByteArray("panel\0trayer\0", 13);
        for (const xcb_window_t child : childrenOf(c, w))
            todo.emplace_back(child, below);
    }
    return false;
}

std::optional<QRect> Desktop::dockedIcon() const
{
    const QStringList lines = tree().split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(trayPanel)) continue;
        for (int j = i + 1; j < lines.size() && indent(lines[j]) > indent(lines[i]); ++j) {
            // 0x400006 "Kettlewing": ("kettlewing" "Kettlewing")  22x30+0+0  +1257+769
            const QString& line = lines[j];
            // Passes over windows without a quoted name and class.
            if (!line.contains(QStringLiteral("\": (\""))) continue;
            // For the sample line, the text after the last parenthesis gives "22x30+0+0" and
            // "+1257+769", hence a QRect at 1257,769 sized 22 by 30.
            const QStringList words = line.section(QLatin1Char(')'), -1).simplified().split(QLatin1Char(' '));
            if (words.size() != 2) continue;
            const QString size = words[0].section(QLatin1Char('+'), 0, 0);
            const QStringList at = words[1].mid(1).split(QLatin1Char('+'));
            if (at.size() != 2) continue;
            return QRect(at[0].toInt(), at[1].toInt(), size.section(QLatin1Char('x'), 0, 0).toInt(),
                         size.section(QLatin1Char('x'), 1, 1).toInt());
        }
    }
    return std::nullopt;
}

// Counts windows strictly wider than `width`, mapped or not: at 100, the 22 wide tray icon is left
// out. shownWindows is the one that asks for visibility.
int Desktop::wideWindows(int width) const
{
    int n = 0;
    for (const QString& line : tree().split(QLatin1Char('\n'))) {
        if (!line.contains(ourClass)) continue;
        const QString geometry =
            line.section(QStringLiteral(")"), 1).trimmed().section(QLatin1Char('x'), 0, 0);
        if (geometry.toInt() > width) ++n;
    }
    return n;
}

bool Desktop::startTray(QString& why)
{
    if (m_session.startTray()) return true;
    why = m_session.error();
    return false;
}

std::vector<Desktop::Shown> Desktop::shownWindows(int width) const
{
    std::vector<Shown> out;
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The program's windows are the root's children, or a frame's child under a window manager.
    std::vector<xcb_window_t> todo{root};
    int depth = 0;
    // Three rounds reach the root's children, grandchildren and great-grandchildren.
    while (!todo.empty() && depth++ < 3) {
        std::vector<xcb_window_t> next;
        for (const xcb_window_t parent : todo) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
            if (!tree) continue;
            const xcb_window_t* kids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                const xcb_window_t w = kids[i];
                // Queued before the class check, since a window manager's frame has another class
                // but may hold the program's window.
                next.push_back(w);
                auto* cls = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
                const QByteArray name =
                    cls ? QByteArray(static_cast<const char*>(xcb_get_property_value(cls)),
                                     xcb_get_property_value_length(cls))
                        : QByteArray();
                std::free(cls);
                if (!name.startsWith(QByteArray("kettlewing\0", 11))) continue;
                auto* attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
                // A window's own geometry is relative to its parent, so its origin is translated
                // to the root to get a place on the screen.
                auto* at =
                    xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
                if (attributes && geometry && at && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                    geometry->width > width)
                    out.push_back({QRect(at->dst_x, at->dst_y, geometry->width, geometry->height),
                                   attributes->override_redirect != 0});
                std::free(attributes);
                std::free(geometry);
                std::free(at);
            }
            std::free(tree);
        }
        todo = std::move(next);
    }
    xcb_disconnect(c);
    return out;
}

void Desktop::click(QPoint at) const
{
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    // Waiting for this reply is a round trip: the server has handled the motion, press and release
    // before the connection closes. The focus itself isn't used.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}
