/*
 * Turns a key press, a panel row or the tool's main action into an overlay or a break. Zooming and
 * drawing go through Overlay::begin, which calls back for the view to put over a display's still;
 * a break goes to BreakScreens. The two settings are read from Defaults once, at construction, and
 * from then on live in the members, with the setters announcing a new value and writing it back.
 */
#include "Kettlewing/Present/PresentTools.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/ZoomDrawView.h"
#include "Kettlewing/Screen/Overlay.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "KettlewingKit/Present/Drawing.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"

namespace {
// Each name serves twice: it finds the key in DefaultShortcuts::extras() and is the name the key
// is registered under.
const QString drawKey = QStringLiteral("presentDraw");
const QString breakKey = QStringLiteral("presentBreak");

double stored(const char* key, double fallback)
{
    return Platform::get<Defaults>().number(QString::fromLatin1(key)).value_or(fallback);
}

Shortcut extraShortcut(const QString& name)
{
    return Shortcut{DefaultShortcuts::extras().at(name).keyCode, DefaultShortcuts::held};
}
} // namespace

PresentTools::PresentTools(HotKeyCenter& hotKeys, QObject* parent)
    : QObject(parent), m_hotKeys(hotKeys),
      m_breakMinutes(PresentLimits::breakMinutes(stored(breakMinutesKey, 10))),
      // Taken as stored: one or below starts frozen, and the view's rectangle never goes beyond the still.
      m_startZoom(stored(startZoomKey, 2))
{
}

PresentTools& PresentTools::shared()
{
    static QPointer<PresentTools> tools;
    return SharedObjects::one(tools, [] { return new PresentTools(HotKeyCenter::shared()); });
}

void PresentTools::setBreakMinutes(double minutes)
{
    // The clamped value is the one announced and saved: 300 becomes 240 for the listeners and the
    // preferences alike.
    m_breakMinutes = PresentLimits::breakMinutes(minutes);
    emit breakMinutesChanged(m_breakMinutes);
    Platform::get<Defaults>().setNumber(QString::fromLatin1(breakMinutesKey), m_breakMinutes);
}

void PresentTools::setStartZoom(double zoom)
{
    m_startZoom = zoom;
    emit startZoomChanged(m_startZoom);
    Platform::get<Defaults>().setNumber(QString::fromLatin1(startZoomKey), m_startZoom);
}

QWidget* PresentTools::zoomView(const Shot& shot, Overlay& overlay, double startZoom)
{
    // A start zoom of 1 gives the same frozen view as drawView; 2 gives one that follows the
    // pointer until a press or a colour key freezes it.
    return new ZoomDrawView(shot, &overlay, startZoom, startZoom <= 1);
}

QWidget* PresentTools::drawView(const Shot& shot, Overlay& overlay)
{
    return new ZoomDrawView(shot, &overlay, 1, true);
}

void PresentTools::zoom()
{
    // Read as each view is built, so a change made while the stills are taken still counts.
    Overlay::begin(ToolID::zoomDraw, Qt::ArrowCursor, [this](const Shot& shot, Overlay& overlay) {
        return zoomView(shot, overlay, m_startZoom);
    });
}

void PresentTools::draw()
{
    Overlay::begin(ToolID::zoomDraw, Qt::CrossCursor, &PresentTools::drawView);
}

void PresentTools::startBreak()
{
    // Pressed during a break, the key replaces it with a new one of full length.
    BreakScreens::shared().start(m_breakMinutes);
}

void PresentTools::applyKeys(const std::set<ToolID>& enabled)
{
    // Dropped before any key is taken, so a draw key held since an earlier call goes once Stage is
    // in the set, and both keys go once zoom and draw is not.
    m_hotKeys.unregisterExtras(QStringLiteral("present"));
    if (!enabled.count(ToolID::zoomDraw)) return;
    // A refusal leaves the key unregistered; the key card shows the keys either way.
    if (!enabled.count(ToolID::stage))
        m_hotKeys.registerExtra(extraShortcut(drawKey), drawKey, [this] { draw(); });
    m_hotKeys.registerExtra(extraShortcut(breakKey), breakKey, [this] { startBreak(); });
}

void PresentTools::stop()
{
    if (Overlay* overlay = Overlay::current()) overlay->end();
    BreakScreens::shared().stop();
    m_hotKeys.unregisterExtras(QStringLiteral("present"));
}
