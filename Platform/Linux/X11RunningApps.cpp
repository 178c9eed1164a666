/*
 * Answers questions about the windows and applications of an X display, and asks the window
 * manager to act on them, through EWMH properties and messages. Queries share one connection,
 * opened at need; they read a list of window ids, send the requests for the whole list and collect
 * the replies afterwards, which saves a round trip per window. Process data and desktop entries
 * then turn a window's pid and class into an application id. Watching uses a second connection,
 * whose events keep track of clients, their frames and a cache of frame rectangles. `windowAt`
 * draws on both: stacking order from the first, cached rectangles from the second. Reply memory
 * belongs to the caller in xcb, so it is freed or wiped on each path.
 */
#include "Platform/Linux/X11RunningApps.h"

#include "Platform/Linux/DesktopEntries.h"
#include "Platform/Linux/WindowListeners.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

// An X connection together with its EWMH atoms, used for the queries and, separately, inside a
// watch. The destructor copes with a setup that stopped half way: `c` may be null or in error, and
// the EWMH data is wiped only once `ewmhReady` says it was filled.
struct X11RunningApps::Connection {
    xcb_connection_t* c = nullptr;
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    bool ewmhReady = false;
    // An unmapped window of our own whose property changes tell the server's time.
    xcb_window_t clock = XCB_NONE;
    // _GTK_APPLICATION_ID, interned at its first use.
    std::optional<xcb_atom_t> applicationID;

    // The server's time now, as a user action's would be.
    xcb_timestamp_t now()
    {
        // The server gives its time only in events, so this provokes one and waits for it: a full
        // round trip. The result lies on the same clock as the times of key presses and clicks,
        // which a time taken from this machine need not.
        xcb_screen_t* s = ewmh.screens[screen];
        if (clock == XCB_NONE) {
            // Made at the first call and used again by later ones; it goes when the connection
            // closes.
            clock = xcb_generate_id(c);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // An input-only window must have depth 0 and no border. It is not mapped, so its place
            // at (-1,-1) doesn't matter.
            xcb_create_window(c, 0, clock, s->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        // Appending zero bytes leaves the property's value as it is, yet the server still reports
        // a change, stamped with its time.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        // This connection asks for no other events; errors are not read here either.
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            // The mask strips the bit that marks an event sent by another client. Errors of
            // earlier unchecked requests arrive here as type 0, and are freed and passed over.
            const bool notice = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time = notice ? reinterpret_cast<xcb_property_notify_event_t*>(e)->time : 0;
            free(e);
            if (notice) return time;
        }
        // Reached when the wait returns null, which means the connection broke. CurrentTime is 0,
        // the protocol's way of saying that no time is given.
        return XCB_CURRENT_TIME;
    }

    ~Connection()
    {
        if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
        if (c) xcb_disconnect(c);
    }
};

X11RunningApps::X11RunningApps(QByteArray display, QByteArray procRoot)
    : m_display(std::move(display)), m_procRoot(std::move(procRoot))
{
}

X11RunningApps::~X11RunningApps() = default;

// Hands out the shared connection, opening it at the first call and again after an error. The
// clock window and the interned atom are kept inside it, so a new connection starts without them
// and makes them afresh at their next use. Null means there is no display to reach just now; a
// later call tries again.
X11RunningApps::Connection* X11RunningApps::connection()
{
    if (m_connection && xcb_connection_has_error(m_connection->c) == 0) return m_connection.get();
    m_connection.reset();
    // With no display name from either source there is nothing to connect to.
    if (m_display.isEmpty() && !std::getenv("DISPLAY")) return nullptr;
    auto conn = std::make_unique<Connection>();
    conn->c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &conn->screen);
    // xcb_connect reports failure through the connection's error state instead of a null pointer,
    // and even a failed one has to be disconnected; the unique_ptr does that on this return and
    // the next.
    if (xcb_connection_has_error(conn->c)) return nullptr;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn->c, &conn->ewmh);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&conn->ewmh, cookies, nullptr)) return nullptr;
    // Set before the hand-over, so that the destructor wipes exactly what was filled.
    conn->ewmhReady = true;
    m_connection = std::move(conn);
    return m_connection.get();
}

QByteArray X11RunningApps::launchedDesktopFile(const QByteArray& environ, qint64 pid)
{
    return DesktopEntries::launchedDesktopFile(environ, pid);
}

// The manager's client list in its own order, each window described. An empty result can mean no
// connection, no client list or no window that could be named; callers can't tell which.
QList<X11RunningApps::Window> X11RunningApps::clientWindows()
{
    Connection* conn = connection();
    if (!conn) return {};
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&conn->ewmh, xcb_ewmh_get_client_list(&conn->ewmh, conn->screen),
                                        &list, nullptr))
        return {};

    // Copied out because the wipe frees the array the ids lie in.
    std::vector<uint32_t> ids(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return describe(ids);
}

// The application id of the active window. None is returned when the manager names no active
// window, as well as when the one it names has neither a desktop file nor a class.
std::optional<QString> X11RunningApps::frontAppID()
{
    Connection* conn = connection();
    if (!conn) return std::nullopt;
    xcb_window_t active = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(&conn->ewmh, xcb_ewmh_get_active_window(&conn->ewmh, conn->screen),
                                          &active, nullptr) ||
        active == XCB_NONE)
        return std::nullopt;
    const QList<Window> ws = describe({active});
    if (ws.isEmpty()) return std::nullopt;
    return ws.first().id;
}

// Asks as an ordinary application would, which lets the manager weigh the request against the
// user's last action. A `userTime` of 0 means no such time is known: the window's user time is
// then left alone and the request carries CurrentTime. True says that the request was sent, not
// that the window came to the front.
bool X11RunningApps::activate(quint64 window, quint32 userTime)
{
    Connection* conn = connection();
    if (!conn) return false;
    const xcb_window_t w = xcb_window_t(window);
    if (userTime) xcb_ewmh_set_wm_user_time(&conn->ewmh, w, userTime);
    xcb_ewmh_request_change_active_window(&conn->ewmh, conn->screen, w, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL,
                                          userTime ? userTime : XCB_CURRENT_TIME, XCB_NONE);
    xcb_flush(conn->c);
    return true;
}

// True tells that there was a connection to send through. Both requests are unchecked, so a window
// that is gone isn't noticed.
bool X11RunningApps::setOnAllDesktops(quint64 window)
{
    Connection* conn = connection();
    if (!conn) return false;
    const xcb_window_t w = xcb_window_t(window);
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    // The property for a window not yet mapped, the request for one the manager already has.
    xcb_ewmh_set_wm_desktop(&conn->ewmh, w, allDesktops);
    xcb_ewmh_request_change_wm_desktop(&conn->ewmh, conn->screen, w, allDesktops,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(conn->c);
    return true;
}

// The window's own area in root coordinates, without decorations. A window that isn't viewable, or
// is gone, has no place.
std::optional<QRect> X11RunningApps::placeOfOurs(quint64 window)
{
    Connection* conn = connection();
    if (!conn) return std::nullopt;
    const xcb_window_t w = xcb_window_t(window);
    const xcb_window_t root = conn->ewmh.screens[conn->screen]->root;
    // The three requests go out before the first reply is waited for. Position and size come from
    // different ones: the geometry's x and y are relative to the parent, which may be a manager's
    // frame, so the corner is found by translating (0,0) to the root.
    const auto attributesCookie = xcb_get_window_attributes(conn->c, w);
    const auto geometryCookie = xcb_get_geometry(conn->c, w);
    const auto originCookie = xcb_translate_coordinates(conn->c, w, root, 0, 0);
    auto* attributes = xcb_get_window_attributes_reply(conn->c, attributesCookie, nullptr);
    auto* geometry = xcb_get_geometry_reply(conn->c, geometryCookie, nullptr);
    auto* origin = xcb_translate_coordinates_reply(conn->c, originCookie, nullptr);
    std::optional<QRect> place;
    if (attributes && geometry && origin && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        place = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // Missing replies are null, which free accepts, so one path serves each outcome.
    free(attributes);
    free(geometry);
    free(origin);
    return place;
}

bool X11RunningApps::keepOffTaskbar(quint64 window)
{
    Connection* conn = connection();
    if (!conn) return false;
    const xcb_window_t w = xcb_window_t(window);
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    // Added to the states of a window not yet mapped (Qt adds its own to what is there when it
    // maps it), and asked of the manager for one it already has.
    std::vector<xcb_atom_t> states;
    // The length counts 4-byte units, here up to 64 atoms.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn->c, xcb_get_property(conn->c, 0, w, ewmh._NET_WM_STATE, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The value's length is in bytes, and an atom takes four: 12 bytes are three atoms.
        states.assign(atoms, atoms + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    // Setting the property replaces it whole, so the states already there are kept and the missing
    // ones added. {ABOVE} becomes {ABOVE, SKIP_TASKBAR, SKIP_PAGER}, and a second call changes
    // nothing.
    for (xcb_atom_t state : {ewmh._NET_WM_STATE_SKIP_TASKBAR, ewmh._NET_WM_STATE_SKIP_PAGER})
        if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    xcb_ewmh_set_wm_state(&ewmh, w, uint32_t(states.size()), states.data());
    xcb_ewmh_request_change_wm_state(&ewmh, conn->screen, w, XCB_EWMH_WM_STATE_ADD,
                                     ewmh._NET_WM_STATE_SKIP_TASKBAR, ewmh._NET_WM_STATE_SKIP_PAGER,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(conn->c);
    return true;
}

// Gives each window its pid, class and application id. The result keeps the order of the input but
// can be shorter, so callers match entries by `windowID`, not by index.
QList<X11RunningApps::Window> X11RunningApps::describe(const std::vector<uint32_t>& windows)
{
    Connection* conn = connection();
    if (!conn) return {};
    // Ask for every window's pid and class at once, then collect: one round trip in all.
    const uint32_t n = uint32_t(windows.size());
    std::vector<xcb_get_property_cookie_t> pidCookies(n), classCookies(n);
    for (uint32_t i = 0; i < n; ++i) {
        pidCookies[i] = xcb_ewmh_get_wm_pid(&conn->ewmh, windows[i]);
        classCookies[i] =
            xcb_get_property(conn->c, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    }

    QList<Window> out;
    // An application often has several windows under one pid; its process is then looked into once
    // per call.
    QHash<qint64, QString> desktopFileOfPid;
    for (uint32_t i = 0; i < n; ++i) {
        Window w;
        w.windowID = windows[i];
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&conn->ewmh, pidCookies[i], &pid, nullptr)) w.pid = pid;
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn->c, classCookies[i], nullptr)) {
            // WM_CLASS holds the instance and the class, each ending in a NUL.
            const auto* data = static_cast<const char*>(xcb_get_property_value(r));
            // For "xterm\0XTerm\0" the split gives "xterm", "XTerm" and an empty rest, so the
            // class is "XTerm". With one name or none, `value` returns an empty array instead of
            // failing, and the instance stands in for a missing class.
            const QList<QByteArray> parts = QByteArray(data, xcb_get_property_value_length(r)).split('\0');
            const QByteArray instance = parts.value(0), cls = parts.value(1);
            w.windowClass = QString::fromUtf8(cls.isEmpty() ? instance : cls);
            free(r);
        }
        if (w.pid > 0) {
            auto it = desktopFileOfPid.find(w.pid);
            if (it == desktopFileOfPid.end())
                it = desktopFileOfPid.insert(w.pid, DesktopEntries::launchedDesktopFileOf(m_procRoot, w.pid));
            w.desktopFile = *it;
        }
        // The desktop file the process was launched from is the better witness; the class serves
        // when there is none. With neither, the window can't be named and is left out.
        w.id = w.desktopFile.isEmpty() ? w.windowClass : DesktopEntries::idOfFile(w.desktopFile);
        if (!w.id.isEmpty()) out << w;
    }
    return out;
}

QSet<QString> X11RunningApps::runningIDs()
{
    QSet<QString> ids;
    for (const auto& w : clientWindows())
        ids.insert(w.id);
    return ids;
}

// Finds an application's processes, with or without windows, by going through the process
// directory. A process whose environment names the desktop file it was launched from is judged by
// that alone; others are matched by name and executable. An unknown or hidden entry gives an empty
// list.
QList<qint64> X11RunningApps::processesOf(const QString& appID)
{
    const DesktopEntries& known = entries();
    const DesktopEntries::Entry* entry = known.byID(appID);
    if (!entry || entry->hidden) return {};
    QList<qint64> out;
    const uid_t user = ::getuid();
    const qint64 own = qint64(::getpid());
    QDirIterator it(QFile::decodeName(m_procRoot), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 pid = it.fileName().toLongLong(&number);
        // Entries that aren't numbers, such as "self" or "sys", are no process, and our own is
        // left out.
        if (!number || pid <= 0 || pid == own) continue;
        const QByteArray process = QFile::encodeName(it.filePath());
        struct stat st {};
        // Keeps to processes of the same user. One that ended since the directory was read fails
        // the stat and is skipped.
        if (::stat(process.constData(), &st) != 0 || st.st_uid != user) continue;
        QFile env(QFile::decodeName(process + "/environ"));
        if (env.open(QIODevice::ReadOnly)) {
            // Reads at most 1 MiB of the environment.
            const QByteArray file = launchedDesktopFile(env.read(1024 * 1024), pid);
            if (!file.isEmpty()) {
                // A named file settles the matter either way: if it belongs to another
                // application, the name and executable are not consulted.
                if (DesktopEntries::idOfFile(QFile::decodeName(file)) == appID) out << pid;
                continue;
            }
        }
        const DesktopEntries::Process running = DesktopEntries::process(m_procRoot, pid);
        if (running.name.isEmpty() && running.executable.isEmpty()) continue;
        // Comparing pointers is enough, since both come from the same `known`.
        if (known.byProcess(running.name, running.executable) == entry) out << pid;
    }
    std::sort(out.begin(), out.end());
    return out;
}

const DesktopEntries& X11RunningApps::entries()
{
    return m_entries.entries(QLocale::system().name());
}

// What telling ordinary windows from the rest needs beyond `describe`. The result has one element
// per window, at the same index, left at its defaults where nothing was answered or there is no
// connection.
std::vector<X11RunningApps::Extra> X11RunningApps::extras(const std::vector<uint32_t>& windows)
{
    std::vector<Extra> out(windows.size());
    Connection* conn = connection();
    if (!conn || windows.empty()) return out;
    // Asked once per connection. A failure is stored as None, which also counts as known, so it
    // isn't asked again.
    if (!conn->applicationID) {
        static const char name[] = "_GTK_APPLICATION_ID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(conn->c, xcb_intern_atom(conn->c, 0, sizeof name - 1, name), nullptr);
        conn->applicationID = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
    }
    struct Query {
        xcb_get_property_cookie_t applicationID, type, transient;
    };
    std::vector<Query> queries;
    queries.reserve(windows.size());
    for (xcb_window_t w : windows)
        queries.push_back(
            {xcb_get_property(conn->c, 0, w, *conn->applicationID, conn->ewmh.UTF8_STRING, 0, 256),
             xcb_ewmh_get_wm_window_type(&conn->ewmh, w),
             xcb_get_property(conn->c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)});
    for (size_t i = 0; i < windows.size(); ++i) {
        if (xcb_get_property_reply_t* r =
                xcb_get_property_reply(conn->c, queries[i].applicationID, nullptr)) {
            // A property of another type than UTF8_STRING comes back with no value, so the id is
            // empty then.
            out[i].applicationID = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                                     xcb_get_property_value_length(r));
            free(r);
        }
        xcb_ewmh_get_atoms_reply_t types;
        std::optional<xcb_atom_t> type;
        if (xcb_ewmh_get_wm_window_type_reply(&conn->ewmh, queries[i].type, &types, nullptr)) {
            // A window may list several types in order of preference; the first one counts.
            if (types.atoms_len > 0) type = types.atoms[0];
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        bool transient = false;
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn->c, queries[i].transient, nullptr)) {
            transient = xcb_get_property_value_length(r) > 0;
            free(r);
        }
        // A stated type decides. Without one, a window that names another as its owner
        // (WM_TRANSIENT_FOR) is taken for a dialog, and one that doesn't for an ordinary window.
        out[i].ordinary = type ? *type == conn->ewmh._NET_WM_WINDOW_TYPE_NORMAL : !transient;
    }
    return out;
}

// The desktop entry id of a window. Where a desktop file is known, `w.id` was already derived from
// it; otherwise an entry is looked for by class, GTK application id and process. Empty when none
// fits, unlike `w.id`, which may be a bare class.
QString X11RunningApps::desktopIDOf(const Window& w, const Extra& extra, const DesktopEntries& known) const
{
    if (!w.desktopFile.isEmpty()) return w.id;
    const DesktopEntries::Entry* e =
        known.startingEntry(w.windowClass, extra.applicationID, m_procRoot, w.pid);
    return e ? e->id : QString();
}

// One entry per application id, in the order the client list first shows it. That first window
// supplies the name, pid and desktop id; later windows of the same id can only turn `regular` on.
QList<RunningApp> X11RunningApps::runningApps()
{
    const QList<Window> ws = clientWindows();
    if (ws.isEmpty()) return {};
    const QString locale = QLocale::system().name();
    const DesktopEntries& known = entries();
    std::vector<uint32_t> ids;
    ids.reserve(size_t(ws.size()));
    for (const Window& w : ws)
        ids.push_back(w.windowID);
    const std::vector<Extra> more = extras(ids);
    QList<RunningApp> out;
    // From application id to its index in `out`. An index stays good while the list grows, where a
    // pointer might not.
    QHash<QString, qsizetype> listed;
    for (qsizetype i = 0; i < ws.size(); ++i) {
        const Window& w = ws[i];
        const Extra& extra = more[size_t(i)];
        if (const auto it = listed.constFind(w.id); it != listed.cend()) {
            // If a dialog is listed first, the application starts as not regular; its main window,
            // met later, makes it so.
            out[*it].regular = out[*it].regular || extra.ordinary;
            continue;
        }
        listed.insert(w.id, out.size());
        QString name;
        // The name comes from the launched desktop file itself, then from the entry index, and
        // last from the id, so it is not empty.
        if (!w.desktopFile.isEmpty()) {
            if (const auto own = DesktopEntries::read(w.desktopFile, locale)) name = own->name;
        }
        if (name.isEmpty()) {
            const auto* e = w.desktopFile.isEmpty() ? known.byWindowClass(w.windowClass) : known.byID(w.id);
            if (e) name = e->name;
        }
        RunningApp app{w.id, name.isEmpty() ? w.id : name, w.pid};
        app.desktopID = desktopIDOf(w, extra, known);
        app.regular = extra.ordinary;
        out << app;
    }
    return out;
}

namespace {
// Where a manager publishes no _NET_FRAME_EXTENTS (i3), its decorations are what its frame, the
// client's ancestor just below the root, holds around the client (`derived` then says so).
// Asked only then: a few round trips.
xcb_ewmh_get_extents_reply_t extentsOf(xcb_ewmh_connection_t& ewmh, xcb_get_property_cookie_t published,
                                       xcb_window_t w, const xcb_get_geometry_reply_t* geometry,
                                       const xcb_translate_coordinates_reply_t* origin,
                                       bool* derived = nullptr)
{
    xcb_ewmh_get_extents_reply_t extents{};
    // The published property wins. The cookie is answered here in every case, so a caller hands it
    // over and must not read it again.
    if (xcb_ewmh_get_frame_extents_reply(&ewmh, published, &extents, nullptr)) return extents;
    extents = {};
    if (!geometry || !origin) return extents;
    xcb_connection_t* c = ewmh.connection;
    const xcb_window_t root = geometry->root;
    xcb_window_t frame = w;
    // Climbs from the client towards the root, at one round trip a step and six steps at most.
    // `frame` ends as the highest window reached below the root.
    for (int depth = 0; depth < 6; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
        if (!tree) return extents;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE) break;
        frame = parent;
    }
    // The client sits directly on the root: nothing surrounds it, and the extents stay zero.
    if (frame == w) return extents;
    const xcb_get_geometry_cookie_t fg = xcb_get_geometry(c, frame);
    const xcb_translate_coordinates_cookie_t fo = xcb_translate_coordinates(c, frame, root, 0, 0);
    xcb_get_geometry_reply_t* fGeometry = xcb_get_geometry_reply(c, fg, nullptr);
    xcb_translate_coordinates_reply_t* fOrigin = xcb_translate_coordinates_reply(c, fo, nullptr);
    if (fGeometry && fOrigin) {
        // The frame's own border counts as decoration too.
        const int border = fGeometry->border_width;
        // Take a frame at (100,100) of 804x630 around a client at (102,128) of 800x600. Left is 2,
        // top 28, right 904 - 902 = 2 and bottom 730 - 728 = 2. Translated corners lie inside the
        // border, so a frame border of 1 adds 1 to each side.
        const int left = origin->dst_x - fOrigin->dst_x + border,
                  top = origin->dst_y - fOrigin->dst_y + border;
        const int right = fOrigin->dst_x + fGeometry->width - (origin->dst_x + geometry->width) + border;
        const int bottom = fOrigin->dst_y + fGeometry->height - (origin->dst_y + geometry->height) + border;
        // A frame that doesn't hold the client whole is no decoration.
        if (left >= 0 && top >= 0 && right >= 0 && bottom >= 0) {
            // The struct's order is left, right, top, bottom, not clockwise.
            extents = {uint32_t(left), uint32_t(right), uint32_t(top), uint32_t(bottom)};
            if (derived) *derived = true;
        }
    }
    free(fGeometry);
    free(fOrigin);
    return extents;
}
} // namespace

namespace {
// Every question about one window, sent at once and answered after: a round trip for all.
struct WindowQuery {
    // Holds the cookies between `ask` and `answer`. They are good only on the connection that sent
    // them, and the reply to each can be taken once.
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, state, type, desktop, extents;
};

WindowQuery ask(xcb_ewmh_connection_t& ewmh, xcb_window_t w, xcb_window_t root)
{
    // The initialisers follow the order of the members. As four of the property cookies have the
    // same type as the fifth, a swap would compile and mix up the answers.
    return {xcb_get_window_attributes(ewmh.connection, w),
            xcb_get_geometry(ewmh.connection, w),
            xcb_translate_coordinates(ewmh.connection, w, root, 0, 0),
            xcb_ewmh_get_wm_pid(&ewmh, w),
            xcb_ewmh_get_wm_state(&ewmh, w),
            xcb_ewmh_get_wm_window_type(&ewmh, w),
            xcb_ewmh_get_wm_desktop(&ewmh, w),
            xcb_ewmh_get_frame_extents(&ewmh, w)};
}

// The window as the Stage sees it, or none when it isn't showing or lacks a value.
std::optional<DesktopWindow> answer(xcb_ewmh_connection_t& ewmh, xcb_window_t w, const WindowQuery& q,
                                    std::optional<uint32_t> currentDesktop)
{
    xcb_connection_t* c = ewmh.connection;
    bool viewable = false;
    if (auto* r = xcb_get_window_attributes_reply(c, q.attributes, nullptr)) {
        viewable = r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, q.geometry, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, q.origin, nullptr);
    uint32_t pid = 0;
    // A window without a pid, or with pid 0, is not listed: nobody could say whose it is.
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(&ewmh, q.pid, &pid, nullptr) && pid > 0;
    bool hidden = false;
    int layer = 0;
    xcb_ewmh_get_atoms_reply_t atoms;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, q.state, &atoms, nullptr)) {
        // ABOVE wins whichever way round the two come: {BELOW, ABOVE} goes to -1 and then 3, while
        // {ABOVE, BELOW} stays at 3 because BELOW counts only at layer 0.
        for (uint32_t i = 0; i < atoms.atoms_len; ++i) {
            if (atoms.atoms[i] == ewmh._NET_WM_STATE_HIDDEN)
                hidden = true;
            else if (atoms.atoms[i] == ewmh._NET_WM_STATE_ABOVE)
                layer = 3;
            else if (atoms.atoms[i] == ewmh._NET_WM_STATE_BELOW && layer == 0)
                layer = -1;
        }
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    bool desktopElement = false;
    if (xcb_ewmh_get_wm_window_type_reply(&ewmh, q.type, &atoms, nullptr)) {
        // Desktops and docks are part of the surroundings and drop out. Types other than normal
        // and dialog float: even a menu marked BELOW goes from -1 to 3.
        if (atoms.atoms_len > 0) {
            const xcb_atom_t type = atoms.atoms[0];
            if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP || type == ewmh._NET_WM_WINDOW_TYPE_DOCK)
                desktopElement = true;
            else if (type != ewmh._NET_WM_WINDOW_TYPE_NORMAL && type != ewmh._NET_WM_WINDOW_TYPE_DIALOG)
                layer = std::max(layer, 3); // panels, tool palettes, menus float above
        }
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    uint32_t desktop = 0;
    // Without a known current desktop, or a desktop of its own, the window counts as here.
    // 0xFFFFFFFF is EWMH's value for a window on all desktops.
    const bool elsewhere = currentDesktop &&
                           xcb_ewmh_get_wm_desktop_reply(&ewmh, q.desktop, &desktop, nullptr) &&
                           desktop != 0xFFFFFFFFu && desktop != *currentDesktop;
    std::optional<DesktopWindow> out;
    if (!(viewable && geometry && origin && hasPid && !hidden && !desktopElement && !elsewhere)) {
        // Working out extents can cost several round trips, so it is spared for a window that
        // isn't listed. The reply still arrives, and discarding its cookie keeps it from staying
        // in xcb's queue.
        xcb_discard_reply(c, q.extents.sequence);
    } else {
        const xcb_ewmh_get_extents_reply_t extents = extentsOf(ewmh, q.extents, w, geometry, origin);
        const double left = extents.left, right = extents.right, top = extents.top, bottom = extents.bottom;
        // The client's area grown by its decorations: 800x600 at (102,128) with left 2, right 2,
        // top 28, bottom 2 becomes 804x630 at (100,100). Title and application id stay empty;
        // `detail` supplies those.
        out = DesktopWindow{w,
                            QRectF(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                                   geometry->height + top + bottom),
                            layer,
                            qint64(pid),
                            {},
                            {}};
    }
    free(geometry);
    free(origin);
    return out;
}

// None when the manager publishes no current desktop; `answer` then filters no window out by
// desktop.
std::optional<uint32_t> currentDesktopOf(xcb_ewmh_connection_t& ewmh, int screen)
{
    uint32_t desktop = 0;
    if (xcb_ewmh_get_current_desktop_reply(&ewmh, xcb_ewmh_get_current_desktop(&ewmh, screen), &desktop,
                                           nullptr))
        return desktop;
    return std::nullopt;
}
} // namespace

QList<DesktopWindow> X11RunningApps::windows()
{
    return listWindows().windows;
}

// Lists the windows that show, topmost first, or says in words why it can't. An empty list without
// words means that nothing is showing.
WindowListing X11RunningApps::listWindows()
{
    Connection* conn = connection();
    if (!conn) {
        if (m_display.isEmpty() && !std::getenv("DISPLAY"))
            return {{}, QStringLiteral("no X display is set")};
        return {{}, QStringLiteral("the X display doesn't answer")};
    }
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_window_t root = ewmh.screens[conn->screen]->root;
    // A running manager's check window names itself.
    xcb_window_t check = XCB_NONE, itself = XCB_NONE;
    xcb_generic_error_t* gone = nullptr;
    // A manager that died may leave its check window's id on the root. The second question goes to
    // that window itself: if it is gone or names another, no manager is running and the stacking
    // list would be stale.
    const bool managed = xcb_ewmh_get_supporting_wm_check_reply(
                             &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root), &check, nullptr) &&
                         xcb_ewmh_get_supporting_wm_check_reply(
                             &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, check), &itself, &gone) &&
                         itself == check;
    free(gone);
    if (!managed) return {{}, QStringLiteral("no window manager that lists its windows is running")};
    const auto desktop = currentDesktopOf(ewmh, conn->screen);
    xcb_ewmh_get_windows_reply_t list;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            &ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, conn->screen), &list, &error)) {
        // Two failures look alike in the return value: with an error the server refused the
        // request, without one it answered that the property isn't there. The broken connection is
        // tested first, since it explains either.
        const int code = error ? error->error_code : 0;
        free(error);
        if (xcb_connection_has_error(conn->c)) return {{}, QStringLiteral("the X display went away")};
        if (code) return {{}, QStringLiteral("the X server refused to tell (error %1)").arg(code)};
        return {{}, QStringLiteral("the window manager doesn't list its windows in stacking order")};
    }
    std::vector<xcb_window_t> ids(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    std::vector<WindowQuery> queries;
    // `queries[i]` belongs to `ids[i]`. The whole list is asked before the first answer is read.
    queries.reserve(ids.size());
    for (xcb_window_t w : ids)
        queries.push_back(ask(ewmh, w, root));
    WindowListing out;
    // The stacking list runs bottom to top.
    for (size_t i = ids.size(); i-- > 0;) {
        if (auto w = answer(ewmh, ids[i], queries[i], desktop)) out.windows.append(*w);
    }
    return out;
}

// The frame of one window under the rules of the listing: none when it is hidden, on another
// desktop, a dock or without a pid. The id need not be in the client list.
std::optional<QRectF> X11RunningApps::windowFrame(quint32 id)
{
    Connection* conn = connection();
    if (!conn) return std::nullopt;
    const xcb_window_t root = conn->ewmh.screens[conn->screen]->root;
    const auto desktop = currentDesktopOf(conn->ewmh, conn->screen);
    const WindowQuery q = ask(conn->ewmh, id, root);
    if (const auto w = answer(conn->ewmh, id, q, desktop)) return w->frame;
    return std::nullopt;
}

namespace {
// Prefers the UTF-8 name of EWMH. Both replies are collected even when the first one suffices, so
// that the second doesn't stay behind in xcb's queue.
QString titleOf(xcb_ewmh_connection_t& ewmh, xcb_get_property_cookie_t netName,
                xcb_get_property_cookie_t wmName)
{
    QString title;
    xcb_ewmh_get_utf8_strings_reply_t utf8;
    if (xcb_ewmh_get_wm_name_reply(&ewmh, netName, &utf8, nullptr)) {
        title = QString::fromUtf8(utf8.strings, int(utf8.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&utf8);
    }
    // Some clients (xterm) set only the old name, in Latin-1.
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(ewmh.connection, wmName, nullptr)) {
        if (title.isEmpty())
            title = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(r)),
                                        xcb_get_property_value_length(r));
        free(r);
    }
    return title;
}

// Reads a window type reply. No property and an empty one give the same result, and callers fall
// back on WM_TRANSIENT_FOR for both.
std::optional<xcb_atom_t> firstAtom(xcb_ewmh_connection_t& ewmh, xcb_get_property_cookie_t cookie)
{
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_wm_window_type_reply(&ewmh, cookie, &atoms, nullptr)) return std::nullopt;
    std::optional<xcb_atom_t> first;
    if (atoms.atoms_len > 0) first = atoms.atoms[0];
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return first;
}

} // namespace

// The managed windows as bare ids, in the manager's order, for callers that want to choose before
// they ask more.
std::vector<uint32_t> X11RunningApps::clientList()
{
    Connection* conn = connection();
    if (!conn) return {};
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&conn->ewmh, xcb_ewmh_get_client_list(&conn->ewmh, conn->screen),
                                        &list, nullptr))
        return {};
    std::vector<uint32_t> ids(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return ids;
}

// Full records, with title, application id and decorated frame, in the order of `windows`. Left
// out are windows that are gone, that `describe` can't name, or that belong to this process;
// `ordinaryOnly` also drops dialogs and the like, and hidden windows.
QList<DesktopWindow> X11RunningApps::detail(const std::vector<uint32_t>& windows, bool ordinaryOnly)
{
    Connection* conn = connection();
    if (!conn || windows.empty()) return {};
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_window_t root = ewmh.screens[conn->screen]->root;
    struct Query {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t extents, type, state, transient, netName, wmName;
    };
    std::vector<Query> queries;
    queries.reserve(windows.size());
    for (xcb_window_t w : windows)
        queries.push_back(
            {xcb_get_geometry(conn->c, w), xcb_translate_coordinates(conn->c, w, root, 0, 0),
             xcb_ewmh_get_frame_extents(&ewmh, w), xcb_ewmh_get_wm_window_type(&ewmh, w),
             xcb_ewmh_get_wm_state(&ewmh, w),
             xcb_get_property(conn->c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
             xcb_ewmh_get_wm_name(&ewmh, w),
             xcb_get_property(conn->c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096)});
    // This sends and reads requests of its own while the ones above are still unanswered. xcb
    // matches replies by sequence number, so the cookies in `queries` stay good.
    const QList<Window> described = describe(windows);
    const qint64 ownPid = qint64(::getpid());

    QList<DesktopWindow> out;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Query& q = queries[i];
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn->c, q.geometry, nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(conn->c, q.origin, nullptr);
        // Must run before geometry and origin are freed: it measures the frame against them where
        // no extents are published.
        const xcb_ewmh_get_extents_reply_t extents = extentsOf(ewmh, q.extents, windows[i], geometry, origin);
        const std::optional<xcb_atom_t> type = firstAtom(ewmh, q.type);
        bool hidden = false, above = false;
        xcb_ewmh_get_atoms_reply_t states;
        if (xcb_ewmh_get_wm_state_reply(&ewmh, q.state, &states, nullptr)) {
            for (uint32_t k = 0; k < states.atoms_len; ++k) {
                hidden = hidden || states.atoms[k] == ewmh._NET_WM_STATE_HIDDEN;
                above = above || states.atoms[k] == ewmh._NET_WM_STATE_ABOVE;
            }
            xcb_ewmh_get_atoms_reply_wipe(&states);
        }
        bool transient = false;
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn->c, q.transient, nullptr)) {
            transient = xcb_get_property_value_length(r) > 0;
            free(r);
        }
        const QString title = titleOf(ewmh, q.netName, q.wmName);

        // `describe` leaves out windows it can't name; find this one's entry by its place.
        const Window* named = nullptr;
        for (const Window& d : described)
            if (d.windowID == windows[i]) named = &d;
        // The same rule as in `extras`; the two must agree, or an application could count as
        // regular and have no window to show for it.
        const bool ordinary = type ? *type == ewmh._NET_WM_WINDOW_TYPE_NORMAL : !transient;
        // Decided after the replies were collected, so a window that drops out leaves nothing
        // unread.
        const bool keep =
            geometry && origin && named && named->pid != ownPid && (!ordinaryOnly || (ordinary && !hidden));
        if (keep) {
            const double left = extents.left, right = extents.right, top = extents.top,
                         bottom = extents.bottom;
            DesktopWindow w;
            w.id = windows[i];
            w.frame = QRectF(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                             geometry->height + top + bottom);
            w.pid = named->pid;
            w.title = title;
            w.appID = named->id;
            w.layer = above ? 3 : 0;
            out << w;
        }
        free(geometry);
        free(origin);
    }
    return out;
}

// The ordinary windows of one process. Our own pid is turned away at once, as `detail` would leave
// those windows out anyway.
QList<DesktopWindow> X11RunningApps::appWindows(qint64 pid)
{
    if (pid <= 0 || pid == qint64(::getpid())) return {};
    std::vector<uint32_t> mine;
    const std::vector<uint32_t> all = clientList();
    const QList<Window> described = describe(all);
    for (const Window& w : described)
        if (w.pid == pid) mine.push_back(w.windowID);
    return detail(mine, true);
}

// Windows are first matched by what `describe` already found. The rest cost further requests and
// process lookups, so they are tried only if the id has a desktop entry that they could turn out
// to belong to.
QList<DesktopWindow> X11RunningApps::windowsOfApp(const QString& appID)
{
    if (appID.isEmpty()) return {};
    const QList<Window> described = describe(clientList());
    // Pointers into `described`, which is const and outlives them.
    std::vector<const Window*> others;
    QSet<uint32_t> theirs;
    for (const Window& w : described) {
        if (w.id == appID || w.windowClass == appID)
            theirs.insert(w.windowID);
        else
            others.push_back(&w);
    }
    // A copy started from a terminal goes by its class: only its entry, looked for, names it.
    const DesktopEntries& known = entries();
    if (!others.empty() && known.byID(appID)) {
        std::vector<uint32_t> ids;
        for (const Window* w : others)
            ids.push_back(w->windowID);
        const std::vector<Extra> more = extras(ids);
        for (size_t i = 0; i < others.size(); ++i)
            if (desktopIDOf(*others[i], more[i], known) == appID) theirs.insert(others[i]->windowID);
    }
    // The set has lost the order and the second search adds out of turn, so the client list is
    // walked once more to restore it.
    std::vector<uint32_t> inOrder;
    for (const Window& w : described)
        if (theirs.contains(w.windowID)) inOrder.push_back(w.windowID);
    return detail(inOrder, true);
}

// Looks the id up in the client list first, so a menu or another unmanaged window gives none.
// Dialogs and hidden windows are found; windows of this process are not, because `detail` drops
// them. The requests on a single window rely on this check.
std::optional<DesktopWindow> X11RunningApps::window(quint32 id)
{
    const std::vector<uint32_t> all = clientList();
    if (std::find(all.begin(), all.end(), id) == all.end()) return std::nullopt;
    const QList<DesktopWindow> found = detail({id}, false);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

// The callback is asked only when X names no active window. If X names one that `window` turns
// down, such as one of ours, the answer is none and the callback isn't tried.
std::optional<DesktopWindow> X11RunningApps::focusedWindow()
{
    Connection* conn = connection();
    xcb_window_t active = XCB_NONE;
    if (!conn ||
        !xcb_ewmh_get_active_window_reply(&conn->ewmh, xcb_ewmh_get_active_window(&conn->ewmh, conn->screen),
                                          &active, nullptr) ||
        active == XCB_NONE)
        return m_frontElsewhere ? m_frontElsewhere() : std::nullopt;
    return window(active);
}

// `frame` is the outer rectangle, decorations included, in root coordinates. What goes to the
// manager is a request; true says it was sent, not that the window ended up there.
bool X11RunningApps::setWindowFrame(quint32 id, const QRectF& frame)
{
    Connection* conn = connection();
    if (!conn || !window(id)) return false;
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_window_t root = ewmh.screens[conn->screen]->root;
    const xcb_get_property_cookie_t extentsCookie = xcb_ewmh_get_frame_extents(&ewmh, id);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(conn->c, xcb_get_geometry(conn->c, id), nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(conn->c, xcb_translate_coordinates(conn->c, id, root, 0, 0), nullptr);
    bool derived = false;
    // `derived` comes back true where the extents were measured and not published, which changes
    // how the position must be given below.
    const xcb_ewmh_get_extents_reply_t extents =
        extentsOf(ewmh, extentsCookie, id, geometry, origin, &derived);
    // The client's own border, which a manager may take away once it has placed it.
    const int border = geometry ? geometry->border_width : 0;
    free(geometry);
    free(origin);
    // Taken away first, as a manager may hold a maximized window at its size and ignore what
    // follows.
    xcb_ewmh_request_change_wm_state(&ewmh, conn->screen, id, XCB_EWMH_WM_STATE_REMOVE,
                                     ewmh._NET_WM_STATE_MAXIMIZED_VERT, ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    const QRect r = frame.toRect();
    // The client's size is what the decorations leave: 804x630 with extents 2, 2, 28 and 2 gives
    // 800x600. A frame smaller than its decorations still gives 1, as X has no empty windows.
    const int width = std::max(1, r.width() - int(extents.left + extents.right));
    const int height = std::max(1, r.height() - int(extents.top + extents.bottom));
    // North-west gravity: the position is the frame's own, the size the client area's. Decorations
    // the manager doesn't publish it may not count in: the client's own position (its outer
    // corner), with static gravity, leaves it nothing to interpret.
    const xcb_gravity_t gravity = derived ? XCB_GRAVITY_STATIC : XCB_GRAVITY_NORTH_WEST;
    // With measured extents the position is that of the client's outer corner: for a frame at x
    // 100, a left extent of 3 and a client border of 1 it is 102. With published extents the
    // frame's own 100 is sent.
    const int x = derived ? r.x() + int(extents.left) - border : r.x();
    const int y = derived ? r.y() + int(extents.top) - border : r.y();
    xcb_ewmh_request_moveresize_window(
        &ewmh, conn->screen, id, gravity, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
        xcb_ewmh_moveresize_window_opt_flags_t(XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y |
                                               XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
                                               XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT),
        uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
    // xcb_flush returns a positive number when the requests were written, and zero or less when
    // the connection failed.
    return xcb_flush(conn->c) > 0;
}

// Asks the manager to close the window, as a pager does, and doesn't end the process. The
// application may still put a question to the user or stay open.
bool X11RunningApps::closeWindow(quint32 id)
{
    Connection* conn = connection();
    if (!conn || !window(id)) return false;
    xcb_ewmh_request_close_window(&conn->ewmh, conn->screen, id, XCB_CURRENT_TIME,
                                  XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    return xcb_flush(conn->c) > 0;
}

bool X11RunningApps::activateWindow(quint32 id)
{
    Connection* conn = connection();
    if (!conn || !window(id)) return false;
    // Used for the activation and for the focus request below. The server ignores a focus request
    // older than the last focus change, so if the user moves the focus in the meantime, that
    // choice stands.
    const xcb_timestamp_t now = conn->now();
    // As a pager asks, at the time of this request: focus-stealing prevention leaves such
    // requests alone.
    xcb_ewmh_request_change_active_window(&conn->ewmh, conn->screen, id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          now, XCB_NONE);
    // A manager that already names the window active does nothing more (IceWM, xfwm4), also
    // when the focus went elsewhere behind its back (a window of ours that bypassed it took the
    // focus and closed): the focus is put where the manager believes it is.
    xcb_window_t active = XCB_NONE;
    // Two things must hold before the focus is set directly: the manager already names this window
    // active, and the window lacks the focus. In other cases the switch is left to the manager.
    // The parent becomes the focus's fallback should the window stop being viewable.
    if (xcb_ewmh_get_active_window_reply(&conn->ewmh, xcb_ewmh_get_active_window(&conn->ewmh, conn->screen),
                                         &active, nullptr) &&
        active == id && !holdsFocus(id))
        xcb_set_input_focus(conn->c, XCB_INPUT_FOCUS_PARENT, id, now);
    return xcb_flush(conn->c) > 0;
}

// Whether the keyboard focus is on the window or on one of its descendants, since toolkits often
// focus an inner window. Each step up costs a round trip, and the climb ends after 64.
bool X11RunningApps::holdsFocus(quint32 id)
{
    Connection* conn = connection();
    if (!conn) return false;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(conn->c, xcb_get_input_focus(conn->c), nullptr);
    // None and PointerRoot are special values, not windows; the loop ends at once on either and
    // the answer is false.
    xcb_window_t w = focus ? focus->focus : XCB_NONE;
    free(focus);
    const xcb_window_t root = conn->ewmh.screens[conn->screen]->root;
    // The focus may be on a window inside the client's: walk up to the root.
    for (int depth = 0; depth < 64 && w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root;
         ++depth) {
        if (w == id) return true;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn->c, xcb_query_tree(conn->c, w), nullptr);
        w = tree ? tree->parent : XCB_NONE;
        free(tree);
    }
    return false;
}

// One reply gives position, modifiers and button together, so they belong to the same moment.
// Without a connection or a reply the state keeps its defaults.
PointerState X11RunningApps::pointer()
{
    Connection* conn = connection();
    if (!conn) return {};
    const xcb_window_t root = conn->ewmh.screens[conn->screen]->root;
    PointerState state;
    if (xcb_query_pointer_reply_t* r =
            xcb_query_pointer_reply(conn->c, xcb_query_pointer(conn->c, root), nullptr)) {
        state.position = QPointF(r->root_x, r->root_y);
        state.shift = r->mask & XCB_MOD_MASK_SHIFT;
        state.control = r->mask & XCB_MOD_MASK_CONTROL;
        // Shift and Control have fixed bits in X. Alt on Mod1 and Super on Mod4 are the customary
        // layout, which a keymap can change.
        state.alt = r->mask & XCB_MOD_MASK_1;
        state.super = r->mask & XCB_MOD_MASK_4;
        state.leftButton = r->mask & XCB_BUTTON_MASK_1;
        free(r);
    }
    return state;
}

// Gathers what the manager tells of itself: its name from the check window, whether it seems to
// place windows on its own, and its configuration file. What can't be found out keeps its default.
WindowManagerInfo X11RunningApps::windowManager()
{
    Connection* conn = connection();
    if (!conn) return {};
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_window_t root = ewmh.screens[conn->screen]->root;
    WindowManagerInfo info;
    xcb_window_t check = XCB_NONE;
    if (xcb_ewmh_get_supporting_wm_check_reply(&ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root), &check,
                                               nullptr) &&
        check != XCB_NONE) {
        xcb_ewmh_get_utf8_strings_reply_t utf8;
        if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, check), &utf8, nullptr)) {
            info.name = QString::fromUtf8(utf8.strings, int(utf8.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&utf8);
        }
    }
    xcb_ewmh_get_atoms_reply_t supported;
    if (!info.name.isEmpty() &&
        xcb_ewmh_get_supported_reply(&ewmh, xcb_ewmh_get_supported(&ewmh, conn->screen), &supported,
                                     nullptr)) {
        bool stacks = false;
        for (uint32_t i = 0; i < supported.atoms_len; ++i) {
            const xcb_atom_t a = supported.atoms[i];
            // Managers that let windows float advertise maximizing or a work area. One that lists
            // features but none of these three is taken to place windows itself; an empty list
            // proves nothing and leaves `placesWindows` false.
            stacks = stacks || a == ewmh._NET_WM_STATE_MAXIMIZED_VERT ||
                     a == ewmh._NET_WM_STATE_MAXIMIZED_HORZ || a == ewmh._NET_WORKAREA;
        }
        info.placesWindows = supported.atoms_len > 0 && !stacks;
        xcb_ewmh_get_atoms_reply_wipe(&supported);
    }
    static const char configName[] = "_OB_CONFIG_FILE";
    // The 1 asks for the atom only if it exists already. None means no client has used the name,
    // and the root is then not asked for the property.
    if (auto* atom = xcb_intern_atom_reply(
            conn->c, xcb_intern_atom(conn->c, 1, sizeof configName - 1, configName), nullptr)) {
        if (atom->atom != XCB_ATOM_NONE)
            if (auto* r = xcb_get_property_reply(
                    conn->c, xcb_get_property(conn->c, 0, root, atom->atom, ewmh.UTF8_STRING, 0, 1024),
                    nullptr)) {
                info.configFile = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                                    xcb_get_property_value_length(r));
                free(r);
            }
        free(atom);
    }
    // Started without one named, openbox reads the first of its search path there is.
    if (info.configFile.isEmpty() && info.name.compare(QLatin1String("Openbox"), Qt::CaseInsensitive) == 0)
        info.configFile =
            QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("openbox/rc.xml"));
    return info;
}

// Gathers what `workAreaOf` computes with: the struts of mapped windows, the root's size and the
// manager's published area. Without a connection the whole monitor is returned.
QRectF X11RunningApps::workArea(const QRectF& monitor)
{
    Connection* conn = connection();
    if (!conn) return monitor;
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_screen_t* screen = ewmh.screens[conn->screen];
    const xcb_window_t root = screen->root;
    const double rootWidth = screen->width_in_pixels, rootHeight = screen->height_in_pixels;
    // Sent before the walk through the tree and read after it, so these two add no round trip of
    // their own.
    const xcb_get_property_cookie_t desktopCookie = xcb_ewmh_get_current_desktop(&ewmh, conn->screen);
    const xcb_get_property_cookie_t workareaCookie = xcb_ewmh_get_workarea(&ewmh, conn->screen);

    // Bars and docks need not be in the client list (IceWM's taskbar, i3bar), and a reparenting
    // manager puts them and its clients inside frames of its own: every mapped window of the top
    // three levels of the tree is asked for its struts, one level per round trip.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial, plain;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<xcb_ewmh_wm_strut_partial_t> struts;
    std::vector<xcb_window_t> level;
    if (auto* tree = xcb_query_tree_reply(conn->c, xcb_query_tree(conn->c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        level.assign(children, children + xcb_query_tree_children_length(tree));
        free(tree);
    }
    constexpr int depth = 3;
    for (int d = 0; d < depth && !level.empty(); ++d) {
        std::vector<Asked> asked;
        asked.reserve(level.size());
        // The last level isn't asked for its children, and its placeholder cookie must not be
        // read; the `continue` below sees to that.
        const bool deeper = d + 1 < depth;
        for (xcb_window_t w : level)
            asked.push_back({xcb_get_window_attributes(conn->c, w), xcb_ewmh_get_wm_strut_partial(&ewmh, w),
                             xcb_ewmh_get_wm_strut(&ewmh, w),
                             deeper ? xcb_query_tree(conn->c, w) : xcb_query_tree_cookie_t{0}});
        std::vector<xcb_window_t> next;
        for (const Asked& a : asked) {
            bool viewable = false;
            if (auto* r = xcb_get_window_attributes_reply(conn->c, a.attributes, nullptr)) {
                viewable = r->map_state == XCB_MAP_STATE_VIEWABLE;
                free(r);
            }
            xcb_ewmh_wm_strut_partial_t s{};
            xcb_ewmh_get_extents_reply_t plain{};
            const bool partial = xcb_ewmh_get_wm_strut_partial_reply(&ewmh, a.partial, &s, nullptr);
            const bool any = xcb_ewmh_get_wm_strut_reply(&ewmh, a.plain, &plain, nullptr);
            // A plain strut names only thicknesses, so each is stretched along its whole edge:
            // bottom 30 on a 1920x1080 root reserves the x range from 0 to 1920. A partial strut,
            // where set, takes precedence.
            if (viewable && !partial && any)
                s = {plain.left, plain.right,          plain.top, plain.bottom,
                     0,          uint32_t(rootHeight), 0,         uint32_t(rootHeight),
                     0,          uint32_t(rootWidth),  0,         uint32_t(rootWidth)};
            if (viewable && (partial || any)) struts.push_back(s);
            if (!deeper) continue;
            // The reply is taken also for an unmapped window, to keep xcb's queue clear, but its
            // children are not visited: they can't be showing.
            if (auto* tree = xcb_query_tree_reply(conn->c, a.tree, nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                if (viewable)
                    next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
                free(tree);
            }
        }
        level = std::move(next);
    }

    std::optional<QRectF> published;
    uint32_t desktop = 0;
    const bool knowsDesktop = xcb_ewmh_get_current_desktop_reply(&ewmh, desktopCookie, &desktop, nullptr);
    xcb_ewmh_get_workarea_reply_t workarea;
    if (xcb_ewmh_get_workarea_reply(&ewmh, workareaCookie, &workarea, nullptr)) {
        // Some managers publish one area for all desktops. Desktop 3 with a single area listed
        // uses index 0.
        const uint32_t index = knowsDesktop && desktop < workarea.workarea_len ? desktop : 0;
        if (workarea.workarea_len > index) {
            // Copied to a QRectF before the wipe frees the array.
            const xcb_ewmh_geometry_t& g = workarea.workarea[index];
            published = QRectF(g.x, g.y, g.width, g.height);
        }
        xcb_ewmh_get_workarea_reply_wipe(&workarea);
    }
    return workAreaOf(monitor, QSizeF(rootWidth, rootHeight), struts, published);
}

// Pure arithmetic, with no questions to the server: takes from the monitor what the struts
// reserve, then what the manager reserves beyond them.
QRectF X11RunningApps::workAreaOf(const QRectF& monitor, const QSizeF& root,
                                  const std::vector<xcb_ewmh_wm_strut_partial_t>& struts,
                                  std::optional<QRectF> published)
{
    const double rootWidth = root.width(), rootHeight = root.height();
    const auto lessStruts = [&](const QRectF& within) {
        QRectF area = within;
        for (const xcb_ewmh_wm_strut_partial_t& s : struts) {
            // Each reserved edge as a rectangle of the root window; it takes from this monitor
            // only where it overlaps it.
            const QRectF left(0, s.left_start_y, s.left, double(s.left_end_y) - s.left_start_y + 1);
            const QRectF right(rootWidth - s.right, s.right_start_y, s.right,
                               double(s.right_end_y) - s.right_start_y + 1);
            const QRectF top(s.top_start_x, 0, double(s.top_end_x) - s.top_start_x + 1, s.top);
            const QRectF bottom(s.bottom_start_x, rootHeight - s.bottom,
                                double(s.bottom_end_x) - s.bottom_start_x + 1, s.bottom);
            // Two 1920x1080 monitors side by side, with a 30 high bar over x 0 to 1919: the strip
            // is (0,1050) 1920x30. The left monitor's bottom becomes 1050; the right one only
            // touches the strip at x 1920, which is no overlap, and keeps 1080. Struts on one edge
            // don't add up: 30 and 40 reserve 40.
            if (s.left && left.intersects(within)) area.setLeft(std::max(area.left(), left.right()));
            if (s.right && right.intersects(within)) area.setRight(std::min(area.right(), right.left()));
            if (s.top && top.intersects(within)) area.setTop(std::max(area.top(), top.bottom()));
            if (s.bottom && bottom.intersects(within)) area.setBottom(std::min(area.bottom(), bottom.top()));
        }
        return area;
    };
    QRectF area = lessStruts(monitor);
    // The manager's own figure spans every monitor at once, so a panel along part of one edge
    // narrows it across the whole root: it counts only for an edge it reserves beyond what the
    // struts found explain (space the manager keeps for itself, a bar whose window isn't found).
    if (published && published->isValid()) {
        // With the same bar a published bottom of 1050 is already explained, so the right monitor
        // keeps its full height. A published bottom of 1040 reserves 10 more than the struts do,
        // and both monitors then end at 1040.
        const QRectF explained = lessStruts(QRectF(QPointF(0, 0), root));
        if (published->left() > explained.left()) area.setLeft(std::max(area.left(), published->left()));
        if (published->top() > explained.top()) area.setTop(std::max(area.top(), published->top()));
        if (published->right() < explained.right()) area.setRight(std::min(area.right(), published->right()));
        if (published->bottom() < explained.bottom())
            area.setBottom(std::min(area.bottom(), published->bottom()));
    }
    // Reservations that leave nothing would make an unusable area; the whole monitor is returned
    // instead.
    return area.isValid() ? area : monitor;
}

// One connection for every watch of this backend, open while a watch is held.
struct X11RunningApps::Watch {
    // Declared first, so it is destroyed last: the notifier below goes while the socket it listens
    // on is still open.
    Connection conn;
    std::unique_ptr<QSocketNotifier> readable;
    WindowListeners listeners;
    // Each listed client, and the frame the window manager put it in (moves of the frame
    // reach the client only as a synthetic notice some managers leave out).
    QHash<xcb_window_t, xcb_window_t> frameOf;
    // The way back, for frames other than the client itself. A client that sits directly on the
    // root is its own frame in `frameOf` and has no entry here.
    QHash<xcb_window_t, xcb_window_t> clientOfFrame;
    // Clients that left the list but may still exist (their events stay selected): their
    // destruction is still told.
    QSet<xcb_window_t> unlisted;
    // Listed clients destroyed before the list said so.
    QSet<xcb_window_t> destroyedListed;
    xcb_window_t root = XCB_NONE;
    // What `windowAt` learnt of followed windows: each as `windows` lists it, or none when it
    // isn't showing. An entry goes with any event that could change it (a move of the window or
    // its frame, a map or unmap, any property of its own, another workspace shown).
    QHash<xcb_window_t, std::optional<DesktopWindow>> shown;
    // Events read by `catchUp` outside the socket's notice, told on the next turn of the loop.
    std::vector<xcb_generic_event_t*> held;
    // Set while a timer waits to tell `held`, so that several queries in one turn of the loop
    // start one timer.
    bool tellingScheduled = false;
    int follows = 0;

    ~Watch()
    {
        // xcb hands events over as malloc'd memory, and those not told yet have no other owner.
        for (xcb_generic_event_t* e : held)
            free(e);
    }

    template <typename F> void tell(F f) const { listeners.tell(f); }

    void follow(xcb_window_t client)
    {
        // Structure events cover moves, maps, unmaps, reparenting and destruction; property events
        // cover titles and states. Event masks are kept per connection, so this doesn't disturb
        // what the application selected on its own window.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn.c, client, XCB_CW_EVENT_MASK, &mask);
        xcb_window_t frame = client;
        // The frame is the client's ancestor just below the root.
        for (int depth = 0; depth < 8; ++depth) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(conn.c, xcb_query_tree(conn.c, frame), nullptr);
            if (!tree) break;
            const xcb_window_t parent = tree->parent;
            free(tree);
            if (parent == root || parent == XCB_NONE) break;
            frame = parent;
        }
        // The frame's structure events are selected as well, because moving a frame leaves the
        // client's position inside it unchanged.
        if (frame != client) {
            const uint32_t frameMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn.c, frame, XCB_CW_EVENT_MASK, &frameMask);
            clientOfFrame.insert(frame, client);
        }
        frameOf.insert(client, frame);
        unlisted.remove(client);
        // What was kept may predate the events selected here, so it is asked afresh.
        shown.remove(client);
        ++follows;
    }

    xcb_window_t clientOf(xcb_window_t window) const
    {
        // Takes a client or its frame and gives the client; None for a window that isn't followed.
        if (frameOf.contains(window)) return window;
        return clientOfFrame.value(window, XCB_NONE);
    }

    // Drops what `windowAt` knows of the window an event is about.
    void forget(const xcb_generic_event_t* event)
    {
        xcb_window_t about = XCB_NONE;
        // Clearing the top bit treats events sent by a manager, such as synthetic moves, like the
        // server's own. Errors have type 0 and end in the default.
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (p->window == root) {
                // Another desktop changes which windows show, so the whole cache goes. Other root
                // properties say nothing about a single window.
                if (p->atom == conn.ewmh._NET_CURRENT_DESKTOP) shown.clear();
                return;
            }
            about = p->window;
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            about = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            about = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
            break;
        case XCB_UNMAP_NOTIFY:
            about = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
            break;
        case XCB_DESTROY_NOTIFY:
            about = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
            break;
        case XCB_REPARENT_NOTIFY:
            about = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            break;
        default:
            return;
        }
        if (const xcb_window_t client = clientOf(about); client != XCB_NONE) shown.remove(client);
    }

    // Reads every event the server sent before now, so that `shown` is current; what they
    // tell the listeners waits for the event loop (no listener runs inside a query).
    void catchUp(const std::shared_ptr<Watch>& self)
    {
        for (int pass = 0; pass < 2; ++pass) {
            const int before = follows;
            // The question itself doesn't matter. The server handles a connection in order, so
            // once this reply is here, the events sent before it are in xcb's queue.
            free(xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn.c)) {
                // The cache is corrected at once, while the event waits in `held` for the
                // listeners. `read` must not forget it again, since fresher answers may have been
                // stored by then.
                forget(event);
                held.push_back(event);
            }
            // Windows followed meanwhile: their frames' events selected before anything is kept.
            if (follows == before) break;
        }
        if (!held.empty() && !tellingScheduled) {
            tellingScheduled = true;
            std::weak_ptr<Watch> weak = self;
            // The notifier is the timer's context object, so the call is dropped if the watch goes
            // first. The weak pointer keeps the timer from holding the watch open.
            QTimer::singleShot(0, readable.get(), [weak] {
                if (auto watch = weak.lock()) watch->read();
            });
        }
    }

    std::vector<xcb_window_t> listed()
    {
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_reply(&conn.ewmh, xcb_ewmh_get_client_list(&conn.ewmh, conn.screen),
                                            &list, nullptr))
            return {};
        std::vector<xcb_window_t> ids(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return ids;
    }

    // Costs a round trip, so it is asked only where a number may have been handed out again.
    bool exists(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(conn.c, xcb_get_window_attributes(conn.c, w), nullptr);
        const bool there = r != nullptr;
        free(r);
        return there;
    }

    // Compares the manager's list with the clients followed and tells the difference: first those
    // that left, then those that came. A listener hears `closed` when a window leaves the list and
    // `destroyed` when it ceases to exist, in either order.
    void listChanged()
    {
        const std::vector<xcb_window_t> now = listed();
        const QSet<xcb_window_t> nowSet(now.begin(), now.end());
        for (auto it = frameOf.begin(); it != frameOf.end();) {
            if (nowSet.contains(it.key())) {
                ++it;
                continue;
            }
            const xcb_window_t gone = it.key();
            // If the destruction was already told there is nothing more to wait for. Otherwise the
            // window goes to `unlisted`, so that its later DestroyNotify still finds a match.
            if (!destroyedListed.remove(gone)) unlisted.insert(gone);
            shown.remove(gone);
            clientOfFrame.remove(it.value());
            // Taken out before the listeners are told.
            it = frameOf.erase(it);
            tell([&](const WindowEvents& e) {
                if (e.closed) e.closed(gone);
            });
        }
        for (xcb_window_t w : now) {
            if (frameOf.contains(w)) {
                // The server hands a gone client's numbers to the next one: a destroyed window
                // whose number is listed again, and exists, is a new window.
                if (!destroyedListed.contains(w) || !exists(w)) continue;
                // The old window's traces go and its `closed` is told before the new one is
                // followed and told as `opened` under the same number. Listeners thus see two
                // windows in turn.
                destroyedListed.remove(w);
                clientOfFrame.remove(frameOf.take(w));
                shown.remove(w);
                tell([&](const WindowEvents& e) {
                    if (e.closed) e.closed(w);
                });
            }
            follow(w);
            tell([&](const WindowEvents& e) {
                if (e.opened) e.opened(w);
            });
        }
        // Sends the event selections made by `follow`, which may still lie in xcb's output buffer.
        xcb_flush(conn.c);
    }

    // None is passed on when no window is active or the property is missing, so listeners must
    // expect it.
    void activeChanged()
    {
        xcb_window_t active = XCB_NONE;
        if (!xcb_ewmh_get_active_window_reply(&conn.ewmh, xcb_ewmh_get_active_window(&conn.ewmh, conn.screen),
                                              &active, nullptr))
            active = XCB_NONE;
        tell([&](const WindowEvents& e) {
            if (e.activated) e.activated(active);
        });
    }

    // Tells the listeners what happened, oldest first: the events held back by `catchUp`, then
    // those still in xcb's queue. It runs from the socket's notice, from the timer of `catchUp`
    // and once during setup.
    void read()
    {
        tellingScheduled = false;
        std::vector<xcb_generic_event_t*> earlier;
        // Swapped out because a listener may ask `windowAt`, which can add to `held` during the
        // loop. The new ones start a timer of their own.
        earlier.swap(held);
        std::size_t next = 0;
        const auto nextEvent = [&]() -> xcb_generic_event_t* {
            // Held events went through `forget` when they were read; only fresh ones go through it
            // here.
            if (next < earlier.size()) return earlier[next++];
            xcb_generic_event_t* event = xcb_poll_for_event(conn.c);
            if (event) forget(event);
            return event;
        };
        while (xcb_generic_event_t* event = nextEvent()) {
            switch (event->response_type & ~0x80) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (p->window == root) {
                    if (p->atom == conn.ewmh._NET_CLIENT_LIST)
                        listChanged();
                    else if (p->atom == conn.ewmh._NET_ACTIVE_WINDOW)
                        activeChanged();
                } else if ((p->atom == conn.ewmh._NET_WM_NAME || p->atom == XCB_ATOM_WM_NAME) &&
                           frameOf.contains(p->window)) {
                    const xcb_window_t w = p->window;
                    tell([&](const WindowEvents& e) {
                        if (e.titleChanged) e.titleChanged(w);
                    });
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                xcb_window_t client = XCB_NONE;
                // A move may be reported for the client or for its frame. Both are told as a move
                // of the client, so one move can be told twice.
                if (frameOf.contains(c->window))
                    client = c->window;
                else
                    client = clientOfFrame.value(c->window, XCB_NONE);
                if (client != XCB_NONE)
                    tell([&](const WindowEvents& e) {
                        if (e.moved) e.moved(client);
                    });
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                // Only a client's own destruction: frames go whenever a window manager does.
                const xcb_window_t w = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                // A listed window is noted in `destroyedListed`, so that `listChanged` won't await
                // a second destruction and can recognise its number if it is used again. `remove`
                // on the unlisted returns true once, which keeps the notice from repeating.
                const bool listed = frameOf.contains(w);
                if (listed) destroyedListed.insert(w);
                if (listed || unlisted.remove(w))
                    tell([&](const WindowEvents& e) {
                        if (e.destroyed) e.destroyed(w);
                    });
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                // A window manager that restarts puts its clients in new frames.
                const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                if (frameOf.contains(r->window)) {
                    // The old frame's entry must go before `follow` stores the new frame over it,
                    // or it would still lead to this client.
                    clientOfFrame.remove(frameOf.value(r->window));
                    follow(r->window);
                    xcb_flush(conn.c);
                }
                break;
            }
            default:
                break; // errors for windows that went meanwhile, and what we don't follow
            }
            free(event);
        }
        // A closed socket stays readable, and the notifier would fire without end.
        if (xcb_connection_has_error(conn.c)) readable->setEnabled(false);
    }
};

// The first caller opens the connection, and later ones share it while a handle is held. An empty
// handle means that the display can't be watched.
std::shared_ptr<void> X11RunningApps::watchWindows(WindowEvents events)
{
    std::shared_ptr<Watch> watch = m_watch.lock();
    if (!watch) {
        if (m_display.isEmpty() && !std::getenv("DISPLAY")) return {};
        watch = std::make_shared<Watch>();
        Connection& conn = watch->conn;
        conn.c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &conn.screen);
        if (xcb_connection_has_error(conn.c)) return {};
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn.c, &conn.ewmh);
        if (!cookies || !xcb_ewmh_init_atoms_replies(&conn.ewmh, cookies, nullptr)) return {};
        conn.ewmhReady = true;
        watch->root = conn.ewmh.screens[conn.screen]->root;
        // Selected on the root before the list is read: a window that appears in between then
        // still causes a notice. The windows already there are followed but not told as opened.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn.c, watch->root, XCB_CW_EVENT_MASK, &mask);
        for (xcb_window_t w : watch->listed())
            watch->follow(w);
        xcb_flush(conn.c);
        watch->readable =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn.c), QSocketNotifier::Read);
        // The watch owns the notifier, so a strong pointer in the lambda would be a cycle that
        // keeps both alive.
        std::weak_ptr<Watch> weak = watch;
        // A listener may drop the last handle while it is told something.
        QObject::connect(watch->readable.get(), &QSocketNotifier::activated, [weak] {
            if (auto held = weak.lock()) held->read();
        });
        // Replies read while setting up may have queued events already.
        watch->read();
        // Set after the setup succeeded, so a failed attempt leaves nothing behind and the next
        // call starts over.
        m_watch = watch;
    }
    return watch->listeners.add(std::move(events), watch);
}

// Finds the topmost showing window whose decorated frame holds the point. With a watch held,
// rectangles it has kept are used without asking, which keeps repeated calls, as while a pointer
// moves, cheap.
std::optional<DesktopWindow> X11RunningApps::windowAt(QPointF point)
{
    Connection* conn = connection();
    if (!conn) return std::nullopt;
    xcb_ewmh_connection_t& ewmh = conn->ewmh;
    const xcb_window_t root = ewmh.screens[conn->screen]->root;
    const xcb_get_property_cookie_t desktopCookie = xcb_ewmh_get_current_desktop(&ewmh, conn->screen);
    const xcb_get_property_cookie_t stackingCookie = xcb_ewmh_get_client_list_stacking(&ewmh, conn->screen);
    // Starts the server on both questions while `catchUp` makes its round trip on the other
    // connection.
    xcb_flush(conn->c);
    // While a watch is held, the frames it has kept current are used as they are: after one
    // round trip that reads its events, which runs beside the questions just sent.
    const std::shared_ptr<Watch> watch = m_watch.lock();
    if (watch) watch->catchUp(watch);
    std::optional<uint32_t> desktop;
    if (uint32_t d = 0; xcb_ewmh_get_current_desktop_reply(&ewmh, desktopCookie, &d, nullptr)) desktop = d;
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh, stackingCookie, &list, nullptr)) return std::nullopt;
    // The stacking list runs bottom to top.
    std::vector<xcb_window_t> topFirst(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    std::reverse(topFirst.begin(), topFirst.end());

    // Each window as `windows` would list it: kept ones from the watch, the others asked all at
    // once (one round trip); the first that shows and holds the point is the one.
    std::vector<std::optional<DesktopWindow>> known(topFirst.size());
    // Pairs of an index into `topFirst` and its open query. Windows answered from the cache don't
    // appear here.
    std::vector<std::pair<size_t, WindowQuery>> asked;
    for (size_t i = 0; i < topFirst.size(); ++i) {
        const xcb_window_t w = topFirst[i];
        if (watch) {
            if (const auto kept = watch->shown.constFind(w); kept != watch->shown.cend()) {
                known[i] = *kept;
                // What lies below a kept window that holds the point can't win, so it isn't asked.
                // If A on top is unknown and B below it is kept and holds the point, only A is
                // asked, and A still wins if it holds the point too.
                if (*kept && (*kept)->frame.contains(point)) break;
                continue;
            }
        }
        asked.emplace_back(i, ask(ewmh, w, root));
    }
    for (const auto& [i, query] : asked) {
        known[i] = answer(ewmh, topFirst[i], query, desktop);
        // Kept only for followed windows, since no event would tell when another one's entry has
        // gone stale. "Isn't showing" is kept as well, and saves the same question next time.
        if (watch && watch->frameOf.contains(topFirst[i])) watch->shown.insert(topFirst[i], known[i]);
    }
    const qint64 ownPid = qint64(::getpid());
    for (const std::optional<DesktopWindow>& w : known) {
        // Places after the break above are still empty and are passed over like windows that don't
        // show.
        if (!w || !w->frame.contains(point)) continue;
        // One of ours on top hides what lies below it.
        if (w->pid == ownPid) return std::nullopt;
        // The entries hold a frame, pid and layer but no title or application id, so those are
        // read now for the one window found. If `detail` can't name it, the answer is none, not
        // the window beneath it.
        const QList<DesktopWindow> whole = detail({w->id}, false);
        if (whole.isEmpty()) return std::nullopt;
        return whole.first();
    }
    return std::nullopt;
}
