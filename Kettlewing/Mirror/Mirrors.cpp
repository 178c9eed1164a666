/*
 * Keeps the list of open mirrors and supplies the windows that can be mirrored. pick() opens the
 * chooser, which calls candidates() and look() for its grid and ends in mirror(). Each panel
 * reports back through closed(), and openChanged() is emitted when the list grows or shrinks.
 */
#include "Kettlewing/Mirror/Mirrors.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Mirror/MirrorPicker.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

Mirrors::Mirrors(WindowCapture& capture, RunningApps& windows, QObject* parent)
    : QObject(parent), m_capture(capture), m_windows(windows)
{
}

Mirrors::~Mirrors()
{
    // Panels close with their stream; none may call back into a list that is going.
    const auto open = m_open;
    // Each panel's destructor still calls closed(), which now finds nothing to remove and emits
    // nothing.
    m_open.clear();
    qDeleteAll(open);
}

Mirrors& Mirrors::shared()
{
    static QPointer<Mirrors> mirrors;
    return SharedObjects::one(
        mirrors, [] { return new Mirrors(Platform::get<WindowCapture>(), Platform::get<RunningApps>()); });
}

void Mirrors::pick()
{
    if (!PermissionGate::require(Permission::screenRecording, ToolID::windowMirror)) return;
    ToolWindows::show(
        QStringLiteral("Window Mirror"), QSize(760, 520),
        [this](const ToolWindows::Close& close) { return new MirrorPicker(*this, close); },
        ToolWindows::Kind::dialog);
}

MirrorWindow* Mirrors::mirror(const MirrorSource& source, const QRectF& crop)
{
    auto* w = new MirrorWindow(*this, source, crop);
    // Listed before it starts; a panel that fails to start stays listed, showing the problem,
    // until it is closed. It deletes itself on closing, so the returned pointer is only borrowed.
    m_open << w;
    emit openChanged();
    w->start();
    return w;
}

void Mirrors::closed(MirrorWindow* mirror)
{
    // By identity: two mirrors of one window share a title.
    if (m_open.removeAll(mirror) > 0) emit openChanged();
}

void Mirrors::closeAll()
{
    // A copy, because close() leads straight to closed(), which takes the panel out of m_open
    // during the loop.
    const auto open = m_open;
    for (MirrorWindow* w : open)
        w->close();
}

QList<MirrorChoice::Window> Mirrors::candidates() const
{
    QHash<QString, QString> names;
    for (const RunningApp& app : m_windows.runningApps())
        names.insert(app.id, app.name);
    QList<MirrorChoice::Window> all;
    const qint64 own = QCoreApplication::applicationPid();
    for (const DesktopWindow& w : m_windows.windows()) {
        MirrorChoice::Window c{w.id, w.frame, w.layer, w.pid, {}, {}};
        // Our own windows and the ones cut anyway need no second question.
        if (w.pid != own && w.layer == 0 && w.frame.width() > 120 && w.frame.height() > 80) {
            if (const auto full = m_windows.window(w.id)) {
                // An application missing from the running ones is named by its ID.
                c.appName = names.value(full->appID, full->appID);
                c.title = full->title;
            }
        }
        all << c;
    }
    return MirrorChoice::offered(all, own);
}

// Runs on a pool thread, so it is static and touches no member. A size that can't be had stays
// empty, and callers use the frame's instead.
MirrorSource Mirrors::look(WindowCapture& capture, const MirrorChoice::Window& window, int width)
{
    MirrorSource s{window, {}, {}};
    if (const auto size = capture.size(window.id)) s.size = QSizeF(*size);
    s.thumbnail = capture.still(window.id, width);
    return s;
}

QString Mirrors::countText(int open)
{
    return QStringLiteral("%1 mirror%2 open; Settings has their opacity and click-through.")
        .arg(open)
        .arg(open == 1 ? QString() : QStringLiteral("s"));
}
