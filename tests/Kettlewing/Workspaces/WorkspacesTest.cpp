/*
 * Checks that the windows of running apps can be saved as a named workspace and later be put back,
 * with absent apps started first. The fixture hands Workspaces a set of fakes through make() and
 * keeps hold of them, so a test can change the desktop at any point and read what was asked of it.
 * Delayed work goes to a queue instead of a timer: open() only begins a pass, and drain() must run
 * it to its end before frames and notes are final. The last test leaves the fakes and tries a
 * launcher on a desktop entry written to disk.
 */
#include "Kettlewing/Workspaces/Workspaces.h"

#include "Platform/Fake/FakeAppLauncher.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyDesktopEngine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// The one usable area in these tests, starting 25 down and ending at 1440 across and 900 down.
// Frames outside it are brought back into it.
const QRectF display{0, 25, 1440, 875};

class WorkspacesTest : public ::testing::Test {
protected:
    // The fakes are shared between the fixture and every Workspaces that make() builds, so a
    // second one reads what the first has stored.
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakeAppLauncher> launcher = std::make_shared<FakeAppLauncher>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakeSystemLog> log = std::make_shared<FakeSystemLog>();
    // Each step with the delay asked for. The delay is recorded but not waited for: steps run in
    // the order they were queued.
    std::vector<std::pair<int, std::function<void()>>> pending;
    // Counts only the steps queued with the checking interval, which are the waits for an app's
    // windows to appear. Other delays leave it alone.
    int waits = 0;

    // The same pid as in make(), so that the fake and Workspaces agree on which process is
    // Kettlewing itself.
    void SetUp() override { apps->ownPid = 1; }

    std::unique_ptr<Workspaces> make()
    {
        Workspaces::Services s;
        s.defaults = defaults;
        s.apps = apps;
        s.launcher = launcher;
        s.clock = clock;
        s.log = log;
        s.areas = [] { return QList<QRectF>{display}; };
        // Nothing runs from here, which lets a test look at a pass half way. The function captures
        // the fixture, so the fixture has to outlive the Workspaces.
        s.later = [this](int ms, std::function<void()> work) {
            if (ms == Workspaces::checkIntervalMs) ++waits;
            pending.emplace_back(ms, std::move(work));
        };
        s.ownPid = 1;
        return std::make_unique<Workspaces>(s);
    }

    // Runs queued steps, each in turn, until none is left.
    void drain()
    {
        // The limit stops a pass that keeps queuing itself; the test then fails on its
        // expectations instead of hanging.
        for (int guard = 0; !pending.empty() && guard < 1000; ++guard) {
            // Taken out of the queue before it is called, because the step may queue another one
            // and so move the vector's contents.
            auto step = std::move(pending.front());
            pending.erase(pending.begin());
            step.second();
        }
    }

    // Adds to the fake desktop one app and a window for each frame, numbered upwards from firstID.
    // With no frames the app runs without a window. Calls add up, and callers pick firstID far
    // enough apart to keep the ids distinct.
    void app(const QString& id, const QString& name, qint64 pid, const QList<QRectF>& frames, quint32 firstID)
    {
        apps->apps << RunningApp{id, name, pid};
        for (const QRectF& f : frames)
            apps->desktopWindows << DesktopWindow{firstID++, f, 0, pid, {}, id};
    }

    // Dereferenced without a check, so only for the id of a window the test has put on the
    // desktop.
    QRectF frameOf(quint32 id) const { return *apps->windowFrame(id); }

    // Mousepad started from a terminal: process 10, known by its class, its entry found; one
    // window, 100.
    void mousepadFromATerminal()
    {
        RunningApp terminal{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), 10};
        // The id stays the window class, and the entry is carried beside it. The tests below
        // depend on the two being different.
        terminal.desktopID = QStringLiteral("org.xfce.mousepad");
        apps->apps << terminal;
        apps->desktopWindows << DesktopWindow{100, QRectF(10, 40, 300, 200),  0, 10,
                                              {},  QStringLiteral("Mousepad")};
    }
};

TEST_F(WorkspacesTest, captureKeepsAppsWithReadableWindowsSortedByPlainText)
{
    app(QStringLiteral("zoom"), QStringLiteral("Zoom"), 10,
        {QRectF(0, 30, 400, 300), QRectF(50, 60, 400, 300)}, 100);
    // Belongs to Zoom's process but is minimised, and is not among the windows counted for Zoom
    // below.
    apps->desktopWindows << DesktopWindow{199, QRectF(9, 9, 9, 9), 0, 10, {}, {}};
    apps->minimised << 199;
    app(QStringLiteral("org.calendar"), QStringLiteral("calendar"), 11, {QRectF(500, 30, 600, 500)}, 200);
    app(QStringLiteral("kettlewing"), QStringLiteral("Kettlewing"), 1, {QRectF(0, 0, 300, 300)}, 300); // ours
    // Without an id there would be nothing to start the app by later, and Agent after it has no
    // window to place. Neither is saved.
    app(QString(), QStringLiteral("No id"), 12, {QRectF(0, 0, 300, 300)}, 400);
    app(QStringLiteral("agent"), QStringLiteral("Agent"), 13, {}, 500);
    // A second process of the same app joins the first's entry.
    app(QStringLiteral("zoom"), QStringLiteral("Zoom"), 14, {QRectF(70, 80, 400, 300)}, 600);

    auto spaces = make();
    spaces->capture(QStringLiteral("Writing"));
    ASSERT_EQ(spaces->all().size(), 1u);
    const Workspace& w = spaces->all().front();
    EXPECT_EQ(w.name, QStringLiteral("Writing"));
    // The time is stored in seconds from a reference date, so the offset comes off the clock's
    // value.
    EXPECT_DOUBLE_EQ(w.saved, 1'800'000'000.0 - referenceDateOffset);
    ASSERT_EQ(w.apps.size(), 2u);
    EXPECT_EQ(w.apps[0].name, QStringLiteral("Zoom")); // capitals first
    // Two windows from process 10 and one from process 14. With the calendar's one they make the
    // four in the note.
    EXPECT_EQ(w.apps[0].windows.size(), 3u);
    EXPECT_EQ(w.apps[1].bundleID, QStringLiteral("org.calendar"));
    EXPECT_EQ(spaces->note(), QStringLiteral("Saved Writing: 2 apps, 4 windows."));
    EXPECT_EQ(defaults->value(QStringLiteral("workspaces")).toArray().size(), 1);

    // The same name again is a second workspace, newer last.
    spaces->capture(QStringLiteral("Writing"));
    ASSERT_EQ(spaces->all().size(), 2u);
    // Workspaces are told apart by id and not by name, which is why update() and remove() take an
    // id.
    EXPECT_NE(spaces->all()[0].id, spaces->all()[1].id);
}

TEST_F(WorkspacesTest, notesCountInTheSingularAndPlural)
{
    EXPECT_EQ(Workspaces::savedNote(QStringLiteral("A"), 1, 1), QStringLiteral("Saved A: 1 app, 1 window."));
    EXPECT_EQ(Workspaces::savedNote(QStringLiteral("A"), 3, 7),
              QStringLiteral("Saved A: 3 apps, 7 windows."));
    // Zero takes the plural, like every number but one.
    EXPECT_EQ(Workspaces::savedNote(QStringLiteral("A"), 0, 0),
              QStringLiteral("Saved A: 0 apps, 0 windows."));
    EXPECT_EQ(Workspaces::openedNote(QStringLiteral("W"), 1, {}), QStringLiteral("W: 1 window in place."));
    // The missing apps are listed in the order given; with none, as above, that sentence is left
    // out altogether.
    EXPECT_EQ(
        Workspaces::openedNote(QStringLiteral("W"), 0, {QStringLiteral("Alpha"), QStringLiteral("Beta")}),
        QStringLiteral("W: 0 windows in place. Not found: Alpha, Beta."));
}

TEST_F(WorkspacesTest, anAppShowingTooFewWindowsIsCheckedTwentyTimesThenPlaced)
{
    // One window is open where the workspace below has three frames, so the pass keeps waiting for
    // two that never come.
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10, {QRectF(10, 40, 300, 200)}, 100);
    auto spaces = make();
    Workspace w{QUuid::createUuid(),
                QStringLiteral("Work"),
                {{QStringLiteral("notes"),
                  QStringLiteral("Notes"),
                  {QRectF(200, 100, 500, 400), QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1)}}},
                0};
    spaces->open(w);
    // Set as soon as open() returns and cleared at the end of the pass. The note stays empty in
    // between.
    EXPECT_EQ(spaces->opening(), w.id);
    EXPECT_FALSE(spaces->note());
    drain();
    // Giving up is not a failure: after the last check the windows that are there get the first
    // saved frames.
    EXPECT_EQ(waits, Workspaces::checks);
    EXPECT_EQ(frameOf(100), QRectF(200, 100, 500, 400));
    EXPECT_FALSE(spaces->opening());
    // Counts the windows placed, not the three frames saved.
    EXPECT_EQ(spaces->note(), QStringLiteral("Work: 1 window in place."));
    // A running app is never brought forward, nor started again.
    EXPECT_TRUE(apps->raised.empty());
    EXPECT_TRUE(apps->activated.empty());
    EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(WorkspacesTest, enoughWindowsCostNoWaitAndExtraWindowsStay)
{
    // Windows and saved frames are paired in order: 100 takes the first frame, 101 the second, and
    // 102 has none and keeps its place.
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10,
        {QRectF(10, 40, 300, 200), QRectF(20, 50, 300, 200), QRectF(30, 60, 300, 200)}, 100);
    auto spaces = make();
    Workspace w{QUuid::createUuid(),
                QStringLiteral("W"),
                {{QStringLiteral("notes"),
                  QStringLiteral("Notes"),
                  {QRectF(100, 100, 500, 400), QRectF(3000, 100, 1600, 1000)}}},
                0};
    spaces->open(w);
    drain();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(frameOf(100), QRectF(100, 100, 500, 400));
    // The saved 1600 × 1000 exceeds 1440 × 875 both ways, so the shrunk frame is the whole
    // display.
    EXPECT_EQ(frameOf(101), display); // off every display: shrunk to the first and centred
    EXPECT_EQ(frameOf(102), QRectF(30, 60, 300, 200));
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 2 windows in place."));
}

TEST_F(WorkspacesTest, missingAppsAreNamedAndOnlyPlainIdsAreLaunched)
{
    launcher->installed << QStringLiteral("editor");
    // Stands in for the app starting up: its window appears only once the launcher has been
    // called, and not where the workspace wants it.
    launcher->onLaunch = [this](const QString&) {
        app(QStringLiteral("editor"), QStringLiteral("Editor"), 20, {QRectF(0, 30, 300, 300)}, 700);
    };
    auto spaces = make();
    Workspace w{QUuid::createUuid(),
                QStringLiteral("W"),
                {{QStringLiteral("alpha"), QStringLiteral("Alpha"), {QRectF(0, 30, 100, 100)}},
                 {QStringLiteral("../../bin/evil"), QStringLiteral("Evil"), {QRectF(0, 30, 100, 100)}},
                 {QStringLiteral("editor"), QStringLiteral("Editor"), {QRectF(300, 200, 640, 480)}},
                 {QStringLiteral("beta"), QStringLiteral("Beta"), {}}},
                0};
    spaces->open(w);
    drain();
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(launcher->launched[0].first, QStringLiteral("editor"));
    EXPECT_EQ(frameOf(700), QRectF(300, 200, 640, 480));
    // The missing apps keep the workspace's order, even with a found one between them. Beta is
    // named although it has no saved frames.
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 1 window in place. Not found: Alpha, Evil, Beta."));
}

// Saved by its window class, the app comes back under its desktop entry and is placed by the
// class; one started whose windows never show is neither counted as in place nor named as
// missing: it was found.
TEST_F(WorkspacesTest, anAppSavedByItsClassIsPlacedUnderItsEntryAndOneWithoutWindowsIsNotMissing)
{
    launcher->installed << QStringLiteral("XTerm") << QStringLiteral("ghost");
    launcher->onLaunch = [this](const QString& id) {
        // Ghost gets past this point without a window, so its launch succeeds and nothing ever
        // shows.
        if (id != QStringLiteral("XTerm")) return;
        // The process appears under another id than the one launched. Only the name and the window
        // class still say XTerm.
        apps->apps << RunningApp{QStringLiteral("debian-xterm"), QStringLiteral("XTerm"), 30};
        for (quint32 i = 0; i < 2; ++i) {
            DesktopWindow w;
            w.id = 800 + i;
            w.frame = QRectF(0, 30, 200, 100);
            // The second window gets pid 31, which no running app has, so the pid alone would not
            // lead to it.
            w.pid = 30 + i;
            w.appID = QStringLiteral("debian-xterm");
            apps->desktopWindows << w;
            // The class is what ties both windows to the saved id.
            apps->windowClasses.insert(w.id, QStringLiteral("XTerm"));
        }
    };
    auto spaces = make();
    spaces->open({QUuid::createUuid(),
                  QStringLiteral("W"),
                  {{QStringLiteral("XTerm"),
                    QStringLiteral("XTerm"),
                    {QRectF(100, 100, 300, 200), QRectF(500, 100, 300, 200)}},
                   {QStringLiteral("ghost"), QStringLiteral("Ghost"), {QRectF(0, 30, 100, 100)}}},
                  0});
    drain();
    EXPECT_EQ(frameOf(800), QRectF(100, 100, 300, 200));
    EXPECT_EQ(frameOf(801), QRectF(500, 100, 300, 200));
    // Two windows from XTerm, none from Ghost, and no list of missing apps.
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 2 windows in place."));
}

// An app started from a terminal goes by its class; it is saved by the desktop entry that starts
// it, together with the windows of a copy started from that entry, and comes back through it.
TEST_F(WorkspacesTest, anAppStartedFromATerminalIsSavedByItsEntryAndStartedThroughIt)
{
    mousepadFromATerminal();
    // The same program started from its entry: another process and another id, but the entry is
    // the one process 10 carries.
    app(QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), 11, {QRectF(400, 40, 300, 200)},
        200);
    auto spaces = make();
    spaces->capture(QStringLiteral("Notes"));
    ASSERT_EQ(spaces->all().size(), 1u);
    const Workspace saved = spaces->all().front();
    ASSERT_EQ(saved.apps.size(), 1u);
    EXPECT_EQ(saved.apps[0].bundleID, QStringLiteral("org.xfce.mousepad"));
    // Windows 100 and 200, joined in one entry although their processes go by different ids.
    EXPECT_EQ(saved.apps[0].windows.size(), 2u);

    // Both copies have quit, so opening the workspace has to start the app again.
    apps->apps.clear();
    apps->desktopWindows.clear();
    launcher->installed << QStringLiteral("org.xfce.mousepad");
    launcher->onLaunch = [this](const QString& id) {
        // Both new windows open at the same place, so their different frames below can only come
        // from the placing.
        app(id, QStringLiteral("Mousepad"), 20, {QRectF(0, 30, 300, 200), QRectF(0, 30, 300, 200)}, 700);
    };
    spaces->open(saved);
    drain();
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(launcher->launched[0].first, QStringLiteral("org.xfce.mousepad"));
    EXPECT_EQ(frameOf(700), QRectF(10, 40, 300, 200));
    EXPECT_EQ(frameOf(701), QRectF(400, 40, 300, 200));
    EXPECT_EQ(spaces->note(), QStringLiteral("Notes: 2 windows in place."));
}

// A copy started from a terminal is running: found by its entry, it is placed, not started again.
TEST_F(WorkspacesTest, aCopyStartedFromATerminalCountsAsTheRunningApp)
{
    mousepadFromATerminal();
    // Installed on purpose: a launch would have succeeded, so the empty list below shows that the
    // running copy was recognised.
    launcher->installed << QStringLiteral("org.xfce.mousepad");
    auto spaces = make();
    spaces->open(
        {QUuid::createUuid(),
         QStringLiteral("W"),
         {{QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), {QRectF(200, 100, 300, 200)}}},
         0});
    drain();
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_EQ(frameOf(100), QRectF(200, 100, 300, 200));
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 1 window in place."));
}

// A tiling manager takes every request and moves nothing: no window counts as in place, and
// the running app is not missing.
TEST_F(WorkspacesTest, onlyWindowsWhoseFrameGotWhereAskedCountAsInPlace)
{
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10, {QRectF(0, 30, 1440, 870)}, 100);
    app(QStringLiteral("mail"), QStringLiteral("Mail"), 11, {QRectF(0, 30, 1440, 870)}, 200);
    // Makes the fake behave like a tiling manager: it notes the frames asked for and leaves the
    // windows where they are.
    apps->manager = {QStringLiteral("i3"), {}, true};
    const Workspace w{QUuid::createUuid(),
                      QStringLiteral("W"),
                      {{QStringLiteral("notes"), QStringLiteral("Notes"), {QRectF(100, 100, 300, 200)}},
                       {QStringLiteral("mail"), QStringLiteral("Mail"), {QRectF(500, 100, 300, 200)}}},
                      0};
    auto spaces = make();
    spaces->open(w);
    drain();
    // Both windows were asked to move. The count in the note comes from the frames read
    // afterwards, not from the requests.
    EXPECT_EQ(apps->framesSet.size(), 2u);
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 0 windows in place."));

    // Where the manager moves them, both count.
    apps->manager = {};
    // The same workspace and the same windows; only the manager differs between the two passes.
    spaces->open(w);
    drain();
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 2 windows in place."));
}

TEST_F(WorkspacesTest, aFailedLaunchIsMissingAndLogged)
{
    launcher->installed << QStringLiteral("editor");
    // Installed and failing together: the app is found, and it is the launch itself that goes
    // wrong. The user sees it as not found, and the log gets a line.
    launcher->failing << QStringLiteral("editor");
    auto spaces = make();
    spaces->open({QUuid::createUuid(),
                  QStringLiteral("W"),
                  {{QStringLiteral("editor"), QStringLiteral("Editor"), {QRectF(0, 30, 100, 100)}}},
                  0});
    drain();
    EXPECT_EQ(spaces->note(), QStringLiteral("W: 0 windows in place. Not found: Editor."));
    EXPECT_EQ(log->lines.size(), 1);
}

TEST_F(WorkspacesTest, openDoesNothingWhileAPassRuns)
{
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10, {QRectF(10, 40, 300, 200)}, 100);
    auto spaces = make();
    // Two frames for an app with one window, the second of them empty, so this pass has a reason
    // to wait.
    const Workspace first{QUuid::createUuid(),
                          QStringLiteral("First"),
                          {{QStringLiteral("notes"), QStringLiteral("Notes"), {QRectF(0, 30, 10, 10), {}}}},
                          0};
    const Workspace second{QUuid::createUuid(), QStringLiteral("Second"), {}, 0};
    spaces->open(first);
    // Dropped, not queued for later: after drain() the note is still the first one's.
    spaces->open(second);
    EXPECT_EQ(spaces->opening(), first.id);
    drain();
    EXPECT_EQ(spaces->note(), QStringLiteral("First: 1 window in place."));
    // An empty workspace ends at once with no wait.
    waits = 0;
    spaces->open(second);
    drain();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(spaces->note(), QStringLiteral("Second: 0 windows in place."));
}

TEST_F(WorkspacesTest, updateCapturesFirstAndKeepsTheOldOneWhenNothingCouldBeRead)
{
    auto spaces = make();
    // Saved with no app running at all. capture() accepts an empty workspace, unlike update()
    // below.
    spaces->capture(QStringLiteral("A"));
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10, {QRectF(10, 40, 300, 200)}, 100);
    spaces->capture(QStringLiteral("B"));
    spaces->capture(QStringLiteral("C"));
    // A copy in the order A, B, C, to compare with and to take ids from once the list has changed.
    const auto before = spaces->all();

    // Nothing readable now: the good workspace stays as it was.
    apps->apps.clear();
    spaces->update(before[1].id);
    EXPECT_EQ(spaces->all(), before);
    EXPECT_EQ(spaces->note(), QStringLiteral("Nothing to save: no app window could be read."));

    // No frames are needed: window 100 from the earlier call still belongs to pid 10, and it is
    // the one window in the note.
    app(QStringLiteral("notes"), QStringLiteral("Notes"), 10, {}, 100);
    spaces->update(before[0].id);
    ASSERT_EQ(spaces->all().size(), 3u);
    // An update drops the old entry and adds the fresh capture at the end, so A, B, C becomes B,
    // C, A.
    EXPECT_EQ(spaces->all()[0].name, QStringLiteral("B"));
    EXPECT_EQ(spaces->all()[2].name, QStringLiteral("A"));
    // The updated workspace has a new id, so one remembered from before no longer finds it.
    EXPECT_NE(spaces->all()[2].id, before[0].id);
    EXPECT_EQ(spaces->note(), QStringLiteral("Saved A: 1 app, 1 window."));

    spaces->remove(spaces->all()[0].id);
    EXPECT_EQ(spaces->all().size(), 2u);
    // The removal is stored too and not only made in memory.
    EXPECT_EQ(defaults->value(QStringLiteral("workspaces")).toArray().size(), 2);
}

TEST_F(WorkspacesTest, anUnreadableListStartsEmptyAndIsKeptAsideAtTheFirstWrite)
{
    // One entry with an id that is no UUID is enough to make the list unreadable.
    const QJsonArray broken{
        QJsonObject{{"id", "not-a-uuid"}, {"name", "Old"}, {"apps", QJsonArray{}}, {"saved", 1}}};
    defaults->setValue(QStringLiteral("workspaces"), broken);
    auto spaces = make();
    EXPECT_TRUE(spaces->all().empty());
    // Loading writes nothing, so the stored list is untouched until there is something new to
    // save.
    EXPECT_EQ(defaults->value(QStringLiteral("workspaces")), QJsonValue(broken));
    spaces->capture(QStringLiteral("New"));
    // Copied to its own key before the new list takes the old one's place, so the user's data is
    // not lost.
    EXPECT_EQ(defaults->value(QStringLiteral("workspaces.unreadable")), QJsonValue(broken));
    EXPECT_EQ(log->lines.size(), 1);

    // What was written reads back the same.
    auto again = make();
    EXPECT_EQ(again->all(), spaces->all());
}
} // namespace

namespace {
// Uses the launcher itself, with no fake, against the user's applications folder.
TEST(DesktopAppLauncherTest, onlyPlainDesktopIdsNameAnApp)
{
    // An entry that would run if a path were taken for an id.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    // Creates the missing parent folders as well; without the folder the entry could not be opened
    // for writing.
    QDir().mkpath(folder);
    QFile entry(folder + QStringLiteral("/kw-probe.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The command is true, which ends at once, so even an entry that did get launched would do
    // nothing.
    entry.write("[Desktop Entry]\nType=Application\nName=Probe\nExec=true\n");
    // Flushes the text to disk before the launcher looks for it.
    entry.close();

    LazyAppLauncher launcher;
    // Shows that the entry is found by its plain id. Without this, the refusals below could just
    // mean that it was never seen.
    EXPECT_TRUE(launcher.isInstalled(QStringLiteral("kw-probe")));
    // In turn: empty, up and back down into the same folder, below a subfolder, the absolute path,
    // and a plain id that has no entry.
    for (const QString& id :
         {QString(), QStringLiteral("../applications/kw-probe"), QStringLiteral("x/kw-probe"),
          folder + QStringLiteral("/kw-probe"), QStringLiteral("kw-none")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(launcher.isInstalled(id));
        // launch() has to refuse for itself, as a caller may not have asked isInstalled() first.
        const auto error = launcher.launch(id);
        ASSERT_TRUE(error);
        // The error says that no such application exists, so the refusal came from the lookup and
        // not from a command that failed to start.
        EXPECT_TRUE(error->startsWith(QStringLiteral("No application")));
    }
}
} // namespace
