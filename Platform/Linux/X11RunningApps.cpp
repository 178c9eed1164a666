#include "Platform/Linux/X11RunningApps.h"

#include "Platform/Linux/DesktopEntries.h"

#include <QFile>
#include <QLocale>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

struct X11RunningApps::Connection {
    xcb_connection_t* c = nullptr;
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    bool ewmhReady = false;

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

X11RunningApps::Connection* X11RunningApps::connection()
{
    if (m_connection && xcb_connection_has_error(m_connection->c) == 0) return m_connection.get();
    m_connection.reset();
    if (m_display.isEmpty() && !std::getenv("DISPLAY")) return nullptr;
    auto conn = std::make_unique<Connection>();
    conn->c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &conn->screen);
    if (xcb_connection_has_error(conn->c)) return nullptr;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn->c, &conn->ewmh);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&conn->ewmh, cookies, nullptr)) return nullptr;
    conn->ewmhReady = true;
    m_connection = std::move(conn);
    return m_connection.get();
}

QByteArray X11RunningApps::launchedDesktopFile(const QByteArray& environ, qint64 pid)
{
    static const QByteArray fileKey = "GIO_LAUNCHED_DESKTOP_FILE=";
    static const QByteArray pidKey = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    QByteArray file, launchedPid;
    for (const QByteArray& var : environ.split('\0')) {
        if (var.startsWith(fileKey))
            file = var.mid(fileKey.size());
        else if (var.startsWith(pidKey))
            launchedPid = var.mid(pidKey.size());
    }
    if (file.isEmpty() || launchedPid != QByteArray::number(pid)) return {};
    return file;
}

QList<X11RunningApps::Window> X11RunningApps::clientWindows()
{
    Connection* conn = connection();
    if (!conn) return {};
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&conn->ewmh, xcb_ewmh_get_client_list(&conn->ewmh, conn->screen),
                                        &list, nullptr))
        return {};

    std::vector<uint32_t> ids(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return describe(ids);
}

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
    QHash<qint64, QString> desktopFileOfPid;
    for (uint32_t i = 0; i < n; ++i) {
        Window w;
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&conn->ewmh, pidCookies[i], &pid, nullptr)) w.pid = pid;
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn->c, classCookies[i], nullptr)) {
            // WM_CLASS holds the instance and the class, each ending in a NUL.
            const auto* data = static_cast<const char*>(xcb_get_property_value(r));
            const QList<QByteArray> parts = QByteArray(data, xcb_get_property_value_length(r)).split('\0');
            const QByteArray instance = parts.value(0), cls = parts.value(1);
            w.windowClass = QString::fromUtf8(cls.isEmpty() ? instance : cls);
            free(r);
        }
        if (w.pid > 0) {
            auto it = desktopFileOfPid.find(w.pid);
            if (it == desktopFileOfPid.end()) {
                QFile env(QString::fromLocal8Bit(m_procRoot + '/' + QByteArray::number(w.pid) + "/environ"));
                QByteArray file;
                if (env.open(QIODevice::ReadOnly)) file = launchedDesktopFile(env.read(1024 * 1024), w.pid);
                it = desktopFileOfPid.insert(w.pid, QFile::decodeName(file));
            }
            w.desktopFile = *it;
        }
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

QList<RunningApp> X11RunningApps::runningApps()
{
    const QList<Window> ws = clientWindows();
    if (ws.isEmpty())
        return {};
    const QString locale = QLocale::system().name();
    const DesktopEntries entries = DesktopEntries::load(DesktopEntries::standardDataFolders(), locale);
    QList<RunningApp> out;
    QSet<QString> seen;
    for (const auto& w : ws) {
        if (seen.contains(w.id)) continue;
        seen.insert(w.id);
        QString name;
        if (!w.desktopFile.isEmpty()) {
            if (const auto own = DesktopEntries::read(w.desktopFile, locale)) name = own->name;
        }
        if (name.isEmpty()) {
            const auto* e =
                w.desktopFile.isEmpty() ? entries.byWindowClass(w.windowClass) : entries.byID(w.id);
            if (e) name = e->name;
        }
        out << RunningApp{w.id, name.isEmpty() ? w.id : name, w.pid};
    }
    return out;
}

namespace {
// Every question about one window, sent at once and answered after: a round trip for all.
struct WindowQuery {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, state, type, desktop, extents;
};

WindowQuery ask(xcb_ewmh_connection_t& ewmh, xcb_window_t w, xcb_window_t root)
{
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
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(&ewmh, q.pid, &pid, nullptr) && pid > 0;
    bool hidden = false;
    int layer = 0;
    xcb_ewmh_get_atoms_reply_t atoms;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, q.state, &atoms, nullptr)) {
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
    const bool elsewhere = currentDesktop &&
                           xcb_ewmh_get_wm_desktop_reply(&ewmh, q.desktop, &desktop, nullptr) &&
                           desktop != 0xFFFFFFFFu && desktop != *currentDesktop;
    xcb_ewmh_get_extents_reply_t extents{};
    if (!xcb_ewmh_get_frame_extents_reply(&ewmh, q.extents, &extents, nullptr)) extents = {};

    std::optional<DesktopWindow> out;
    if (viewable && geometry && origin && hasPid && !hidden && !desktopElement && !elsewhere) {
        const double left = extents.left, right = extents.right, top = extents.top, bottom = extents.bottom;
        out = DesktopWindow{w,
                            QRectF(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                                   geometry->height + top + bottom),
                            layer, qint64(pid)};
    }
    free(geometry);
    free(origin);
    return out;
}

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
    Connection* conn = connection();
    if (!conn) return {};
    const xcb_window_t root = conn->ewmh.screens[conn->screen]->root;
    const auto desktop = currentDesktopOf(conn->ewmh, conn->screen);
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            &conn->ewmh, xcb_ewmh_get_client_list_stacking(&conn->ewmh, conn->screen), &list, nullptr))
        return {};
    std::vector<xcb_window_t> ids(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    std::vector<WindowQuery> queries;
    queries.reserve(ids.size());
    for (xcb_window_t w : ids)
        queries.push_back(ask(conn->ewmh, w, root));
    QList<DesktopWindow> out;
    // The stacking list runs bottom to top.
    for (size_t i = ids.size(); i-- > 0;) {
        if (auto w = answer(conn->ewmh, ids[i], queries[i], desktop)) out.append(*w);
    }
    return out;
}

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
