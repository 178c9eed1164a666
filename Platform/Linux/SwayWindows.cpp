/*
 * Answers questions about windows by fetching sway's tree afresh for each call and flattening it
 * into View records, front to back. The lookups filter those records, and changes go back to sway
 * as commands addressed by container id. Most of the state therefore lives in sway, and a window
 * may vanish between two reads. Change events arrive over one shared subscription, held in a Watch
 * that the backend itself refers to only weakly, so it lasts no longer than its holders.
 */
#include "Platform/Linux/SwayWindows.h"

#include "Platform/Linux/WindowListeners.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cmath>
#include <unistd.h>

namespace {
// Missing members read as 0, so a node without the rectangle gives an empty one at the origin.
QRectF rectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return QRectF(r.value(QStringLiteral("x")).toDouble(), r.value(QStringLiteral("y")).toDouble(),
                  r.value(QStringLiteral("width")).toDouble(), r.value(QStringLiteral("height")).toDouble());
}

// JSON numbers are doubles, so the range is checked before the cast, which is undefined for values
// that don't fit. 0 stands for "no id" throughout: a missing id reads as -1 and becomes 0.
quint32 idOf(const QJsonObject& node)
{
    const double id = node.value(QStringLiteral("id")).toDouble(-1);
    return id >= 0 && id <= 4294967295.0 ? quint32(id) : 0;
}

// Walks the tree depth first and appends views front to back, which windowAt relies on. `floating`
// and `scratchpad` are handed down, so a view nested in a floating container counts as floating
// too.
void collect(const QJsonObject& node, bool floating, bool scratchpad, std::vector<SwayWindows::View>& out)
{
    // A view is a container with a shell behind it; others hold views.
    if (node.contains(QStringLiteral("shell"))) {
        SwayWindows::View v;
        v.id = idOf(node);
        v.pid = qint64(node.value(QStringLiteral("pid")).toDouble());
        const QJsonObject x11 = node.value(QStringLiteral("window_properties")).toObject();
        v.appID = node.value(QStringLiteral("app_id")).toString();
        // Xwayland views have no app_id; their X11 class takes its place.
        if (v.appID.isEmpty()) v.appID = x11.value(QStringLiteral("class")).toString();
        v.title = node.value(QStringLiteral("name")).toString();
        // `rect` leaves the title bar out; `deco_rect` is that bar.
        const QRectF rect = rectOf(node.value(QStringLiteral("rect")));
        // With rect y 130 and height 570 under a bar of 30, the frame starts at y 100 and is 600
        // high. Without a bar the two are equal.
        const double bar = rectOf(node.value(QStringLiteral("deco_rect"))).height();
        v.frame = QRectF(rect.x(), rect.y() - bar, rect.width(), rect.height() + bar);
        v.floating =
            floating || node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
        v.focused = node.value(QStringLiteral("focused")).toBool();
        v.scratchpad = scratchpad;
        v.visible = !scratchpad && node.value(QStringLiteral("visible")).toBool();
        v.fullscreen = node.value(QStringLiteral("fullscreen_mode")).toInt() != 0;
        // Native Wayland views have no window_properties and keep `ordinary` at true.
        if (!x11.isEmpty()) {
            const QString type = x11.value(QStringLiteral("window_type")).toString();
            // Both tests are needed: a missing key reads as undefined, which isNull() doesn't
            // count as null.
            const bool transient = !x11.value(QStringLiteral("transient_for")).isNull() &&
                                   x11.contains(QStringLiteral("transient_for"));
            // A stated type decides alone, so a "normal" window stays ordinary even when
            // transient. Without a type, being transient for another window makes it a dialog.
            v.ordinary = type.isEmpty() ? !transient : type == QLatin1String("normal");
        }
        // A view without a usable id is left out, since no command could address it.
        if (v.id != 0) out.push_back(v);
        return;
    }
    const QJsonArray floatingNodes = node.value(QStringLiteral("floating_nodes")).toArray();
    // Floating windows are drawn in their list's order, the last on top.
    for (qsizetype i = floatingNodes.size(); i-- > 0;)
        collect(floatingNodes[i].toObject(), true, scratchpad, out);
    // Tiled containers come after the floating ones, and so below them.
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collect(child.toObject(), floating, scratchpad, out);
}
} // namespace

// m_procRoot takes a copy before m_naming takes the original by move. Members are built in the
// order the class declares them, so m_procRoot must stay declared before m_naming.
SwayWindows::SwayWindows(QByteArray socket, std::shared_ptr<RunningApps> own, QByteArray procRoot)
    : CompositorWindows(std::move(own)), m_ipc(std::move(socket)), m_procRoot(procRoot),
      m_naming(std::move(procRoot))
{
}

// The levels are fixed: the root holds outputs, and these hold workspaces. The order is front to
// back within a workspace only; between outputs it is just the tree's.
std::vector<SwayWindows::View> SwayWindows::views(const QJsonObject& tree)
{
    std::vector<View> out;
    for (const QJsonValue& output : tree.value(QStringLiteral("nodes")).toArray()) {
        for (const QJsonValue& workspace : output.toObject().value(QStringLiteral("nodes")).toArray()) {
            const QJsonObject w = workspace.toObject();
            const bool scratchpad =
                w.value(QStringLiteral("name")).toString() == QLatin1String("__i3_scratch");
            collect(w, false, scratchpad, out);
        }
    }
    return out;
}

// For id 12, tiled and full screen, with an 800 x 600 frame at 100, 50 this gives "[con_id=12]
// fullscreen disable, floating enable, resize set 800 px 600 px, move absolute position 100 px 50
// px". The commas keep the con_id criteria for the whole list; a semicolon would end them.
QString SwayWindows::frameCommand(quint32 id, const QRectF& frame, bool floating, bool fullscreen)
{
    // Only numbers reach the command: no text from outside.
    QString command = QStringLiteral("[con_id=%1] ").arg(id);
    if (fullscreen) command += QStringLiteral("fullscreen disable, ");
    if (!floating) command += QStringLiteral("floating enable, ");
    // Sized before placed: sway keeps a floating window's centre when it sizes it.
    const long width = std::max(1L, std::lround(frame.width()));
    // Rounding can give 0, as for a height of 0.3; at least one pixel is asked for.
    const long height = std::max(1L, std::lround(frame.height()));
    command += QStringLiteral("resize set %1 px %2 px, move absolute position %3 px %4 px")
                   .arg(width)
                   .arg(height)
                   .arg(std::lround(frame.x()))
                   .arg(std::lround(frame.y()));
    return command;
}

// Each call is a blocking exchange with sway. An empty result alone doesn't tell failure from a
// desktop without windows; only `error` does.
std::vector<SwayWindows::View> SwayWindows::read(QString* error) const
{
    const QJsonValue tree = m_ipc.askJson(SwayIpc::getTree);
    if (!tree.isObject()) {
        if (error)
            *error = m_ipc.socket().isEmpty() ? QStringLiteral("no sway socket is set")
                                              : QStringLiteral("sway doesn't answer on its socket");
        return {};
    }
    return views(tree.toObject());
}

// Leaves title and app id empty, which spares listWindows and its callers the naming of each
// window.
DesktopWindow SwayWindows::described(const View& view) const
{
    DesktopWindow w;
    w.id = view.id;
    w.frame = view.frame;
    w.pid = view.pid;
    return w;
}

DesktopWindow SwayWindows::detailed(const View& view, const WindowNaming::Named& named) const
{
    DesktopWindow w = described(view);
    w.title = view.title;
    w.appID = named.id;
    return w;
}

QList<RunningApp> SwayWindows::runningApps()
{
    WindowNaming::Apps apps;
    // A view with neither app id nor process has nothing to be named by.
    for (const View& v : read())
        if (!v.appID.isEmpty() || v.pid > 0) apps.add(naming(v), v.pid, v.ordinary);
    return apps.list;
}

QSet<QString> SwayWindows::runningIDs()
{
    QSet<QString> ids;
    for (const View& v : read()) {
        // The desktop file the process was launched from goes before the app id the window states.
        const QString launched = DesktopEntries::launchedDesktopFileOf(m_procRoot, v.pid);
        const QString id = launched.isEmpty() ? v.appID : DesktopEntries::idOfFile(launched);
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

std::optional<QString> SwayWindows::frontAppID()
{
    for (const View& v : read())
        if (v.focused) {
            // The same rule as in runningIDs, so that the ids of both can be compared.
            const QString launched = DesktopEntries::launchedDesktopFileOf(m_procRoot, v.pid);
            const QString id = launched.isEmpty() ? v.appID : DesktopEntries::idOfFile(launched);
            if (id.isEmpty()) return std::nullopt;
            return id;
        }
    return std::nullopt;
}

WindowListing SwayWindows::listWindows()
{
    WindowListing out;
    const std::vector<View> all = read(&out.error);
    // Our own windows are listed here too, unlike in the lookups that return a window to act on.
    for (const View& v : all)
        if (v.visible && v.pid > 0) out.windows << described(v);
    return out;
}

std::optional<QRectF> SwayWindows::windowFrame(quint32 id)
{
    // A hidden window gives no frame, just like an unknown id.
    for (const View& v : read())
        if (v.id == id) return v.visible && v.pid > 0 ? std::optional<QRectF>(v.frame) : std::nullopt;
    return std::nullopt;
}

QList<DesktopWindow> SwayWindows::appWindows(qint64 pid)
{
    if (pid <= 0 || pid == qint64(::getpid())) return {};
    QList<DesktopWindow> out;
    for (const View& v : read()) {
        // Windows hidden behind a tab or on another workspace still count; scratchpad ones and
        // dialogs don't.
        if (v.pid != pid || !v.ordinary || v.scratchpad) continue;
        out << detailed(v, naming(v));
    }
    return out;
}

QList<DesktopWindow> SwayWindows::windowsOfApp(const QString& appID)
{
    if (appID.isEmpty()) return {};
    const qint64 ownPid = qint64(::getpid());
    QList<DesktopWindow> out;
    for (const View& v : read()) {
        if (v.pid <= 0 || v.pid == ownPid || !v.ordinary || v.scratchpad) continue;
        const WindowNaming::Named n = naming(v);
        if (n.is(appID, v.appID)) out << detailed(v, n);
    }
    return out;
}

// The gate for the calls that act on a window: closeWindow and activateWindow go ahead only when
// this finds one, which keeps them off our own windows and those without a process. Hidden windows
// and dialogs pass.
std::optional<DesktopWindow> SwayWindows::window(quint32 id)
{
    for (const View& v : read()) {
        if (v.id != id) continue;
        if (v.pid <= 0 || v.pid == qint64(::getpid())) return std::nullopt;
        return detailed(v, naming(v));
    }
    return std::nullopt;
}

std::optional<DesktopWindow> SwayWindows::windowAt(QPointF point)
{
    for (const View& v : read()) {
        // The first hit is the topmost, as views come front to back. contains() includes the
        // edges, so a point on the border shared by two tiled windows goes to the one listed
        // first.
        if (!v.visible || v.pid <= 0 || !v.frame.contains(point)) continue;
        // One of ours on top hides what lies below it.
        if (v.pid == qint64(::getpid())) return std::nullopt;
        // Reads the tree a second time, so the result is empty if the window closed in between.
        return window(v.id);
    }
    return std::nullopt;
}

std::optional<DesktopWindow> SwayWindows::focusedWindow()
{
    // Gives none when the focused window is ours, since window() refuses it.
    for (const View& v : read())
        if (v.focused) return window(v.id);
    return std::nullopt;
}

// One subscription for every watch of this backend, open while a watch is held.
struct SwayWindows::Watch {
    std::shared_ptr<SwayIpc::Subscription> subscription;
    WindowListeners listeners;

    template <typename F> void tell(F f) const { listeners.tell(f); }

    // Turns one event into calls to the listeners. Changes not named below, and events without a
    // usable container id, are dropped.
    void told(const QByteArray& payload)
    {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        const QString change = event.value(QStringLiteral("change")).toString();
        const quint32 id = idOf(event.value(QStringLiteral("container")).toObject());
        if (id == 0) return;
        if (change == QLatin1String("new")) {
            tell([&](const WindowEvents& e) {
                if (e.opened) e.opened(id);
            });
        } else if (change == QLatin1String("close")) {
            // A closed view is gone for good: sway has no unlisted windows to come back.
            tell([&](const WindowEvents& e) {
                if (e.closed) e.closed(id);
            });
            // A second round, so that the `closed` calls are through before the first `destroyed`.
            tell([&](const WindowEvents& e) {
                if (e.destroyed) e.destroyed(id);
            });
        } else if (change == QLatin1String("focus")) {
            tell([&](const WindowEvents& e) {
                if (e.activated) e.activated(id);
            });
        } else if (change == QLatin1String("title")) {
            tell([&](const WindowEvents& e) {
                if (e.titleChanged) e.titleChanged(id);
            });
        } else if (change == QLatin1String("move") || change == QLatin1String("floating") ||
                   change == QLatin1String("fullscreen_mode")) {
            // Floating and full-screen changes alter the frame as well, so they are told as moves.
            tell([&](const WindowEvents& e) {
                if (e.moved) e.moved(id);
            });
        }
    }
};

bool SwayWindows::setWindowFrame(quint32 id, const QRectF& frame)
{
    // A frame with zero or negative width or height is refused before sway is asked.
    if (!frame.isValid()) return false;
    for (const View& v : read()) {
        if (v.id != id) continue;
        if (v.pid <= 0 || v.pid == qint64(::getpid())) return false;
        // The floating and full-screen flags come from the tree just read, so only the needed
        // steps are sent.
        if (!m_ipc.run(frameCommand(id, frame, v.floating, v.fullscreen))) return false;
        // Held weakly, so the pending call doesn't keep the subscription open after its last
        // holder is gone.
        std::weak_ptr<Watch> weak = m_watch;
        // Told from the event loop, after this call has returned, so a listener isn't entered from
        // within the caller's own move.
        QTimer::singleShot(0, [weak, id] {
            if (auto watch = weak.lock())
                watch->tell([id](const WindowEvents& e) {
                    if (e.moved) e.moved(id);
                });
        });
        return true;
    }
    return false;
}

bool SwayWindows::closeWindow(quint32 id)
{
    if (!window(id)) return false;
    // True means sway accepted the command, not that the window is gone; the "close" event tells
    // that.
    return m_ipc.run(QStringLiteral("[con_id=%1] kill").arg(id));
}

bool SwayWindows::activateWindow(quint32 id)
{
    if (!window(id)) return false;
    return m_ipc.run(QStringLiteral("[con_id=%1] focus").arg(id));
}

QRectF SwayWindows::workArea(const QRectF& monitor)
{
    QRectF best;
    double bestArea = 0;
    for (const QJsonValue& w : m_ipc.askJson(SwayIpc::getWorkspaces).toArray()) {
        const QJsonObject workspace = w.toObject();
        if (!workspace.value(QStringLiteral("visible")).toBool()) continue;
        // On a 1920 x 1080 monitor with a 30-pixel bar on top, the workspace at 0, 30 sized 1920 x
        // 1050 is the result. A workspace on the next output, from x 1920, shares no area and is
        // passed over.
        const QRectF shared = rectOf(workspace.value(QStringLiteral("rect"))) & monitor;
        if (shared.width() * shared.height() > bestArea) {
            bestArea = shared.width() * shared.height();
            best = shared;
        }
    }
    // Without an overlapping workspace, or without an answer from sway, the whole monitor counts
    // as usable.
    return bestArea > 0 ? best : monitor;
}

WindowManagerInfo SwayWindows::windowManager()
{
    const QJsonObject version = m_ipc.askJson(SwayIpc::getVersion).toObject();
    if (version.isEmpty()) return {};
    return {QStringLiteral("sway"), version.value(QStringLiteral("loaded_config_file_name")).toString(),
            true};
}

std::shared_ptr<void> SwayWindows::watchWindows(WindowEvents events)
{
    // A watch still held is shared, so further listeners open no further connection.
    std::shared_ptr<Watch> watch = m_watch.lock();
    if (!watch) {
        watch = std::make_shared<Watch>();
        // The subscription belongs to the Watch, so a strong pointer in its callback would form a
        // cycle and the connection would never close.
        std::weak_ptr<Watch> weak = watch;
        watch->subscription = m_ipc.listen("[\"window\"]", [weak](quint32 type, const QByteArray& payload) {
            if (type != SwayIpc::windowEvent) return;
            // A listener may drop the last handle while it is told something.
            if (auto held = weak.lock()) held->told(payload);
        });
        // m_watch is still unset here, so the next call tries to subscribe again.
        if (!watch->subscription) return {};
        m_watch = watch;
    }
    return watch->listeners.add(std::move(events), watch);
}
