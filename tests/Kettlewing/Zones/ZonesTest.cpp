/*
 * Plays drags and number keys against a real Zones that has fakes for windows, pointer, hot keys,
 * log and stored settings, and two displays. A drag takes up to three things: hold() sets the
 * pointer state Zones can read, the fake pointer sends press, move and release, and dragTo()
 * reports the window's new frame. Delayed work waits in a list until runPending(), so a test can
 * check both sides of a delay. Outcomes are read from the fakes and from the records of overlays,
 * beeps and toasts.
 */
#include "Kettlewing/Zones/Zones.h"

#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
constexpr quint32 ctrlAltSuper = Shortcut::control | Shortcut::option | Shortcut::command;

// What a test may still read after Zones has destroyed the overlay: the fixture and the overlay
// share the record, while the overlay itself belongs to Zones.
struct RecordedOverlay {
    QRectF area;
    std::vector<QRectF> zones;
    std::optional<int> highlight;
    bool alive = true;
};

class RecordingOverlay : public ZoneOverlayPanel {
public:
    explicit RecordingOverlay(std::shared_ptr<RecordedOverlay> record) : m_record(std::move(record)) {}
    // The only sign a test gets that Zones has let the overlay go.
    ~RecordingOverlay() override { m_record->alive = false; }
    void show(const std::vector<QRectF>& zones, std::optional<int> highlight) override
    {
        m_record->zones = zones;
        m_record->highlight = highlight;
    }

private:
    std::shared_ptr<RecordedOverlay> m_record;
};

// Two monitors side by side (LEFT and RIGHT, 1280 x 900 each) and one window of another app
// on LEFT. RIGHT uses "Grid", LEFT the first layout, "Halves".
class ZonesTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakePointerEvents> pointer = std::make_shared<FakePointerEvents>();
    std::shared_ptr<FakeSystemLog> log = std::make_shared<FakeSystemLog>();
    std::shared_ptr<FakeGlobalHotKeys> hotKeys = std::make_shared<FakeGlobalHotKeys>();
    // Has to stay below hotKeys: members are initialised in the order they are declared, and this
    // one takes that pointer.
    HotKeyCenter keys{hotKeys};
    // One record for each overlay made, dead ones included: front() is the first, back() the
    // newest.
    std::vector<std::shared_ptr<RecordedOverlay>> overlays;
    // Delay in milliseconds and the work, in the order asked for.
    std::vector<std::pair<int, std::function<void()>>> pending;
    int beeps = 0;
    QStringList toasts;
    const QRectF left{0, 0, 1280, 900};
    const QRectF right{1280, 0, 1280, 900};
    const QRectF startFrame{100, 100, 600, 400};

    void SetUp() override
    {
        apps->ownPid = 1;
        apps->desktopWindows << DesktopWindow{
            7, startFrame, 0, 100, QStringLiteral("Notes"), QStringLiteral("notes")};
        // The zone keys act on the focused window, so they move window 7 until a test changes
        // this.
        apps->focused = 7;
        defaults->setValue(QStringLiteral("zones.byScreen"),
                           QJsonObject{{QStringLiteral("RIGHT"), QStringLiteral("Grid")}});
    }

    std::unique_ptr<Zones> make()
    {
        Zones::Services s;
        s.defaults = defaults;
        s.windows = apps;
        s.pointer = pointer;
        s.log = log;
        s.keys = &keys;
        // LEFT comes first and is the main display, the one used for points outside both.
        s.displays = [this] {
            return QList<ZoneDisplay>{{QStringLiteral("LEFT"), left}, {QStringLiteral("RIGHT"), right}};
        };
        // Zones gets the panel and the fixture keeps the record, so the record outlives the panel.
        s.makeOverlay = [this](const QRectF& area) {
            auto record = std::make_shared<RecordedOverlay>();
            record->area = area;
            overlays.push_back(record);
            return std::make_unique<RecordingOverlay>(record);
        };
        s.beep = [this] { ++beeps; };
        s.later = [this](int ms, std::function<void()> work) { pending.emplace_back(ms, std::move(work)); };
        s.toast = [this](const QString& title, const QString& detail) { toasts << title + u'|' + detail; };
        return std::make_unique<Zones>(s);
    }

    // Runs one round. The list is moved out first, so work queued by a running step waits for the
    // next call and doesn't grow the vector being walked; clear() gives the moved-from vector a
    // known empty state.
    void runPending()
    {
        auto now = std::move(pending);
        pending.clear();
        for (auto& [ms, work] : now)
            work();
    }

    // Changes only the state that can be read, and sends no event. A test therefore calls it
    // before the press or move that goes with it.
    void hold(QPointF at, bool shift)
    {
        apps->pointerState.position = at;
        apps->pointerState.shift = shift;
        apps->pointerState.leftButton = true;
    }

    // The window manager moves the window with the pointer.
    void dragTo(QPointF at, const QRectF& frame, bool shift = true)
    {
        hold(at, shift);
        apps->windowMoved(7, frame);
    }

    // Takes a key code, not a digit: 18, 19 and 20 are the keys 1, 2 and 3, 25 is 9 and 29 is 0.
    // The result says whether the combination was registered, not whether a window moved; a key
    // that only beeps gives true as well.
    bool press(int key)
    {
        const bool held = hotKeys->press(Shortcut{quint32(key), ctrlAltSuper});
        QCoreApplication::processEvents();
        return held;
    }

    // Needs window 7 on the fake desktop, since the optional is read unchecked.
    QRectF frame() const { return *apps->windowFrame(7); }
    bool overlayAlive() const { return !overlays.empty() && overlays.back()->alive; }
};

TEST_F(ZonesTest, aDragShowsTheOverlayOnlyPastFourPointsWithTheKeyHeld)
{
    auto zones = make();
    zones->start();
    const QPointF grab(400, 110);
    hold(grab, true);
    pointer->press(grab);

    dragTo(grab + QPointF(2, 1), startFrame.translated(2, 1)); // |dx| + |dy| = 3
    EXPECT_FALSE(zones->overlayShown());

    // Distance counts from the press, not from the last event: this is only 1 + 1 = 2 beyond the
    // move before, but 3 + 2 = 5 from the grab, which is past four.
    dragTo(grab + QPointF(3, 2), startFrame.translated(3, 2)); // 5
    ASSERT_TRUE(zones->overlayShown());
    EXPECT_EQ(zones->overlayDisplay(), QStringLiteral("LEFT"));
    EXPECT_EQ(overlays.back()->zones.size(), 2u); // Halves
    // The pointer is at x 403, left of the middle at 640, so the first half lights up.
    EXPECT_EQ(overlays.back()->highlight, 0);

    // Across to RIGHT: the overlay follows and uses that display's Grid, numbered by rows.
    const QPointF topRight(1280 + 1000, 200);
    // Within RIGHT the pointer is at (1000, 200): right of 640 and above 450, the top right cell,
    // which is index 1 when counting by rows.
    dragTo(topRight, QRectF(1900, 150, 600, 400));
    ASSERT_TRUE(zones->overlayShown());
    EXPECT_EQ(zones->overlayDisplay(), QStringLiteral("RIGHT"));
    EXPECT_FALSE(overlays.front()->alive);
    EXPECT_EQ(overlays.back()->area, right);
    const auto& grid = overlays.back()->zones;
    ASSERT_EQ(grid.size(), 4u);
    // A cell is 1280 / 2 = 640 by 900 / 2 = 450, less 4 on each side: 632 by 442. RIGHT's own
    // offset of 1280 is left out, as the panel's origin is the display's corner.
    EXPECT_EQ(grid[0], QRectF(4, 4, 632, 442)); // panel coordinates
    EXPECT_EQ(overlays.back()->highlight, 1);

    // Let go over zone 2 (shown as 2): the snap comes 50 ms after the release.
    pointer->release(topRight);
    // The overlay goes at the release itself, while the window is not touched until the delay has
    // passed.
    EXPECT_FALSE(zones->overlayShown());
    EXPECT_TRUE(apps->framesSet.empty());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().first, Zones::snapDelayMs);
    runPending();
    // The same cell in desktop coordinates: 1280 for the display, 640 for the first column and 4
    // for the gap.
    EXPECT_EQ(frame(), QRectF(1280 + 644, 4, 632, 442));
    EXPECT_TRUE(zones->hasOriginal(7));
}

TEST_F(ZonesTest, lettingGoOfTheKeyHidesTheOverlayAndTheReleaseDoesNotSnap)
{
    auto zones = make();
    zones->start();
    hold({400, 110}, true);
    pointer->press({400, 110});
    dragTo({500, 200}, startFrame.translated(100, 90));
    ASSERT_TRUE(zones->overlayShown());
    // The key is read again at each move, so letting go in mid-drag is enough. With no overlay up,
    // the release has no zone to snap to, and running the delayed work still sets no frame.
    dragTo({520, 200}, startFrame.translated(120, 90), false);
    EXPECT_FALSE(zones->overlayShown());
    pointer->release({520, 200});
    runPending();
    EXPECT_TRUE(apps->framesSet.empty());
}

TEST_F(ZonesTest, aDragInsideAWindowOrWithoutTheKeyShowsNothing)
{
    auto zones = make();
    zones->start();
    // The key is held but no window move is reported; it takes both to bring up the overlay.
    hold({400, 300}, true);
    pointer->press({400, 300});
    // Selecting text: the pointer moves, the window doesn't.
    hold({600, 350}, true);
    pointer->move({600, 350});
    EXPECT_FALSE(zones->overlayShown());
    pointer->release({600, 350});

    // The other half: now the window moves, and the key is missing.
    hold({400, 110}, false);
    pointer->press({400, 110});
    dragTo({500, 200}, startFrame.translated(100, 90), false);
    EXPECT_FALSE(zones->overlayShown());
}

TEST_F(ZonesTest, motionIsWatchedOnlyWhileAButtonIsDown)
{
    auto zones = make();
    zones->start();
    EXPECT_FALSE(pointer->watchingMotion());
    hold({400, 110}, true);
    pointer->press({400, 110});
    EXPECT_TRUE(pointer->watchingMotion());
    pointer->release({400, 110});
    EXPECT_FALSE(pointer->watchingMotion());
    zones->stop();
    EXPECT_EQ(pointer->watching(), 0);
}

TEST_F(ZonesTest, twoSnapsThenRestoreGiveTheFirstFrameAndASecondRestoreBeeps)
{
    auto zones = make();
    zones->start();
    // The ids count from zero, so zone0 is the key 1. Restoring has an id of its own.
    ASSERT_TRUE(keys.isExtraRegistered(QStringLiteral("zone0")));
    ASSERT_TRUE(keys.isExtraRegistered(QStringLiteral("zoneRestore")));

    // Half of 1280 is 640, less 8 gives 632; the full height of 900 less 8 gives 892.
    EXPECT_TRUE(press(18)); // 1: left half of LEFT
    EXPECT_EQ(frame(), QRectF(4, 4, 632, 892));
    // The second snap must not replace the remembered frame with the left half, or the restore
    // below would stop there and not at startFrame.
    EXPECT_TRUE(press(19)); // 2: right half
    EXPECT_EQ(frame(), QRectF(644, 4, 632, 892));
    EXPECT_EQ(beeps, 0);

    EXPECT_TRUE(press(29)); // 0
    EXPECT_EQ(frame(), startFrame);
    EXPECT_FALSE(zones->hasOriginal(7));
    // The first restore used up the remembered frame, so this one finds nothing: the key is still
    // registered and gives true, but it beeps and leaves the window alone.
    EXPECT_TRUE(press(29));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(frame(), startFrame);
}

TEST_F(ZonesTest, aZoneTheLayoutLacksOrNoFocusedWindowBeeps)
{
    // Stored before make(), and it replaces the fixture's choice for RIGHT.
    defaults->setValue(QStringLiteral("zones.byScreen"),
                       QJsonObject{{QStringLiteral("LEFT"), QStringLiteral("Thirds")}});
    auto zones = make();
    zones->start();
    // The display is the one holding the window's centre, whatever the pointer is over.
    apps->pointerState.position = {2000, 400};
    press(25); // 9 on three zones
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(apps->framesSet.empty());
    press(20); // 3: the right third of LEFT
    // A third is 426.67 wide. The last one starts at 853.33 + 4, rounded to 857, and ends at 1280
    // - 4 = 1276, which leaves a width of 419.
    EXPECT_EQ(frame(), QRectF(857, 4, 419, 892));

    // Without a focused window a zone key and the restore key beep alike: one beep from before and
    // these two make three.
    apps->focused = 0;
    press(18);
    press(29);
    EXPECT_EQ(beeps, 3);
}

// The size comes back once the window manager's move has ended, not during it (openbox and
// others ignore a size asked for during their own move); until then the frame stays remembered.
TEST_F(ZonesTest, draggingASnappedWindowOutWithoutTheKeyGivesItsSizeBackWhenLetGo)
{
    auto zones = make();
    zones->start();
    press(18);
    const QRectF snapped = frame();
    hold({300, 10}, false);
    pointer->press({300, 10});
    // 3 + 1 is exactly four, and a drag has to go past that to count.
    dragTo({303, 11}, snapped.translated(3, 1), false); // 4: not yet
    dragTo({340, 30}, snapped.translated(40, 20), false);
    EXPECT_TRUE(zones->hasOriginal(7));
    EXPECT_EQ(frame().size(), snapped.size()) << "a size was asked for during the move";
    dragTo({500, 300}, snapped.translated(200, 290), false);
    pointer->release({500, 300});
    // Even straight after the release the size is unchanged; only the delayed work gives it back.
    EXPECT_EQ(frame().size(), snapped.size());
    runPending();
    // The window stays where it was dropped, at (4, 4) + (200, 290) = (204, 294), and only its
    // size returns to 600 by 400. With that done there is nothing left to restore.
    EXPECT_EQ(frame(), QRectF(snapped.topLeft() + QPointF(200, 290), startFrame.size()));
    EXPECT_FALSE(zones->hasOriginal(7));

    // A drag that stays within four points leaves the snapped size alone.
    press(18);
    const QRectF again = frame();
    hold({300, 10}, false);
    pointer->press({300, 10});
    // 2 + 1 = 3 from the press. The snap before it had remembered a new frame, and that one is
    // kept too.
    dragTo({302, 11}, again.translated(2, 1), false);
    pointer->release({302, 11});
    runPending();
    EXPECT_EQ(frame().size(), again.size());
    EXPECT_TRUE(zones->hasOriginal(7));
}

TEST_F(ZonesTest, aRememberedFrameGoesWithItsWindowAndTheOldestAfterFifty)
{
    auto zones = make();
    // Neither remembering a frame nor forgetting it needs start().
    zones->snap(7, QRectF(0, 0, 10, 10));
    EXPECT_TRUE(zones->hasOriginal(7));
    // X reuses window ids: a closed window's frame must not come back on a new one.
    apps->windowClosed(7);
    EXPECT_FALSE(zones->hasOriginal(7));

    // Ids 100 to 150 are 51 windows, one more than is kept, so the oldest, 100, drops out. Window
    // 7 was forgotten above and takes no place.
    for (quint32 id = 100; id < 151; ++id) {
        apps->desktopWindows << DesktopWindow{id, QRectF(id, id, 300, 200), 0, 100, {}, {}};
        zones->snap(id, QRectF(0, 0, 10, 10));
    }
    EXPECT_EQ(zones->originalsCount(), Zones::maxOriginals);
    EXPECT_FALSE(zones->hasOriginal(100));
    EXPECT_TRUE(zones->hasOriginal(101));
    EXPECT_TRUE(zones->hasOriginal(150));
}

TEST_F(ZonesTest, zoneKeysFollowNumberKeysAndTheToolBeingOn)
{
    auto zones = make();
    // Switched on before start(), this registers nothing yet; the keys need both the setting and
    // the running tool.
    zones->setNumberKeys(true);
    EXPECT_FALSE(keys.isExtraRegistered(QStringLiteral("zone0"))); // not started
    zones->start();
    for (int n = 0; n < 9; ++n)
        EXPECT_TRUE(keys.isExtraRegistered(QStringLiteral("zone%1").arg(n)));
    // Nine zone keys and the one for restoring.
    EXPECT_EQ(hotKeys->held.size(), 10u);
    zones->setNumberKeys(false);
    EXPECT_TRUE(hotKeys->held.empty());
    // The choice is stored, not just applied.
    EXPECT_EQ(defaults->boolValue(QStringLiteral("zones.numberKeys")), false);
    zones->setNumberKeys(true);
    EXPECT_EQ(hotKeys->held.size(), 10u);

    // Off while the overlay shows: overlay and keys go.
    hold({400, 110}, true);
    pointer->press({400, 110});
    dragTo({500, 200}, startFrame.translated(100, 90));
    ASSERT_TRUE(zones->overlayShown());
    zones->stop();
    EXPECT_FALSE(zones->overlayShown());
    EXPECT_FALSE(overlayAlive());
    EXPECT_TRUE(hotKeys->held.empty());
}

TEST_F(ZonesTest, storedSettingsAndTheirFallbacks)
{
    // One set of stored values and what Zones makes of it; Undefined stands for a value that isn't
    // there.
    struct Case {
        const char* what;
        QJsonValue layouts;
        QJsonValue byScreen;
        QJsonValue modifier;
        int count;
        const char* leftLayout;
        const char* heldBy;
    };
    const QJsonObject halves2{{"name", "Halves 2"},
                              {"columns", QJsonArray{QJsonObject{{"width", 1}, {"rows", QJsonArray{1}}}}},
                              {"gap", 4}};
    // An empty list is a valid choice and stays empty, though layout() still answers with Halves.
    // A list that can't be read gives the five built-in layouts. A display whose layout is gone
    // from the list gets the first one left, here Halves 2. An unknown or wrongly typed drag key
    // counts as Shift.
    const Case cases[] = {
        {"nothing stored", QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined, 5, "Halves",
         "shift"},
        {"empty list", QJsonArray{}, QJsonValue::Undefined, "option", 0, "Halves", "option"},
        {"unknown drag key", QJsonValue::Undefined, QJsonValue::Undefined, "hyper", 5, "Halves", "shift"},
        {"choice of a deleted layout", QJsonArray{halves2}, QJsonObject{{"LEFT", "Grid"}}, "control", 1,
         "Halves 2", "control"},
        {"unreadable layouts", QJsonArray{QJsonObject{{"name", "x"}}}, QJsonObject{{"LEFT", 3}}, 7, 5,
         "Halves", "shift"},
        {"a gap beyond 40", QJsonArray{QJsonObject{{"name", "x"}, {"columns", QJsonArray{}}, {"gap", 41}}},
         QJsonValue::Undefined, QJsonValue::Undefined, 5, "Halves", "shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, made before make(), so that nothing stored by the last case
        // carries over.
        defaults = std::make_shared<MemoryDefaults>();
        defaults->setValue(QStringLiteral("zones.layouts"), c.layouts);
        defaults->setValue(QStringLiteral("zones.byScreen"), c.byScreen);
        defaults->setValue(QStringLiteral("zones.modifier"), c.modifier);
        auto zones = make();
        EXPECT_EQ(int(zones->layouts().size()), c.count);
        EXPECT_EQ(zones->layout(QStringLiteral("LEFT")).name, QString::fromUtf8(c.leftLayout));
        PointerState state;
        const QString heldBy = QString::fromLatin1(c.heldBy);
        // Exactly one key is down, so held() can be true only if the setting was read as that key.
        state.shift = heldBy == QLatin1String("shift");
        state.alt = heldBy == QLatin1String("option");
        state.control = heldBy == QLatin1String("control");
        EXPECT_TRUE(zones->held(state));
        // No case stores this setting, so it shows the default.
        EXPECT_EQ(zones->numberKeys(), true);
    }
}

TEST_F(ZonesTest, unreadableLayoutsAreKeptAsideBeforeTheFirstWrite)
{
    // The gap is text where a number belongs, which makes the list unreadable.
    const QJsonArray broken{QJsonObject{{"name", "Mine"}, {"columns", QJsonArray{}}, {"gap", "wide"}}};
    defaults->setValue(QStringLiteral("zones.layouts"), broken);
    auto zones = make();
    EXPECT_EQ(defaults->value(QStringLiteral("zones.layouts")), QJsonValue(broken)); // not written at load
    auto layouts = zones->layouts();
    // The unreadable list gave the five built-in layouts, so four are left to store.
    layouts.pop_back();
    zones->setLayouts(layouts);
    // The first write saves the old value under a second key before replacing it, so the user's
    // layouts are not lost, and one line is logged.
    EXPECT_EQ(defaults->value(QStringLiteral("zones.layouts.unreadable")), QJsonValue(broken));
    EXPECT_EQ(defaults->value(QStringLiteral("zones.layouts")).toArray().size(), 4);
    EXPECT_EQ(log->lines.size(), 1);
}

TEST_F(ZonesTest, displaysCountTheirEdgesAndFallBackToTheMainOne)
{
    apps->reservedTop = 30;
    auto zones = make();
    // The 30 points reserved at the top come off the height, 900 - 30 = 870, and the area starts
    // below them.
    EXPECT_EQ(zones->area({QStringLiteral("LEFT"), left}), QRectF(0, 30, 1280, 870));
    // The lookup goes by the whole display, not the reduced area, so a point in the reserved strip
    // still finds its display.
    EXPECT_EQ(zones->displayAt({1500, 5})->name, QStringLiteral("RIGHT")); // in the panel strip
    EXPECT_EQ(zones->displayAt({-2, 400})->name, QStringLiteral("LEFT"));  // beside everything: the main
    // RIGHT ends at 2560 and is nearer to this point, yet the answer is the main display.
    EXPECT_EQ(zones->displayAt({3000, 400})->name, QStringLiteral("LEFT"));
}

// A tiling manager takes the request and leaves the window in its tile: the key says so once,
// after the wait, where a stacking manager's moved window says nothing.
TEST_F(ZonesTest, aWindowTheManagerPlacesItselfIsToldOfOnceInsteadOfSilence)
{
    // The last field says that the manager tiles.
    apps->manager = {QStringLiteral("i3"), {}, true};
    auto zones = make();
    zones->start();
    // The key still gives true, since it is registered; only the window stays put.
    EXPECT_TRUE(press(18));
    EXPECT_EQ(frame(), startFrame);
    // The wait may queue further work, hence several rounds. The guard ends the loop after 100, so
    // work that keeps queuing itself makes the test fail, not hang.
    for (int guard = 0; guard < 100 && !pending.empty(); ++guard)
        runPending();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn't move that window|i3 places this window itself.")});
    EXPECT_EQ(beeps, 0);

    // A drag with the key held that leaves the window where it stands: once for the whole drag.
    toasts.clear();
    hold({400, 110}, true);
    pointer->press({400, 110});
    // Four moves up to x = 480 without a window move: each could set off the notice, yet one
    // comes.
    for (int step = 1; step <= 4; ++step) {
        hold({400.0 + 20 * step, 110}, true);
        pointer->move({400.0 + 20 * step, 110});
    }
    EXPECT_FALSE(zones->overlayShown());
    EXPECT_EQ(toasts.size(), 1);
    pointer->release({480, 110});

    // A stacking manager: the key moves the window and nothing is said; a drag inside the window
    // (selecting text) says nothing either.
    toasts.clear();
    // The same Zones goes on under another manager, so the manager can't be read just once at the
    // start.
    apps->manager = {QStringLiteral("Openbox"), {}, false};
    EXPECT_TRUE(press(19));
    for (int guard = 0; guard < 100 && !pending.empty(); ++guard)
        runPending();
    EXPECT_EQ(frame(), QRectF(644, 4, 632, 892));
    hold({800, 300}, true);
    pointer->press({800, 300});
    hold({900, 350}, true);
    pointer->move({900, 350});
    pointer->release({900, 350});
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u',').toStdString();
}

// KWin tiles a window dragged with Shift held by itself, so the zones would fight it: its
// configuration (kwinrc, the user's over the system's) tells which other key moves windows.
// The page says so, and the notice is told once per manager and key, again only after the key
// worked.
TEST_F(ZonesTest, underKWinTheShiftDragIsItsOwnTilingAndThatIsToldOnce)
{
    // The file goes where XDG_CONFIG_HOME points, so the run needs that variable set to a
    // directory it can write to. It is removed at the end.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    QFile rc(config + QStringLiteral("/kwinrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    // Alt is the key KWin acts on, but with the first button it resizes instead of moving. That
    // rules out Alt as well as Shift and leaves Control as the advice in both notes below.
    rc.write("[MouseBindings]\nCommandAllKey=Alt\nCommandAll1=Resize\n");
    rc.close();
    apps->manager.name = QStringLiteral("KWin");
    auto zones = make();
    EXPECT_EQ(zones->dragKeyNote(),
              QStringLiteral("KWin lays out a window dragged with Shift held in tiles of its "
                             "own, against the zones: hold Control instead."));
    QStringList told;
    const auto tell = [&](const QString& title, const QString& detail) { told << title + u'|' + detail; };
    // The second call passes the same manager and key, so it adds nothing.
    zones->tellDragKey(tell);
    zones->tellDragKey(tell);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), QStringLiteral("Dragging with Shift won't snap windows here|") +
                                zones->dragKeyNote() +
                                QStringLiteral(" The key is chosen in Zones' settings."));
    // Forgotten once the key works, it is told again when the key is one that can't.
    zones->setModifier(QStringLiteral("control"));
    EXPECT_EQ(zones->dragKeyNote(), QString());
    // With a key that works there is nothing to tell, so the count stays at one. Back on Shift,
    // the same notice comes a second time.
    zones->tellDragKey(tell);
    EXPECT_EQ(told.size(), 1);
    zones->setModifier(QStringLiteral("shift"));
    zones->tellDragKey(tell);
    EXPECT_EQ(told.size(), 2);
    zones->setModifier(QStringLiteral("option"));
    EXPECT_EQ(zones->dragKeyNote(),
              QStringLiteral("KWin doesn't move a window dragged with Alt held: hold Control "
                             "instead."));

    // The key is still Alt, so only the manager's name can make the note go away.
    apps->manager.name = QStringLiteral("xfwm4");
    EXPECT_EQ(zones->dragKeyNote(), QString()) << "nothing known of it, nothing said";
    QFile::remove(rc.fileName());
}

} // namespace
