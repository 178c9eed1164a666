/*
 * Puts windows into zones, by a drag with the modifier held or by a number key. A press picks the
 * window and starts watching motion, each step compares its frame with the starting one, shows the
 * overlay and notes a target, and the release schedules the snap and ends the drag. snap remembers
 * the frame a window had before, which the restore key or a drag out of the zone uses up. Pointer
 * and keys aren't watched before start. Delayed work and watchers hold a QPointer, as they may run
 * after the object is gone.
 */
#include "Kettlewing/Zones/Zones.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Zones/ZoneOverlay.h"
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Windows/ScreenSpace.h"
#include "KettlewingKit/Windows/WindowManagerDrag.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/PointerEvents.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
const QString layoutsKey = QStringLiteral("zones.layouts");
const QString byScreenKey = QStringLiteral("zones.byScreen");
const QString modifierKey = QStringLiteral("zones.modifier");
const QString numberKeysKey = QStringLiteral("zones.numberKeys");

// Key codes of 1 to 9, then 0.
constexpr quint32 numberKeyCodes[9] = {18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr quint32 zeroKeyCode = 29;
constexpr quint32 zoneModifiers = Shortcut::control | Shortcut::option | Shortcut::command;

// A window manager's settings file: a regular file (also through a link), never a device or a
// FIFO that would hold the read, at most a mebibyte.
QByteArray readSettingsFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A missing, unreadable or empty file all give an empty array; a longer one is cut off at
    // 1048576 bytes.
    return file.read(1 << 20);
}

// fluxbox's keys file: the one its init file names, else the one it makes in the user's folder,
// else the defaults it makes that one from.
QString fluxboxKeysFile()
{
    const QString home = QDir::homePath();
    QString named = home + QStringLiteral("/.fluxbox/keys");
    for (const QByteArray& raw : readSettingsFile(home + QStringLiteral("/.fluxbox/init")).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("session.keyFile:")) continue;
        // sizeof counts the closing zero of the literal, so one less is the length of the prefix.
        QString file = QString::fromUtf8(line.mid(int(sizeof "session.keyFile:") - 1)).trimmed();
        // Drops the tilde but keeps the slash: "~/keys" becomes the home folder and "/keys".
        if (file.startsWith(QLatin1String("~/"))) file = home + file.mid(1);
        // The loop goes on, so the last line naming a file wins.
        if (!file.isEmpty()) named = file;
    }
    for (const QString& file :
         {named, QStringLiteral("/etc/X11/fluxbox/keys"), QStringLiteral("/usr/share/fluxbox/keys")})
        if (QFileInfo(file).isFile()) return file;
    return {};
}

// KWin's kwinrc files as KDE reads them: the system's first, the user's last.
QList<QByteArray> kwinSettings()
{
    QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("kwinrc"));
    // locateAll lists the user's folder first, so the list is turned round.
    std::reverse(files.begin(), files.end());
    QList<QByteArray> out;
    for (const QString& file : files)
        out << readSettingsFile(file);
    return out;
}

// The way the top left corner went, both axes added: 3 across and 4 down give 7. The size doesn't
// count, so pulling the right or bottom edge isn't a move.
double moved(const QRectF& from, const QRectF& to)
{
    return std::abs(to.x() - from.x()) + std::abs(to.y() - from.y());
}

QJsonArray layoutsJson(const std::vector<ZoneLayout>& layouts)
{
    QJsonArray out;
    for (const auto& l : layouts)
        out.append(l.toJson());
    return out;
}
} // namespace

Zones& Zones::shared()
{
    static QPointer<Zones> zones;
    return SharedObjects::one(zones, [] { return new Zones(installedServices()); });
}

Zones::Services Zones::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.windows = Platform::shared<RunningApps>();
    s.pointer = Platform::shared<PointerEvents>();
    s.log = Platform::shared<SystemLog>();
    s.keys = &HotKeyCenter::shared();
    s.displays = [] {
        QList<ZoneDisplay> out;
        const QScreen* primary = QGuiApplication::primaryScreen();
        // First in the list, because displayAt falls back to the first entry. Without any screen
        // the primary is null and the list stays empty.
        if (primary) out << ZoneDisplay{primary->name(), QRectF(primary->geometry())};
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary) out << ZoneDisplay{screen->name(), QRectF(screen->geometry())};
        return out;
    };
    s.makeOverlay = [](const QRectF& area) -> std::unique_ptr<ZoneOverlayPanel> {
        return std::make_unique<ZoneOverlay>(area);
    };
    s.beep = [] { QApplication::beep(); };
    s.toast = [](const QString& title, const QString& detail) { HUD::show(title, detail); };
    s.later = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); };
    return s;
}

// A service left out gets a default here, so the other methods call it unchecked. `keys` and
// `makeOverlay` get none and are tested where they are used. load comes last, as it reads through
// the defaults service.
Zones::Zones(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    if (!m_services.defaults) m_services.defaults = Defaults::unavailable();
    if (!m_services.windows) m_services.windows = RunningApps::unavailable();
    if (!m_services.pointer) m_services.pointer = PointerEvents::unavailable();
    if (!m_services.log) m_services.log = SystemLog::unavailable();
    if (!m_services.displays) m_services.displays = [] { return QList<ZoneDisplay>(); };
    if (!m_services.beep) m_services.beep = [] {};
    if (!m_services.toast) m_services.toast = [](const QString&, const QString&) {};
    if (!m_services.later)
        m_services.later = [](int ms, std::function<void()> work) {
            QTimer::singleShot(ms, qApp, std::move(work));
        };
    load();
}

Zones::~Zones() = default;

// Layouts that were never stored and ones that can't be read both give the built-in list, but the
// unreadable value is also set aside for store to keep. Nothing is written here, so starting up
// alone leaves the stored value as it was.
void Zones::load()
{
    const QJsonValue layouts = m_services.defaults->value(layoutsKey);
    if (layouts.isUndefined()) {
        m_layouts = ZoneLayout::builtIn();
    } else {
        std::optional<std::vector<ZoneLayout>> read;
        if (layouts.isArray())
            read = ZoneLayout::listFromJson(QJsonDocument(layouts.toArray()).toJson(QJsonDocument::Compact));
        if (read) {
            m_layouts = std::move(*read);
        } else {
            m_layouts = ZoneLayout::builtIn();
            m_unreadableLayouts = layouts;
        }
    }

    m_byScreen.clear();
    const QJsonValue byScreen = m_services.defaults->value(byScreenKey);
    if (byScreen.isObject()) {
        const QJsonObject o = byScreen.toObject();
        // All or nothing: one entry that isn't text discards the whole map, and each display then
        // uses the first layout.
        bool ok = true;
        QMap<QString, QString> read;
        for (auto it = o.begin(); it != o.end() && ok; ++it) {
            ok = it.value().isString();
            read.insert(it.key(), it.value().toString());
        }
        if (ok) m_byScreen = read;
    }

    m_modifier = m_services.defaults->text(modifierKey).value_or(QStringLiteral("shift"));
    m_numberKeys = m_services.defaults->boolValue(numberKeysKey).value_or(true);
}

void Zones::store(const QString& key, const QJsonValue& value)
{
    if (key == layoutsKey && m_unreadableLayouts) {
        // What couldn't be read may still be the user's work: keep it beside the new value.
        m_services.defaults->setValue(key + QStringLiteral(".unreadable"), *m_unreadableLayouts);
        m_services.log->write(
            QStringLiteral("The stored zone layouts could not be read; kept as %1.unreadable").arg(key));
        // Makes the copy happen once; later saves go straight to the key.
        m_unreadableLayouts.reset();
    }
    m_services.defaults->setValue(key, value);
}

// Stores before it signals, so a listener finds the new list both here and in the defaults.
void Zones::setLayouts(std::vector<ZoneLayout> layouts)
{
    m_layouts = std::move(layouts);
    store(layoutsKey, layoutsJson(m_layouts));
    Q_EMIT layoutsChanged();
}

void Zones::setByScreen(QMap<QString, QString> byScreen)
{
    m_byScreen = std::move(byScreen);
    QJsonObject o;
    for (auto it = m_byScreen.begin(); it != m_byScreen.end(); ++it)
        o.insert(it.key(), it.value());
    store(byScreenKey, o);
    Q_EMIT byScreenChanged();
}

void Zones::setModifier(const QString& modifier)
{
    m_modifier = modifier;
    m_services.defaults->setText(modifierKey, modifier);
    Q_EMIT modifierChanged();
}

void Zones::setNumberKeys(bool on)
{
    m_numberKeys = on;
    m_services.defaults->setBool(numberKeysKey, on);
    // Reads m_numberKeys, so the field has to be set before. While the tool is stopped this
    // registers nothing.
    applyKeys();
    Q_EMIT numberKeysChanged();
}

void Zones::start()
{
    // A second start does nothing while the click watch, or what takes its place below, is held.
    if (m_clicks) return;
    QPointer<Zones> self(this);
    m_clicks = m_services.pointer->watch(
        [self](const PointerEvent& e) {
            if (self && e.button == 1) self->clicked(int(e.kind), e.position);
        },
        false);
    if (!m_clicks) {
        // A desktop that can't be watched still gets the zone keys; `isStarted` says started.
        m_clicks = std::make_shared<int>(0);
    }
    // Both ask isStarted, so they have to follow the setting of m_clicks; before it, applyKeys
    // would register no keys.
    updateWatch();
    applyKeys();
}

void Zones::stop()
{
    // Goes first, because it is what makes updateWatch below see the tool as stopped. Window
    // events may still be watched afterwards, as long as remembered frames are left.
    m_clicks.reset();
    m_motion.reset();
    hideOverlay();
    if (m_services.keys) m_services.keys->unregisterExtras(QStringLiteral("zone"));
    updateWatch();
}

// Takes the old keys away and registers from scratch, so it can be called at any time without
// doubling them. The keys count from 1 but the zones from 0: key 1 sends 0 to moveFocused.
void Zones::applyKeys()
{
    if (!m_services.keys) return;
    m_services.keys->unregisterExtras(QStringLiteral("zone"));
    if (!m_numberKeys || !isStarted()) return;
    for (int n = 0; n < 9; ++n)
        m_services.keys->registerExtra(Shortcut{numberKeyCodes[n], zoneModifiers},
                                       QStringLiteral("zone%1").arg(n), [self = QPointer<Zones>(this), n] {
                                           if (self) self->moveFocused(n);
                                       });
    m_services.keys->registerExtra(Shortcut{zeroKeyCode, zoneModifiers}, QStringLiteral("zoneRestore"),
                                   [self = QPointer<Zones>(this)] {
                                       if (self) self->restoreFocused();
                                   });
}

// Uses the layout chosen for the display, else the first one. A chosen name that is no longer in
// the list also leads to the first, and an empty list to the built-in ones, so callers have no
// missing layout to handle. Of two layouts with the same name the earlier is taken.
ZoneLayout Zones::layout(const QString& displayName) const
{
    QString wanted;
    if (auto it = m_byScreen.find(displayName); it != m_byScreen.end())
        wanted = it.value();
    else if (!m_layouts.empty())
        wanted = m_layouts.front().name;
    else
        wanted = QStringLiteral("Halves");
    for (const auto& l : m_layouts)
        if (l.name == wanted) return l;
    if (!m_layouts.empty()) return m_layouts.front();
    return ZoneLayout::builtIn().front();
}

QList<ZoneDisplay> Zones::displays() const
{
    return m_services.displays();
}

// Where no valid work area is known the whole display serves, so the zones still have a rectangle
// to fill.
QRectF Zones::area(const ZoneDisplay& display) const
{
    const QRectF a = m_services.windows->workArea(display.geometry);
    return a.isValid() ? a : display.geometry;
}

// The negative insets make each area larger, so a pointer over a panel at its edge still belongs
// to that display. Where areas overlap the earlier display wins, and a point near none goes to the
// first. Empty is returned just when there are no displays.
std::optional<ZoneDisplay> Zones::displayAt(QPointF point) const
{
    const QList<ZoneDisplay> all = displays();
    for (const auto& d : all)
        if (ScreenSpace::contains(ScreenSpace::inset(area(d), -1, -40), point)) return d;
    if (all.isEmpty()) return std::nullopt;
    return all.front();
}

// Anything but the three names counts as shift, so an unknown stored value still leaves a key that
// works.
bool Zones::held(const PointerState& state) const
{
    if (m_modifier == QLatin1String("option")) return state.alt;
    if (m_modifier == QLatin1String("control")) return state.control;
    if (m_modifier == QLatin1String("command")) return state.super;
    return state.shift;
}

QString Zones::keyName(const QString& modifier)
{
    return WindowManagerDrag::keyName(modifier);
}

// Picks the settings file and the parser that fit the running window manager and has
// WindowManagerDrag word the advice for the chosen modifier. An empty string means there is
// nothing to tell; a manager not handled here and a fluxbox without a keys file give that too.
QString Zones::dragKeyNote() const
{
    const WindowManagerInfo manager = m_services.windows->windowManager();
    const QString& name = manager.name;
    if (name.contains(QLatin1String("openbox"), Qt::CaseInsensitive)) {
        const auto keys = WindowManagerDrag::openboxMoveKeys(readSettingsFile(manager.configFile));
        return keys ? WindowManagerDrag::advice(name, *keys, m_modifier) : QString();
    }
    if (name.compare(QLatin1String("Fluxbox"), Qt::CaseInsensitive) == 0) {
        const QString keys = fluxboxKeysFile();
        if (keys.isEmpty()) return {};
        return WindowManagerDrag::advice(name, WindowManagerDrag::fluxboxMoveKeys(readSettingsFile(keys)),
                                         m_modifier);
    }
    if (name.compare(QLatin1String("KWin"), Qt::CaseInsensitive) == 0) {
        const auto drag = WindowManagerDrag::kwinDragKeys(kwinSettings());
        return WindowManagerDrag::advice(name, drag.moving, m_modifier, drag.tiling);
    }
    return {};
}

QString Zones::floatingNote() const
{
    if (m_services.windows->windowManager().name != QLatin1String("sway")) return {};
    return QStringLiteral("On sway, a tiled window is made floating before it moves into a zone.");
}

// Remembers in the defaults which pairs of manager and key were told, as "manager|key", so a pair
// is told once even across launches. Another modifier or another manager makes a new pair and is
// told again.
void Zones::tellDragKey(const std::function<void(const QString& title, const QString& detail)>& tell)
{
    const QString manager = m_services.windows->windowManager().name;
    if (manager.isEmpty() || !tell) return;
    const QString key = QString::fromLatin1(dragKeyToldKey);
    const QStringList told = m_services.defaults->textList(key).value_or(QStringList());
    // A working copy; comparing it with `told` at the end avoids writing when no entry came or
    // went.
    QStringList now = told;
    const QString note = dragKeyNote();
    const QString entry = manager + u'|' + keyName(m_modifier);
    if (note.isEmpty()) {
        // Working here now: losing it later is told again.
        now.removeIf([&](const QString& e) { return e.startsWith(manager + u'|'); });
    } else if (!now.contains(entry)) {
        now << entry;
        tell(QStringLiteral("Dragging with %1 won't snap windows here").arg(keyName(m_modifier)),
             note + QStringLiteral(" The key is chosen in Zones' settings."));
    }
    if (now != told) m_services.defaults->setTextList(key, now);
}

void Zones::beep()
{
    m_services.beep();
}

// `zone` counts from 0 in the layout of the display under the window's centre, wherever the
// pointer is. Whatever is missing ends in a beep: in a layout of three zones, key 4 arrives as 3
// and is out of range.
void Zones::moveFocused(int zone)
{
    const auto window = m_services.windows->focusedWindow();
    if (!window || !window->frame.isValid()) return beep();
    const auto display = displayAt(window->frame.center());
    if (!display) return beep();
    const std::vector<QRectF> zones = layout(display->name).zones(area(*display));
    if (zone < 0 || zone >= int(zones.size())) return beep();
    snap(window->id, zones[size_t(zone)]);
}

void Zones::restoreFocused()
{
    const auto window = m_services.windows->focusedWindow();
    if (!window) return beep();
    auto it = std::find_if(m_originals.begin(), m_originals.end(),
                           [&](const Original& o) { return o.window == window->id; });
    if (it == m_originals.end()) return beep();
    // Copied before the erase, which makes the iterator unusable. A frame is used once, so a
    // second restore beeps.
    const QRectF frame = it->frame;
    m_originals.erase(it);
    m_services.windows->setWindowFrame(window->id, frame);
    // If that was the last remembered frame and the tool is stopped, the window watch ends here.
    updateWatch();
}

bool Zones::hasOriginal(quint32 window) const
{
    return std::any_of(m_originals.begin(), m_originals.end(),
                       [&](const Original& o) { return o.window == window; });
}

// Remembers the frame at the first snap alone: a window sent from zone to zone still goes back to
// where it stood before the first of them. The frame has to be read before the window is asked to
// move.
void Zones::snap(quint32 window, const QRectF& rect)
{
    const auto w = m_services.windows->window(window);
    if (!hasOriginal(window) && w) {
        m_originals.push_back({window, w->frame});
        // New entries go to the end, so the one dropped is the oldest; its window can't be
        // restored any more.
        if (int(m_originals.size()) > maxOriginals) m_originals.erase(m_originals.begin());
    }
    const bool asked = m_services.windows->setWindowFrame(window, rect);
    updateWatch();
    // A request that was accepted may still have no effect, so the result is looked at afterwards.
    if (asked && w) checkPlaced(window, w->frame, rect, 0);
}

// Looks again after each placeCheckMs until the window has left its old frame or placeWaitMs is
// up. `waitedMs` adds up the delays asked for, not measured time. Only a window still exactly at
// `before` is reported as not moved.
void Zones::checkPlaced(quint32 window, QRectF before, QRectF rect, int waitedMs)
{
    const auto now = m_services.windows->window(window);
    // Gone, or in its zone; a manager that moved it elsewhere has made room for it its own way.
    if (!now || ScreenSpace::reached(now->frame, rect) || now->frame != before) return;
    if (waitedMs >= placeWaitMs) return tellPlacedByManager();
    QPointer<Zones> self(this);
    m_services.later(placeCheckMs, [self, window, before, rect, waitedMs] {
        if (self) self->checkPlaced(window, before, rect, waitedMs + placeCheckMs);
    });
}

QString Zones::placedByManager(const QString& managerName)
{
    return (managerName.isEmpty() ? QStringLiteral("The window manager") : managerName) +
           QStringLiteral(" places this window itself.");
}

void Zones::tellPlacedByManager()
{
    m_services.toast(QStringLiteral("Couldn't move that window"),
                     placedByManager(m_services.windows->windowManager().name));
}

// Starts, drops or leaves the one watch as needed, so it can be called after any change to
// m_originals or to the started state.
void Zones::updateWatch()
{
    // Window events are wanted while started (a drag follows its window's moves) and while a
    // remembered frame waits for its window: X ids are reused once a window goes.
    const bool want = isStarted() || !m_originals.empty();
    if (!want) {
        m_windowWatch.reset();
        return;
    }
    if (m_windowWatch) return;
    QPointer<Zones> self(this);
    WindowEvents events;
    events.closed = [self](quint32 window) {
        if (self) self->windowGone(window);
    };
    events.moved = [self](quint32 window) {
        // The window's frame may change after the pointer event that caused it, so its own moves
        // drive the drag as well. Other windows' moves are ignored.
        if (self && self->m_dragged && *self->m_dragged == window) self->dragStep();
    };
    m_windowWatch = m_services.windows->watchWindows(std::move(events));
}

void Zones::windowGone(quint32 window)
{
    const auto before = m_originals.size();
    // A later window could get the same id and would otherwise be given this one's frame.
    std::erase_if(m_originals, [&](const Original& o) { return o.window == window; });
    if (m_dragged && *m_dragged == window) endDrag();
    if (m_originals.size() != before && !isStarted()) updateWatch();
}

void Zones::clicked(int kind, QPointF position)
{
    switch (PointerEvent::Kind(kind)) {
    case PointerEvent::Kind::press: {
        // An overlay or target may be left from a drag whose release never arrived.
        hideOverlay();
        m_target.reset();
        const auto window = m_services.windows->windowAt(position);
        m_dragged = window ? std::optional<quint32>(window->id) : std::nullopt;
        // A window without a valid frame is still followed, but with no start to measure from
        // dragStep shows no zones for it.
        m_startFrame =
            window && window->frame.isValid() ? std::optional<QRectF>(window->frame) : std::nullopt;
        m_pressPoint = position;
        m_toldPlaced = false;
        m_managerPlaces.reset();
        if (m_dragged) {
            // Motion only while a button is down; nothing runs while the pointer is idle.
            QPointer<Zones> self(this);
            m_motion = m_services.pointer->watch(
                [self](const PointerEvent& e) {
                    if (self && e.kind == PointerEvent::Kind::motion) self->dragStep();
                },
                true);
        }
        break;
    }
    case PointerEvent::Kind::release:
        released();
        break;
    case PointerEvent::Kind::motion:
        dragStep();
        break;
    }
}

// Called for pointer motion and for the window's own moves, and reads pointer and frame anew each
// time. No zones show until the frame has moved more than dragThreshold, so selecting text in a
// window with the key held brings up nothing.
void Zones::dragStep()
{
    if (!m_dragged) return;
    const PointerState pointer = m_services.windows->pointer();
    const bool keyHeld = held(pointer);
    const auto current = m_services.windows->window(*m_dragged);

    if (!keyHeld && hasOriginal(*m_dragged)) {
        if (m_startFrame && current && moved(*m_startFrame, current->frame) > dragThreshold) {
            // Dragged out of its zone: its own size comes back where the user lets go.
            m_leftZone = true;
            return;
        }
    }

    // The distance matters just until the overlay is up; after that a window brought back near its
    // start keeps its zones.
    if (!m_overlay) {
        if (!keyHeld || !m_startFrame || !current) return;
        if (moved(*m_startFrame, current->frame) <= dragThreshold) {
            // A manager that lays windows out itself doesn't move them with the drag: said once
            // per drag, instead of no zones at all.
            if (!m_toldPlaced &&
                moved(QRectF(m_pressPoint, QSizeF()), QRectF(pointer.position, QSizeF())) > dragThreshold) {
                // Asked at most once per drag, as steps come often; the next press and endDrag
                // clear the answer.
                if (!m_managerPlaces) m_managerPlaces = m_services.windows->windowManager().placesWindows;
                if (*m_managerPlaces) {
                    m_toldPlaced = true;
                    tellPlacedByManager();
                }
            }
            return;
        }
    }
    if (!keyHeld) {
        // The target may stay set, but released ignores it without an overlay. Holding the key
        // again brings the zones back at the next step.
        hideOverlay();
        return;
    }
    const auto display = displayAt(pointer.position);
    if (!display) return;
    const ZoneLayout l = layout(display->name);
    const auto zone = l.zone(pointer.position, area(*display));
    showOverlay(*display, l, zone);
    if (zone)
        m_target = std::pair{*display, *zone};
    else
        m_target.reset();
}

// The two outcomes exclude each other: with the overlay up and a target noted the window snaps,
// otherwise one dragged out of its zone gets its size back. The delayed work takes copies, because
// endDrag clears the drag's state before it runs.
void Zones::released()
{
    if (m_dragged && m_leftZone && !(m_target && m_overlay)) {
        const quint32 window = *m_dragged;
        QPointer<Zones> self(this);
        m_services.later(snapDelayMs, [self, window] {
            if (self) self->giveSizeBack(window);
        });
    }
    if (m_dragged && m_target && m_overlay) {
        const ZoneDisplay display = m_target->first;
        // Uses the display noted with the target, not the pointer's place now, so the window lands
        // in the zone last highlighted. The layouts may have changed since that step, which is why
        // the index is checked again.
        const std::vector<QRectF> zones = layout(display.name).zones(area(display));
        const int n = m_target->second;
        if (n >= 0 && n < int(zones.size())) {
            const quint32 window = *m_dragged;
            const QRectF rect = zones[size_t(n)];
            QPointer<Zones> self(this);
            // After the window manager has ended its own move.
            m_services.later(snapDelayMs, [self, window, rect] {
                if (self) self->snap(window, rect);
            });
        }
    }
    endDrag();
}

// Gives back the size but not the place: a window once 800 by 600, dropped at 300, 200, stays
// there and is 800 by 600 again.
void Zones::giveSizeBack(quint32 window)
{
    auto original = std::find_if(m_originals.begin(), m_originals.end(),
                                 [&](const Original& o) { return o.window == window; });
    const auto current = m_services.windows->window(window);
    // This runs after a delay, in which the restore key may have used the frame or the window may
    // have closed.
    if (original == m_originals.end() || !current) return;
    // Kept until the move ended: until then the restore key could still use it.
    const QSizeF size = original->frame.size();
    m_originals.erase(original);
    m_services.windows->setWindowFrame(window, QRectF(current->frame.topLeft(), size));
    updateWatch();
}

// Ends the drag for a release as well as for a window that closed midway. Dropping m_motion stops
// the motion events, leaving the click watch.
void Zones::endDrag()
{
    m_leftZone = false;
    m_toldPlaced = false;
    m_managerPlaces.reset();
    hideOverlay();
    m_dragged.reset();
    m_startFrame.reset();
    m_target.reset();
    m_motion.reset();
}

// Keeps one panel while the pointer stays on a display, as it was made for that display's area,
// and makes a new one when the display changes.
void Zones::showOverlay(const ZoneDisplay& display, const ZoneLayout& layout, std::optional<int> highlight)
{
    if (!m_overlay || m_overlayDisplay != display.name) {
        m_overlay.reset();
        if (!m_services.makeOverlay) return;
        m_overlay = m_services.makeOverlay(area(display));
        m_overlayDisplay = display.name;
        // Without a panel a target may still be noted, but released needs both, so no window snaps
        // to zones the user can't see.
        if (!m_overlay) return;
    }
    // The panel covers this area, so its zones are laid out from 0, 0; hit testing and snapping
    // use the area's place on the desktop instead.
    const QRectF a = area(display);
    m_overlay->show(layout.zones(QRectF(0, 0, a.width(), a.height())), highlight);
}

void Zones::hideOverlay()
{
    m_overlay.reset();
    m_overlayDisplay.clear();
}

std::optional<QString> Zones::overlayDisplay() const
{
    if (!m_overlay) return std::nullopt;
    return m_overlayDisplay;
}

// Can still name a zone while no overlay shows, since letting go of the key hides the zones but
// keeps m_target.
std::optional<int> Zones::target() const
{
    if (!m_target) return std::nullopt;
    return m_target->second;
}
