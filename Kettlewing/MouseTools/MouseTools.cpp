/*
 * Connects pointer events and the compositor's state to the overlay windows. While a switch is on
 * it holds a watch: presses go to ring(), motion goes to moved(), which passes the place to the
 * crosshair window of each display. A toggle emits its signal last, so listeners can read the
 * settled state. Ownership differs by overlay: rings are kept for reuse, crosshair windows are
 * deleted by hand, and spotlights delete themselves when they close.
 */
#include "Kettlewing/MouseTools/MouseTools.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/MouseTools/MouseOverlays.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "Platform/Compositing.h"
#include "Platform/Platform.h"
#include "Platform/PointerEvents.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

MouseTools::MouseTools(PointerEvents& pointer, Compositing& compositing, HotKeyCenter& keys,
                       PointerPosition position, QObject* parent)
    : QObject(parent), m_pointer(pointer), m_compositing(compositing), m_keys(keys),
      m_position(std::move(position))
{
    if (!m_position) m_position = [] { return QPointF(QCursor::pos()); };
    m_compositorWatch = m_compositing.watch([this] {
        // Spotlights aren't told: each stays as it was made for its short life.
        const bool blended = m_compositing.active();
        for (const auto& r : m_rings)
            r->setBlended(blended);
        for (CrossWindow* w : std::as_const(m_cross))
            w->setBlended(blended);
    });
}

MouseTools::~MouseTools()
{
    // These windows have no parent, so nothing else would delete them.
    qDeleteAll(m_cross);
}

MouseTools& MouseTools::shared()
{
    static QPointer<MouseTools> tools;
    return SharedObjects::one(tools, [] {
        return new MouseTools(Platform::get<PointerEvents>(), Platform::get<Compositing>(),
                              HotKeyCenter::shared());
    });
}

void MouseTools::refuse(const QString& what, const QString& feature)
{
    // `what` has to be a verb phrase, as it follows "needs to" in the general sentence. That
    // sentence is used only when the session has no reason of its own.
    QString why = PermissionGate::sessionRefusal(what);
    if (why.isEmpty())
        why = QStringLiteral("%1 needs to %2, and this desktop doesn't let Kettlewing do that.")
                  .arg(feature, what);
    PermissionGate::refuse(ToolID::mouseTools, why);
}

void MouseTools::toggleHighlight()
{
    // The watch is taken before the flag flips, so a refusal leaves the state unchanged and emits
    // nothing.
    if (!m_highlighting) {
        // Buttons only: a watch never sees keys, and motion isn't asked for.
        m_clicks = m_pointer.watch(
            [this](const PointerEvent& e) {
                if (e.kind != PointerEvent::Kind::press) return;
                // Button 1 rings in the left colour and 3 in the right one; other buttons draw no
                // ring.
                if (e.button == 1 || e.button == 3) ring(e.position, e.button == 3);
            },
            false);
        // Nothing to watch (a Wayland session): said, and left off, rather than on and drawing nothing.
        if (!m_clicks) {
            refuse(QStringLiteral("see other apps\u2019 clicks"), QStringLiteral("Click highlighting"));
            return;
        }
    }
    m_highlighting = !m_highlighting;
    if (m_highlighting) {
        HUD::show(QStringLiteral("Click highlighting on"));
    } else {
        // Rings still showing are left to run out on their own timers.
        m_clicks.reset();
        HUD::show(QStringLiteral("Click highlighting off"));
    }
    emit highlightingChanged(m_highlighting);
}

void MouseTools::ring(QPointF at, bool right)
{
    ClickRing* ring = nullptr;
    // A hidden ring is free to use again, and a new one is made only when all are showing. Three
    // clicks within 600 ms make three rings; a click after they have gone takes the first of them.
    for (const auto& r : m_rings)
        if (!r->isVisible()) {
            ring = r.get();
            break;
        }
    if (!ring) {
        // A new ring needs the compositor's present state; later changes reach it through the
        // watch made in the constructor.
        m_rings.push_back(std::make_unique<ClickRing>(m_compositing.active()));
        ring = m_rings.back().get();
    }
    ring->showAt(at, right ? ClickRing::rightColor() : ClickRing::leftColor(), ScreenLook::reduceMotion());
}

QList<ClickRing*> MouseTools::ringsShown() const
{
    QList<ClickRing*> out;
    for (const auto& r : m_rings)
        if (r->isVisible()) out << r.get();
    return out;
}

void MouseTools::toggleCrosshairs()
{
    if (!m_crosshairs) {
        m_motion = m_pointer.watch(
            [this](const PointerEvent& e) {
                if (e.kind == PointerEvent::Kind::motion) moved(e.position);
            },
            true);
        // Lines that can't follow the pointer would stand still where it was.
        if (!m_motion) {
            refuse(QStringLiteral("follow the pointer over other apps"), QStringLiteral("Crosshairs"));
            return;
        }
    }
    m_crosshairs = !m_crosshairs;
    if (m_crosshairs) {
        const bool blended = m_compositing.active();
        // No motion has arrived yet, so the place is asked for once; otherwise the lines would
        // start where they last stood.
        m_at = m_position();
        for (QScreen* screen : QGuiApplication::screens()) {
            auto* w = new CrossWindow(screen->geometry(), blended);
            w->setPointer(m_at);
            // Without blending, setPointer() has already shown the window under the pointer, and
            // the others must stay hidden, since unshaped they would cover their displays.
            if (blended) w->show();
            m_cross << w;
        }
    } else {
        m_motion.reset();
        // qDeleteAll() leaves the pointers in the list. Without the clear(), a compositor change
        // would reach deleted windows.
        qDeleteAll(m_cross);
        m_cross.clear();
    }
    emit crosshairsChanged(m_crosshairs);
}

void MouseTools::moved(QPointF at)
{
    // Reports of an unchanged place are dropped, so m_crossMoves counts real moves only.
    if (at == m_at) return;
    m_at = at;
    ++m_crossMoves;
    for (CrossWindow* w : std::as_const(m_cross))
        w->setPointer(at);
}

void MouseTools::findPointer()
{
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    // Where the session shows the app the pointer only over its own windows (Wayland), the
    // place it knows is a stale one: said, rather than circled.
    const QString what = QStringLiteral("see where the pointer is over other apps");
    if (!PermissionGate::sessionAllows(ToolID::mouseTools, what)) return;
    const QPointF at = m_position();
    const bool blended = m_compositing.active();
    for (QScreen* screen : screens) {
        // Each display gets the same pointer position, and only the one that contains it draws the
        // circle.
        auto* w = new SpotlightWindow(screen->geometry(), at, blended, ScreenLook::reduceMotion());
        w->show();
        m_spotlights << w;
    }
    // Spotlights that closed since an earlier call have turned null in the list; clearing them
    // here keeps it from growing with each use.
    m_spotlights.removeAll(nullptr);
}

QList<SpotlightWindow*> MouseTools::spotlights() const
{
    QList<SpotlightWindow*> out;
    for (const auto& w : m_spotlights)
        if (w) out << w.data();
    return out;
}

void MouseTools::stopAll()
{
    // Going through the toggles releases the watches and tells the listeners; the checks keep a
    // tool that is off from being switched on.
    if (m_highlighting) toggleHighlight();
    if (m_crosshairs) toggleCrosshairs();
}

void MouseTools::applyKeys(const Caddow& caddow)
{
    // Dropping the keys first lets this be called again at any change, and leaves none behind when
    // the tool is off.
    m_keys.unregisterExtras(QStringLiteral("mouse"));
    if (!caddow.isOn(ToolID::mouseTools)) return;
    const auto& extras = DefaultShortcuts::extras();
    const auto take = [&](const QString& name, void (MouseTools::*action)()) {
        const auto it = extras.find(name);
        // A name without an entry in the table simply gets no key.
        if (it == extras.end()) return;
        m_keys.registerExtra(Shortcut{it->second.keyCode, DefaultShortcuts::held}, name,
                             [this, action] { (this->*action)(); });
    };
    take(QStringLiteral("mouseHighlight"), &MouseTools::toggleHighlight);
    take(QStringLiteral("mouseCross"), &MouseTools::toggleCrosshairs);
}
