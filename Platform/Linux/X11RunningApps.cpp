#include "Platform/Linux/X11RunningApps.h"

#include "Platform/Linux/DesktopEntries.h"

#include <QFile>
#include <QLocale>
#include <cstdlib>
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

QList<X11RunningApps::Window> X11RunningApps::windows()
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
    for (const auto& w : windows())
        ids.insert(w.id);
    return ids;
}

QList<RunningApp> X11RunningApps::runningApps()
{
    const QList<Window> ws = windows();
    if (ws.isEmpty()) return {};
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
