/*
 * Holds the presentation Stage's state and drives its windows. Settings pass through setters that
 * clamp and store them, and open() covers the monitors with overlays that redraw from one shared
 * board. The presenter's edits put an undo step on the history first, then change the board, emit
 * marksChanged and last tell StageEvents, so listeners hear of a board that is already up to date.
 * Open state, tool and drawing mode depend on one another: setDrawing, applyMouse and
 * updatePointerWatch bring the overlays' input, the keyboard focus and the laser's watch in line
 * after a change. A watch is a shared_ptr handle, and dropping the handle is how it is ended.
 */
#include "Kettlewing/Stage/StageController.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StageSpace.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Stage/StampSet.h"
#include "Platform/Compositing.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/PointerEvents.h"
#include "Platform/RunningApps.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// Seconds on a clock that never steps back, so trail ages survive a change of the system time.
// Only differences between two readings mean anything.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Any stored value read as a number, as a preference system that converts would: a number
// as it is, a numeric text by its value, anything else 0.
double anyNumber(const QJsonValue& v)
{
    if (v.isDouble()) return std::isfinite(v.toDouble()) ? v.toDouble() : 0;
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    return 0;
}
} // namespace

StageEvents& StageEvents::shared()
{
    static StageEvents events;
    return events;
}

void StageEvents::mark(const StageMark& m) const
{
    // Loops over a copy, so a callback may add or remove listeners without upsetting the loop; one
    // added now first hears the next mark. Empty functions are skipped because calling one throws.
    const auto listeners = onMark;
    for (const auto& f : listeners)
        if (f) f(m);
}

void StageEvents::board(const StageBoard& b) const
{
    const auto listeners = onBoard;
    for (const auto& f : listeners)
        if (f) f(b);
}

StageController::StageController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Null services are replaced before load(), which already reads the defaults, so later code
    // can dereference these four without a check. A null library stays null and is resolved in
    // library().
    if (!m_services.defaults) m_services.defaults = Defaults::unavailable();
    if (!m_services.apps) m_services.apps = RunningApps::unavailable();
    if (!m_services.pointer) m_services.pointer = PointerEvents::unavailable();
    if (!m_services.compositing) m_services.compositing = Compositing::unavailable();
    load();
}

StageController::~StageController()
{
    // The watches go first, so no callback reaches a controller that is half taken down; the
    // compositor's captures a bare `this`. The palette holds a reference to this object and is
    // deleted at once; if it is already gone, data() is null and the delete does nothing.
    m_pinWatch.reset();
    m_pointerWatch.reset();
    m_compositorWatch.reset();
    for (const auto& c : m_screenWatch)
        disconnect(c);
    dropOverlays();
    delete m_palette.data();
}

StageController& StageController::shared()
{
    static QPointer<StageController> stage;
    return SharedObjects::one(stage, [] {
        return new StageController({Platform::shared<Defaults>(), Platform::shared<RunningApps>(),
                                    Platform::shared<PointerEvents>(), nullptr,
                                    Platform::shared<Compositing>()});
    });
}

StagePalette* StageController::palette() const
{
    return m_palette.data();
}

StampLibrary& StageController::library() const
{
    return m_services.library ? *m_services.library : StampLibrary::shared();
}

// Settings

void StageController::load()
{
    // Stored values go through the public setters, so they are clamped like any other. The setters
    // call save(), which does nothing until m_loaded is set at the end; otherwise the first setter
    // would write defaults over keys not read yet.
    Defaults& d = *m_services.defaults;
    const QJsonValue palette = d.value(paletteKey);
    setLayout(PaletteLayout::normalized(PaletteLayout::fromJson(palette)));
    if (auto style = PointerStyle::fromJson(d.value(pointerKey))) setPointer(*style);
    if (auto text = d.text(colorKey))
        if (auto hex = StageColor::normalized(*text)) setColor(StageColor(*hex));
    // Asks for the key first: a missing value would be read as 0 and clamped, instead of leaving
    // the default width of 4.
    if (d.contains(widthKey)) setWidth(anyNumber(d.value(widthKey)));
    if (auto id = d.text(stampKey)) setStampID(*id);
    if (d.contains(stampSizeKey)) setStampSize(anyNumber(d.value(stampSizeKey)));
    if (auto raw = d.text(toolKey))
        if (auto tool = StageTools::fromRaw(*raw)) setTool(*tool);
    m_loaded = true;
}

void StageController::save()
{
    // Writes all seven settings whichever one changed. The stamp angle and pin are not among them,
    // so they last only as long as this object.
    if (!m_loaded) return;
    Defaults& d = *m_services.defaults;
    d.setValue(paletteKey, m_layout.toJson());
    d.setValue(pointerKey, m_pointer.toJson());
    d.setText(colorKey, m_color.hex);
    d.setNumber(widthKey, m_width);
    d.setText(stampKey, m_stampID);
    d.setNumber(stampSizeKey, m_stampSize);
    d.setText(toolKey, StageTools::rawValue(m_tool));
}

void StageController::setTool(StageTool tool)
{
    // The new tool has to be in m_tool before applyMouse, which ends drawing for the pointer, and
    // updatePointerWatch, which starts or ends the laser. Nothing here turns drawing on; pick()
    // does that.
    if (tool == m_tool) return;
    m_tool = tool;
    emit toolChanged();
    applyMouse();
    updatePointerWatch();
    save();
}

void StageController::setColor(const StageColor& color)
{
    const bool changed = color != m_color;
    m_color = color;
    if (changed) emit colorChanged();
    save();
}

void StageController::setWidth(double width)
{
    // Checked before the clamp because std::clamp hands NaN straight through. Infinity also ends
    // at the minimum, not the maximum.
    if (!std::isfinite(width)) width = StageLimits::minWidth;
    width = std::clamp(width, StageLimits::minWidth, StageLimits::maxWidth);
    const bool changed = width != m_width;
    m_width = width;
    if (changed) emit widthChanged();
    save();
}

void StageController::setStampID(const QString& id)
{
    const bool changed = id != m_stampID;
    m_stampID = id;
    if (changed) emit stampChanged();
    save();
}

void StageController::setStampSize(double size)
{
    if (!std::isfinite(size)) size = StampSet::minSize;
    size = std::clamp(size, StampSet::minSize, StampSet::maxSize);
    const bool changed = size != m_stampSize;
    m_stampSize = size;
    if (changed) emit stampChanged();
    save();
}

void StageController::setStampAngle(double angle)
{
    if (!std::isfinite(angle)) angle = 0;
    // Clamped, not wrapped: 270 becomes 180.
    angle = std::clamp(angle, -180.0, 180.0);
    if (angle == m_stampAngle) return;
    m_stampAngle = angle;
    emit stampChanged();
}

void StageController::setPin(bool pin)
{
    if (pin == m_pin) return;
    m_pin = pin;
    emit pinChanged();
}

void StageController::setLayout(const PaletteLayout& layout)
{
    // Takes the layout as given; load() normalizes what it read before calling. The palette is
    // refitted even for an equal layout, and is still null while loading.
    const bool changed = layout != m_layout;
    m_layout = layout;
    if (changed) emit layoutChanged();
    save();
    if (m_palette) m_palette->refit();
}

void StageController::setPointer(const PointerStyle& style)
{
    const bool changed = style != m_pointer;
    m_pointer = style;
    if (changed) emit pointerChanged();
    save();
}

void StageController::setCurrent(const std::optional<StageMark>& mark)
{
    if (mark == m_current) return;
    m_current = mark;
    emit currentChanged();
}

StageColor StageController::pickedColor(const QColor& color)
{
    QColor rgb = color.isValid() ? color.toRgb() : QColor();
    if (!rgb.isValid()) rgb = QColor(0xE5, 0x48, 0x4D);
    // Rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128, written "80". The clamp matters
    // for extended colours, whose components may lie outside 0 to 1, and the zero padding below
    // keeps 5 as "05" so the text has six digits.
    auto byte = [](double c) {
        if (!std::isfinite(c)) return 0;
        return int(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    };
    const QString text = QStringLiteral("#%1%2%3")
                             .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
                             .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
                             .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'))
                             .toUpper();
    const auto hex = StageColor::normalized(text);
    return hex ? StageColor(*hex) : StageColor();
}

// Opening and drawing

void StageController::open()
{
    if (m_open) return;
    // Set before anything else because setDrawing and updatePointerWatch both refuse while closed.
    // Slots on openChanged run before the overlays and palette exist.
    m_open = true;
    emit openChanged();
    // A compositor that starts or stops while the Stage is open changes how its overlays are made.
    m_compositorWatch = m_services.compositing->watch([this] { compositorChanged(); });
    buildOverlays();
    m_palette = new StagePalette(*this);
    m_palette->showPalette();
    // Comes after buildOverlays, since takeFocus needs an overlay to give the keys to.
    setDrawing(StageTools::takesClicks(m_tool));
    // Deferred to the event loop, so the overlays are not torn down inside Qt's own screen signal.
    // With `this` as the receiver, the call is dropped if the controller dies first.
    auto rebuild = [this] { QTimer::singleShot(0, this, &StageController::screensChanged); };
    m_screenWatch << connect(qGuiApp, &QGuiApplication::screenAdded, this, rebuild);
    m_screenWatch << connect(qGuiApp, &QGuiApplication::screenRemoved, this, rebuild);
    for (QScreen* s : QGuiApplication::screens())
        m_screenWatch << connect(s, &QScreen::geometryChanged, this, rebuild);
    updatePointerWatch();
}

void StageController::close()
{
    if (!m_open) return;
    // The guest room closes with the Stage once it exists.
    m_open = false;
    // Drawing is switched off by hand rather than through setDrawing, so that drawingChanged goes
    // out only after the board, history and windows are cleared.
    const bool wasDrawing = m_drawing;
    m_drawing = false;
    for (const auto& c : m_screenWatch)
        disconnect(c);
    m_screenWatch.clear();
    m_compositorWatch.reset();
    dropOverlays();
    if (m_palette) {
        m_palette->hide();
        // Deleted later, so a close() that began in one of the palette's own handlers returns into
        // a living object. The pointer is nulled at once to keep later calls off the hidden
        // window.
        m_palette->deleteLater();
    }
    m_palette = nullptr;
    stopPinWatch();
    // Read before the board is replaced; a Stage closed without marks sends listeners no board.
    const bool hadMarks = !m_board.isEmpty();
    m_board = {};
    m_history.clear();
    m_withdrawn.clear();
    m_windowOrigins.clear();
    m_current.reset();
    m_trail = {};
    updatePointerWatch();
    emit openChanged();
    if (wasDrawing) emit drawingChanged();
    emit marksChanged();
    // Listeners (a recording tape) must not keep marks that are gone.
    if (hadMarks) StageEvents::shared().board(m_board);
    giveFocusBack();
}

void StageController::setDrawing(bool on)
{
    // A request to draw is turned down while closed or with a tool that takes no clicks; it then
    // counts as off, and focus goes back.
    const bool now = on && m_open && StageTools::takesClicks(m_tool);
    const bool changed = now != m_drawing;
    m_drawing = now;
    if (changed) emit drawingChanged();
    // The overlays first: one that shows only while drawing takes the keys once shown.
    applyMouse();
    // Runs even when the mode did not change, so asking to draw again also brings the keys back to
    // an overlay.
    if (m_drawing)
        takeFocus();
    else
        giveFocusBack();
}

void StageController::takeFocus()
{
    // With one of our own windows in front, the remembered window is kept: changing tools in the
    // middle of drawing must not replace the presenter's application with an overlay.
    const bool oursInFront = QGuiApplication::focusWindow() != nullptr;
    if (!oursInFront) {
        const auto front = m_services.apps->focusedWindow();
        m_previousWindow = front ? std::optional<quint32>(front->id) : std::nullopt;
    }
    const QPoint mouse = StageSpace::mouse().toPoint();
    StageOverlayWindow* key = nullptr;
    for (StageOverlayWindow* w : m_overlays)
        if (w->geometry().contains(mouse)) {
            key = w;
            break;
        }
    // The mouse may be over no overlay, for example in a gap between monitors of different sizes;
    // the first overlay then takes the keys.
    if (!key && !m_overlays.isEmpty()) key = m_overlays.first();
    if (key) key->takeKeys();
}

void StageController::refocus()
{
    if (m_drawing) takeFocus();
}

void StageController::giveFocusBack()
{
    if (!m_previousWindow) return;
    const quint32 id = *m_previousWindow;
    // Forgotten before it is activated, so focus is handed back once even though applyMouse and
    // setDrawing may both call this in one change. A window closed in the meantime is skipped.
    m_previousWindow.reset();
    if (m_services.apps->window(id)) m_services.apps->activateWindow(id);
}

void StageController::applyMouse()
{
    // Choosing the pointer ends drawing here, before the loop below, so the overlays are told to
    // let clicks through in the same pass.
    if (m_tool == StageTool::pointer && m_drawing) {
        m_drawing = false;
        emit drawingChanged();
        giveFocusBack();
    }
    for (StageOverlayWindow* w : m_overlays)
        w->setTakesInput(m_drawing);
    // Shown by the overlay that takes the keys.
    if (m_keys && !m_drawing) m_keys->hide();
    if (m_palette) m_palette->refit();
}

void StageController::drawKey()
{
    if (m_open) {
        setDrawing(!m_drawing);
        return;
    }
    // The tool has to change before open(), which decides from it whether drawing starts.
    if (m_tool == StageTool::pointer) setTool(StageTool::pen);
    open();
}

void StageController::pick(StageTool tool)
{
    // The tool comes first because setDrawing judges by it. Picking the current tool again still
    // reaches setDrawing, so pressing its key or button after drawing was switched off starts it
    // again.
    setTool(tool);
    setDrawing(StageTools::takesClicks(tool));
}

void StageController::screensChanged()
{
    // The rebuild is deferred, so it can arrive after the Stage has closed.
    if (!m_open) return;
    const bool drawing = m_drawing;
    dropOverlays();
    // All connections are made anew, so a new monitor's geometry is followed and none is connected
    // twice.
    for (const auto& c : m_screenWatch)
        disconnect(c);
    m_screenWatch.clear();
    auto rebuild = [this] { QTimer::singleShot(0, this, &StageController::screensChanged); };
    m_screenWatch << connect(qGuiApp, &QGuiApplication::screenAdded, this, rebuild);
    m_screenWatch << connect(qGuiApp, &QGuiApplication::screenRemoved, this, rebuild);
    for (QScreen* s : QGuiApplication::screens())
        m_screenWatch << connect(s, &QScreen::geometryChanged, this, rebuild);
    buildOverlays();
    emit marksChanged();
    // The mode was kept across the rebuild, but the new overlays know nothing of it: this sets
    // their input and gives one of them the keys, without a drawingChanged.
    setDrawing(drawing);
    // A palette left on a monitor that went away comes back to one that is there.
    if (m_palette) m_palette->placeAgainIfStranded();
}

bool StageController::blends() const
{
    // A shaped overlay under a nesting compositor would take no clicks to draw with.
    return nested() || m_services.compositing->active();
}

bool StageController::nested() const
{
    return m_services.compositing->nested();
}

void StageController::compositorChanged()
{
    // Compares with the answer the present overlays were made with. While nested, blends() is true
    // either way, so a compositor starting or stopping rebuilds nothing.
    if (m_open && blends() != m_blended) screensChanged();
}

void StageController::buildOverlays()
{
    // Set before the overlays are made, so one that asks blended() gets the answer that holds for
    // it.
    m_blended = blends();
    if (nested()) m_keys = new StageKeyHolder(*this);
    for (QScreen* screen : QGuiApplication::screens()) {
        auto* w = new StageOverlayWindow(*this, screen);
        w->showOverlay();
        m_overlays.append(w);
    }
    // Overlays shown just now would cover a palette already on screen. On opening there is none
    // yet; open() shows it afterwards.
    if (m_palette) m_palette->raise();
}

void StageController::dropOverlays()
{
    // The list is emptied first, so whatever hide() sets off finds no overlay that is on its way
    // out.
    const auto overlays = m_overlays;
    m_overlays.clear();
    for (StageOverlayWindow* w : overlays) {
        w->hide();
        w->deleteLater();
    }
    if (m_keys) {
        m_keys->hide();
        m_keys->deleteLater();
        m_keys = nullptr;
    }
}

// Marks

void StageController::remember(Change change)
{
    // At 100 steps the oldest is dropped: its edit stays on the board but can no longer be undone.
    if (m_history.size() >= maxHistory) m_history.removeFirst();
    m_history.append(std::move(change));
}

bool StageController::knownStamp(const QString& id) const
{
    return library().knows(id);
}

void StageController::boardChanged()
{
    emit marksChanged();
}

void StageController::add(const StageMark& mark)
{
    // What the presenter draws is within the limits already, unless the board is full.
    if (m_board.marks.size() >= StageLimits::maxMarks) return;
    // Stores just the id, not the whole board, so undoing this step takes away one mark and leaves
    // what guests drew since. A mark refused by a full board leaves no step.
    remember({mark.id, {}});
    StageMark m = mark;
    const QList<QPointF> points = m.points();
    if (m_pin && !points.isEmpty()) {
        const auto w = StagePin::window(points.first(), StageSpace::windows(*m_services.apps),
                                        qint32(QCoreApplication::applicationPid()));
        if (w) {
            // Stored relative to the window: with its corner at (100, 50), a point at (130, 70)
            // becomes (30, 20), so the mark can move with the window. With no window under the
            // first point it stays tied to the screen.
            m = m.offset(-w->frame.topLeft());
            m.anchor = StageAnchor::windowID(w->id);
            m_windowOrigins.insert(w->id, w->frame.topLeft());
        }
    }
    m_board.add(m);
    // Must follow the add, because startPinWatch gives up when the board holds no pinned mark.
    if (!m.anchor.isScreen()) startPinWatch();
    boardChanged();
    StageEvents::shared().mark(m);
}

void StageController::undo()
{
    if (m_history.isEmpty()) return;
    const Change change = m_history.takeLast();
    // An added mark is removed by id; other steps go back to the saved board, merged with the
    // present one and without the guest marks in m_withdrawn.
    if (change.added)
        m_board.remove(*change.added);
    else
        m_board = StageBoard::restored(change.before, m_board, m_withdrawn);
    // The restored board may bring back pinned marks after the watch ended for lack of them, as
    // when undoing a clear().
    if (!m_board.pinnedWindows().isEmpty()) startPinWatch();
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::clear()
{
    if (m_board.isEmpty()) return;
    // The board is saved before it is emptied. A running pin watch is left alone; the next
    // refreshPins finds no pins and ends it.
    remember({std::nullopt, m_board});
    m_board.clear();
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::erase(QPointF point)
{
    // Needs the window origins because pinned marks are stored relative to their window. A miss
    // leaves no undo step.
    const auto hit = m_board.hit(point, m_windowOrigins, eraseSlop);
    if (!hit) return;
    remember({std::nullopt, m_board});
    m_board.remove(hit->id);
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::addGuest(const StageMark& mark)
{
    // Guests' marks come over the network: checked here whoever passed them on.
    if (mark.author.isHost() || !mark.anchor.isScreen()) return;
    // The library is asked through the callback, so a guest's stamp can be checked against those
    // known here. No undo step is made for the mark.
    if (!StageLimits::admits(m_board, mark, [this](const QString& id) { return knownStamp(id); })) return;
    m_board.add(mark);
    // A mark sent again under the same id counts as present once more, so a later undo may keep
    // it.
    m_withdrawn.remove(mark.id);
    boardChanged();
    StageEvents::shared().mark(mark);
}

void StageController::undoGuest(qint64 guest)
{
    const auto removed = m_board.undo(StageAuthor::guestNumber(guest));
    if (!removed) return;
    // Example: a guest draws A, the presenter erases X, the guest takes A back, then the presenter
    // undoes. The saved board holds both, but only X returns.
    m_withdrawn.insert(removed->id);
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::removeGuestMark(const QUuid& id)
{
    // Has to run before the removal, while the mark and its author can still be found on the
    // board.
    for (const StageMark& m : m_board.marks)
        if (m.id == id && !m.author.isHost()) m_withdrawn.insert(id);
    m_board.remove(id);
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::clearGuest(qint64 guest)
{
    const StageAuthor author = StageAuthor::guestNumber(guest);
    const bool any = std::any_of(m_board.marks.begin(), m_board.marks.end(),
                                 [&](const StageMark& m) { return m.author == author; });
    // Without this, clearing a guest who has no marks would add an undo step that changes nothing.
    // The cleared marks are not put in m_withdrawn, so the presenter's undo can bring them back.
    if (!any) return;
    remember({std::nullopt, m_board});
    m_board.clear(author);
    boardChanged();
    StageEvents::shared().board(m_board);
}

void StageController::startPinWatch()
{
    if (m_pinWatch) return;
    // Fills in the origins straight away, since window events tell only of later changes.
    refreshPins();
    if (m_board.pinnedWindows().isEmpty()) return;
    // Pins follow the window manager's reports: nothing runs while no window changes.
    WindowEvents events;
    // The callbacks hold a guarded pointer, so one that arrives after the controller is gone does
    // nothing.
    QPointer<StageController> self(this);
    auto refresh = [self](quint32) {
        if (self) self->refreshPins();
    };
    events.moved = refresh;
    events.closed = refresh;
    events.opened = refresh;
    events.activated = refresh;
    m_pinWatch = m_services.apps->watchWindows(std::move(events));
    if (!m_pinWatch) m_pinWatch = std::make_shared<int>(0);
}

void StageController::stopPinWatch()
{
    m_pinWatch.reset();
}

void StageController::refreshPins()
{
    const QSet<quint32> ids = m_board.pinnedWindows();
    if (ids.isEmpty()) {
        stopPinWatch();
        if (!m_windowOrigins.isEmpty()) {
            m_windowOrigins.clear();
            emit marksChanged();
        }
        return;
    }
    WindowOrigins origins;
    // A window whose place cannot be read is left out of the map.
    for (quint32 id : ids)
        if (auto origin = StageSpace::windowOrigin(*m_services.apps, id)) origins.insert(id, *origin);
    // Events from windows without pins usually end here, sparing the overlays a redraw.
    if (origins == m_windowOrigins) return;
    m_windowOrigins = origins;
    emit marksChanged();
}

QList<StageMark> StageController::visibleMarks() const
{
    QList<StageMark> marks = m_board.onScreen(m_windowOrigins);
    if (m_current) marks.append(*m_current);
    return marks;
}

// Keys

bool StageController::key(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape) {
        setDrawing(false);
        return true;
    }
    QChar first;
    // Qt's key codes ignore Shift, so C and Shift+C both give 'a' + 2 = 'c'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        first = QChar(u'a' + (key - Qt::Key_A));
    else if (key == Qt::Key_BracketLeft)
        first = u'[';
    else if (key == Qt::Key_BracketRight)
        first = u']';
    // Tested before the refusal of modifiers below, which would otherwise swallow Ctrl+Z.
    if ((modifiers & Qt::ControlModifier) && first == u'z') {
        undo();
        return true;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        clear();
        return true;
    }
    if (first.isNull()) return false;
    if (first == u'z') {
        undo();
        return true;
    }
    // Tools are looked up before pens, so a letter used by both picks the tool; z is already taken
    // by undo.
    if (auto tool = StageTools::forKey(first)) {
        pick(*tool);
        return true;
    }
    for (const auto& pen : StageColor::pens())
        if (pen.key == first) {
            setColor(pen.color);
            return true;
        }
    if (first == u'[') {
        // The brackets change stamp size and line width together, whatever the tool: from the
        // defaults 64 and 4, one press of [ gives 56 and 3, unless a limit stops it.
        setStampSize(std::max(m_stampSize - 8, StampSet::minSize));
        setWidth(std::max(m_width - 1, StageLimits::minWidth));
        return true;
    }
    if (first == u']') {
        setStampSize(std::min(m_stampSize + 8, StampSet::maxSize));
        setWidth(std::min(m_width + 1, StageLimits::maxWidth));
        return true;
    }
    return false;
}

// Laser pointer

void StageController::updatePointerWatch()
{
    const bool want = m_open && m_tool == StageTool::pointer;
    // Compares what is wanted with what is held, so this can be called after any change of tool or
    // open state without starting a second watch.
    if (want == bool(m_pointerWatch)) return;
    if (!want) {
        m_pointerWatch.reset();
        if (m_fade) m_fade->stop();
        emit laserChanged();
        return;
    }
    QPointer<StageController> self(this);
    m_pointerWatch = m_services.pointer->watch(
        [self](const PointerEvent& e) {
            if (self && e.kind == PointerEvent::Kind::motion)
                self->pointerMoved(StageSpace::fromDevice(e.position));
        },
        true);
    // As with the pins, a placeholder stops later calls from trying again.
    if (!m_pointerWatch) m_pointerWatch = std::make_shared<int>(0);
    // Starts the laser where the mouse is now, rather than waiting for it to move.
    pointerMoved(StageSpace::mouse());
}

void StageController::pointerMoved(QPointF global)
{
    m_pointerAt = global;
    const double t = nowSeconds();
    m_trail.add(global, t, m_pointer.trailSeconds);
    emit laserChanged();
    if (!m_pointer.trail || Motion::reduceMotion()) return;
    // The trail fades for its few seconds after the pointer stops; then nothing runs.
    if (!m_fade) {
        m_fade = new QTimer(this);
        m_fade->setInterval(16);
        connect(m_fade, &QTimer::timeout, this, [this] {
            const double now = nowSeconds();
            // With a trail of 2 seconds the timer runs until 2.05 seconds after the newest point.
            // The margin is about three ticks, and laserChanged is sent before stopping, so the
            // overlays redraw once more after the last point has expired.
            const bool fading =
                !m_trail.points.isEmpty() && now - m_trail.points.last().t <= m_pointer.trailSeconds + 0.05;
            emit laserChanged();
            if (!fading) m_fade->stop();
        });
    }
    // A running timer is left alone: restarting it on each motion would put off its tick for as
    // long as the mouse moves.
    if (!m_fade->isActive()) m_fade->start();
}
