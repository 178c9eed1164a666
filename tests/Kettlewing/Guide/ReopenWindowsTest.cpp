/*
 * Plays windows opening, moving and closing on a fake desktop and checks what ReopenWindows
 * records and by which route it brings a window back. `make` builds the tool on the fixture's
 * fakes; a test then sends window events through `apps`, moves time on with `advance`, and reads
 * closed(), the stored reopen.closed list, `launched`, the pressed menu items, the frames set and
 * the toasts. Entries put into the settings have to be there before `make`, which is when the tool
 * reads them in these tests. Recording needs start(), while reopening a stored entry works without
 * it.
 */
#include "Kettlewing/Reopen/ReopenWindows.h"

#include "Kettlewing/Reopen/ReopenViews.h"
#include "Platform/Fake/FakeAppCatalog.h"
#include "Platform/Platform.h"
#include "WindowToolsFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

constexpr qint64 editorPid = 200;

struct ReopenTest : ::testing::Test, WindowToolsFixture {
    // Answers isRunning, apart from the app list in `apps`: emptying it plays the process ending,
    // while emptying the list only plays an app without windows.
    std::set<qint64> running{editorPid};
    std::vector<std::pair<QString, std::optional<std::filesystem::path>>> launched;

    ReopenTest()
    {
        // The id equals the window class that `open` gives its windows, which ties a window to its
        // app. The menu puts the reopen item between two others, so finding it takes more than
        // picking the first or last.
        apps->apps = {{u"org.example.Editor"_qs, u"Editor"_qs, editorPid}};
        menus->setMenus(
            editorPid,
            {{u"File"_qs, {{u"Save"_qs, {}}, {u"Reopen Closed Window"_qs, {}}, {u"Quit"_qs, {}}}}});
    }

    // Each call gives a new tool on the same settings and fakes, so a test can prepare stored
    // entries first and then see them loaded.
    std::unique_ptr<ReopenWindows> make()
    {
        ReopenWindows::Services s;
        s.defaults = defaults;
        s.clock = clock;
        s.apps = apps;
        s.menus = menus;
        s.log = log;
        s.toast = [this](const QString& t, const QString& d) { toasts.emplace_back(t, d); };
        // Delayed steps go to the fixture and run when a test advances time, so no test really
        // waits.
        s.later = [this](double seconds, std::function<void()> step) { later(seconds, std::move(step)); };
        // Work and its completion run at once in the calling thread. Results are there when the
        // call returns, with no event loop needed.
        s.background = [](std::function<void()> work, std::function<void()> done) {
            work();
            done();
        };
        // Launching succeeds every time here and is only noted, so no test covers a launch that
        // fails.
        s.launch = [this](const QString& id, const std::optional<std::filesystem::path>& file) {
            launched.emplace_back(id, file);
            return true;
        };
        s.isRunning = [this](qint64 pid) { return running.count(pid) != 0; };
        s.ownPid = 1;
        return std::make_unique<ReopenWindows>(s);
    }

    // Every window starts at the frame (10, 20, 600, 400). A test about frames moves its window
    // first, so that a restored frame can't be mistaken for this one.
    void open(quint32 id, const QString& title, qint64 pid = editorPid)
    {
        apps->windowOpened(
            DesktopWindow{id, QRectF(10, 20, 600, 400), 0, pid, title, u"org.example.Editor"_qs});
    }
};

TEST_F(ReopenTest, ClosedWindowIsRecordedWithItsMenuPathAfterTheDelay)
{
    auto tool = make();
    // Opened before start(), so the tool has to pick it up from the windows already there.
    open(11, u"notes.txt"_qs);
    tool->start();
    EXPECT_EQ(tool->trackedWindows(), 1);
    EXPECT_EQ(tool->reopenItemOf(editorPid), (QStringList{u"File"_qs, u"Reopen Closed Window"_qs}));

    apps->windowRetitled(11, u"notes.txt — changed"_qs);
    apps->windowClosed(11);
    // Just under and just over the delay: nothing after 0.59 s, the entry after 0.61 s.
    advance(0.59);
    EXPECT_TRUE(tool->closed().isEmpty());
    advance(0.02);
    ASSERT_EQ(tool->closed().size(), 1);
    const ClosedWindow& entry = tool->closed().first();
    // The title is the last one the window had, not the one it opened with.
    EXPECT_EQ(entry.title, u"notes.txt — changed"_qs);
    EXPECT_EQ(entry.appName, u"Editor"_qs);
    EXPECT_EQ(entry.reopenItem, (QStringList{u"File"_qs, u"Reopen Closed Window"_qs}));
    EXPECT_EQ(defaults->value(u"reopen.closed"_qs).toArray().size(), 1);
}

TEST_F(ReopenTest, AppQuittingWithinTheDelayAndDialogsLeaveNothing)
{
    auto tool = make();
    open(11, u"a"_qs);
    tool->start();
    // A dialog is none of the app's ordinary windows: the window system leaves it out of them.
    apps->minimised.insert(12);
    apps->windowOpened(DesktopWindow{12, QRectF(), 0, editorPid, u"Save As"_qs, u"org.example.Editor"_qs});
    apps->windowClosed(12);
    advance(1);
    EXPECT_TRUE(tool->closed().isEmpty());

    apps->windowClosed(11);
    // The window is closed first and the process ends within the delay. When the delay is over the
    // app is gone, so this was a quit and not a closed window.
    running.clear();
    advance(1);
    EXPECT_TRUE(tool->closed().isEmpty());
    EXPECT_EQ(tool->trackedWindows(), 0);
}

// A window manager restarting takes every window out of its list for a moment: none of them
// was closed. One destroyed meanwhile was, and keeps what it last showed.
TEST_F(ReopenTest, WindowsOnlyOutOfTheListAreNeverRecorded)
{
    auto tool = make();
    open(11, u"a"_qs);
    open(12, u"b"_qs);
    tool->start();
    // Leaving the list and being destroyed are separate events. Only the second starts a
    // recording, however long the window stays away.
    apps->windowUnlisted(11);
    apps->windowUnlisted(12);
    advance(1);
    // The same id comes back and is the same window, so the count below is two and not three.
    open(11, u"a"_qs);
    advance(1);
    EXPECT_TRUE(tool->closed().isEmpty());
    EXPECT_EQ(tool->trackedWindows(), 2);

    // Window 12 is still off the list when it is destroyed. It counts as closed, with the title it
    // had before it left.
    apps->windowClosed(12);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 1);
    EXPECT_EQ(tool->closed().first().title, u"b"_qs);
    apps->windowClosed(11);
    advance(1);
    EXPECT_EQ(tool->closed().size(), 2);
    EXPECT_EQ(tool->trackedWindows(), 0);
}

TEST_F(ReopenTest, ThreeRunsReopenNewestFirstThenSayNoneLeft)
{
    auto tool = make();
    tool->start();
    for (quint32 id : {21u, 22u, 23u})
        open(id, QStringLiteral("w%1").arg(id));
    advance(1.1); // the app is attached a moment after its first new window
    // These are the windows that get closed: 31, 32 and 33, titled w21, w22 and w23 after the
    // first three.
    for (quint32 id : {21u, 22u, 23u})
        open(id + 10, QStringLiteral("w%1").arg(id));
    for (quint32 id : {31u, 32u, 33u}) {
        apps->windowClosed(id);
        // Longer than the recording delay, so each entry is in the list before the next window
        // closes and the order is certain.
        advance(0.7);
    }
    ASSERT_EQ(tool->closed().size(), 3);
    // Window 33, closed last, comes first in the list; its title is w23.
    EXPECT_EQ(tool->closed().first().title, u"w23"_qs);

    for (int i = 0; i < 3; ++i) {
        tool->reopen();
        // Time for the delayed press of one run to happen before the next run starts.
        advance(0.4);
    }
    EXPECT_TRUE(tool->closed().isEmpty());
    // Each run pressed the app's own item, found this run.
    EXPECT_EQ(menus->pressed().size(), 3);
    tool->reopen();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().first, u"No closed windows"_qs);
    EXPECT_EQ(toasts.back().second, u"Close a window and it can come back with this key."_qs);
}

TEST_F(ReopenTest, StoredPathNeverPressesAnythingButTheFoundReopenItem)
{
    // A crafted entry naming Quit.
    ClosedWindow crafted(u"org.example.Editor"_qs, u"Editor"_qs, u"x"_qs, {},
                         QStringList{u"File"_qs, u"Quit"_qs}, {}, clock->now());
    defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson({crafted}));
    menus->setMenus(editorPid, {{u"File"_qs, {{u"Quit"_qs, {}}}}});
    auto tool = make();
    tool->reopen();
    advance(1);
    EXPECT_TRUE(menus->pressed().isEmpty());
}

TEST_F(ReopenTest, EntryWithNoRouteSaysSoAndLeaves)
{
    // No document and no reopen item, so there is no route at all. The entry is dropped after the
    // toast; otherwise it would stay first and block the older ones on every run.
    ClosedWindow none(u"org.example.Notes"_qs, u"Notes"_qs, u"Ideas"_qs, {}, {}, {}, clock->now());
    defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson({none}));
    auto tool = make();
    tool->reopen();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, u"Can't bring that one back"_qs);
    EXPECT_EQ(toasts[0].second, u"Notes didn’t say what “Ideas” showed."_qs);
    EXPECT_TRUE(tool->closed().isEmpty());
}

TEST_F(ReopenTest, OnlyAnExistingPlainFileIsReopenedWithTheRecordedApp)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reopen-docs";
    std::filesystem::create_directories(dir);
    const auto plain = dir / "a b.txt";
    std::ofstream(plain) << "x";
    const auto script = dir / "run.sh";
    std::ofstream(script) << "#!/bin/sh\n";
    // The execute bit is what sets this file apart from the plain one: it exists and is a regular
    // file, yet opening it could run it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Documents are stored as encoded URLs: "a b.txt" becomes "a%20b.txt" and has to be decoded
    // again before the launch.
    const auto url = [](const std::filesystem::path& p) {
        return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded);
    };
    QList<ClosedWindow> list;
    // In the order they are tried: a plain file, an executable one, a missing one and a folder.
    // Four runs give one launch, that of the first.
    for (const QString& doc : {url(plain), url(script), url(dir / "gone.txt"), url(dir)})
        list << ClosedWindow(u"org.example.Editor"_qs, u"Editor"_qs, u"d"_qs, doc, {}, {}, clock->now());
    defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson(list));
    auto tool = make();
    for (int i = 0; i < 4; ++i)
        tool->reopen();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, u"org.example.Editor"_qs);
    EXPECT_EQ(launched[0].second, plain);
    EXPECT_TRUE(toasts.empty());
}

// An app started from a terminal goes by its window class; its closed window is recorded by
// the desktop entry that starts it, so that its document comes back through that entry.
TEST_F(ReopenTest, AnAppStartedFromATerminalIsRecordedAndReopenedByItsEntry)
{
    const std::filesystem::path dir = std::filesystem::path(TestEnvironment::freshFolder("terminal-docs"));
    const auto file = dir / "draft.txt";
    std::ofstream(file) << "x";
    const QString url =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    // The app's id is now the window class, while desktopID names the entry that can start it. The
    // record has to hold the second, since that is what gets launched.
    apps->apps.first().id = u"Mousepad"_qs;
    apps->apps.first().desktopID = u"org.xfce.mousepad"_qs;
    menus->setDocument(editorPid, u"draft.txt"_qs, url);
    auto tool = make();
    // Sent directly because `open` would give the window the editor's class, which no longer
    // matches the app.
    apps->windowOpened(
        DesktopWindow{11, QRectF(10, 20, 600, 400), 0, editorPid, u"draft.txt"_qs, u"Mousepad"_qs});
    tool->start();
    apps->windowClosed(11);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 1);
    EXPECT_EQ(tool->closed().first().bundleID, u"org.xfce.mousepad"_qs);
    tool->reopen();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, u"org.xfce.mousepad"_qs);
    EXPECT_EQ(launched[0].second, file);
}

// The document a window shows, as the app says over the accessibility bus, is recorded with it
// and brings it back: the app opens the file, and the window showing it gets its frame back.
TEST_F(ReopenTest, DocumentIsRecordedAndItsWindowComesBackWhereItWas)
{
    const std::filesystem::path dir = std::filesystem::path(TestEnvironment::freshFolder("docs"));
    const auto file = dir / "notes.txt";
    std::ofstream(file) << "x";
    const QString url =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    // The fake finds a document by process and window title. Window 11 has one under this title,
    // and so will the later window 22; "untitled" has none.
    menus->setDocument(editorPid, u"notes.txt"_qs, url);
    auto tool = make();
    open(11, u"notes.txt"_qs);
    open(12, u"untitled"_qs);
    tool->start();
    // The frame to restore is the last one before closing, not the one from opening.
    apps->windowMoved(11, QRectF(70, 80, 500, 300));
    apps->windowActivated(11);
    // Window 12 closes after 11, so the list holds 12 at index 0 and 11 at index 1.
    apps->windowClosed(11);
    apps->windowClosed(12);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 2);
    EXPECT_EQ(tool->closed()[1].document, url);
    EXPECT_EQ(tool->closed()[0].document, std::nullopt);

    tool->reopen(tool->closed()[1]);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].second, file);
    // The app is slow: its window shows the document only after the first look.
    advance(1);
    EXPECT_TRUE(apps->framesSet.empty());
    // Two new windows appear and only 22 shows the document. Its untitled neighbour must not get
    // the frame, although it came first.
    open(21, u"untitled"_qs);
    open(22, u"notes.txt"_qs);
    advance(0.5);
    ASSERT_EQ(apps->framesSet.size(), 1u);
    EXPECT_EQ(apps->framesSet[0], (std::pair<quint32, QRectF>(22, QRectF(70, 80, 500, 300))));
    // Once the window is found the search is over. Ten more seconds set no second frame, so the
    // user can move the window without having it pulled back.
    advance(10);
    EXPECT_EQ(apps->framesSet.size(), 1u);
}

// Through the app's own reopen item, the window the press brings is the one that gets the
// frame; one that was there before keeps its place.
TEST_F(ReopenTest, WindowReopenedByTheMenuComesBackWhereItWas)
{
    auto tool = make();
    open(11, u"a"_qs);
    open(12, u"b"_qs);
    tool->start();
    apps->windowMoved(12, QRectF(300, 200, 400, 250));
    apps->windowRetitled(12, u"b2"_qs);
    apps->windowClosed(12);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 1);
    tool->reopen();
    // The item is pressed only after pressDelay. Window 11 is open all the while, yet no frame is
    // set until a new window turns up.
    advance(ReopenWindows::pressDelay + 0.01);
    ASSERT_EQ(menus->pressed().size(), 1);
    EXPECT_TRUE(apps->framesSet.empty());
    // A new id with the closed window's last title, "b2", as an app would bring it back.
    open(13, u"b2"_qs);
    advance(1);
    ASSERT_EQ(apps->framesSet.size(), 1u);
    EXPECT_EQ(apps->framesSet[0], (std::pair<quint32, QRectF>(13, QRectF(300, 200, 400, 250))));
}

// Closing its last window need not quit an app: one that runs without a window is asked for the
// window, not started a second time beside itself.
TEST_F(ReopenTest, AnAppRunningWithoutAWindowIsAskedNotStartedAgain)
{
    auto tool = make();
    open(11, u"a"_qs);
    tool->start();
    apps->windowClosed(11);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 1);
    // With no window the app lists as running no more; its process is still there.
    apps->apps.clear();
    // The process is found by the app's id, so its menu can still be used although the app list is
    // empty.
    apps->processes.insert(u"org.example.Editor"_qs, {editorPid});
    tool->reopen();
    advance(ReopenWindows::pressDelay + 0.01);
    EXPECT_TRUE(launched.empty()) << "a second copy was started";
    ASSERT_EQ(menus->pressed().size(), 1);

    // Not running at all: started.
    apps->processes.clear();
    open(12, u"b"_qs);
    apps->apps = {{u"org.example.Editor"_qs, u"Editor"_qs, editorPid}};
    apps->windowClosed(12);
    advance(1);
    ASSERT_EQ(tool->closed().size(), 1);
    apps->apps.clear();
    tool->reopen();
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(ReopenTest, UnreadableListIsKeptAsideBeforeTheFirstWrite)
{
    // Numbers can't be read as entries. The list then counts as empty, but the stored value stays
    // untouched until something is written.
    defaults->setValue(u"reopen.closed"_qs, QJsonArray{1, 2});
    auto tool = make();
    EXPECT_TRUE(tool->closed().isEmpty());
    EXPECT_EQ(defaults->value(u"reopen.closed"_qs), QJsonValue(QJsonArray{1, 2}));
    // Even clearing is a write: the old value is first copied to its own key and only then
    // replaced by an empty list.
    tool->clear();
    EXPECT_EQ(defaults->value(u"reopen.closed.unreadable"_qs), QJsonValue(QJsonArray{1, 2}));
    EXPECT_EQ(defaults->value(u"reopen.closed"_qs), QJsonValue(QJsonArray{}));
    // One line for the whole course of reading, keeping aside and writing.
    EXPECT_EQ(log->lines.size(), 1);
}

TEST_F(ReopenTest, ViewsFollowTheList)
{
    ClosedWindow doc(u"a"_qs, u"A"_qs, u""_qs, u"file:///x"_qs, {}, {}, clock->now());
    ClosedWindow menu(u"b"_qs, u"B"_qs, u"t"_qs, {}, QStringList{u"File"_qs, u"Reopen Closed Window"_qs}, {},
                      clock->now());
    ClosedWindow none(u"c"_qs, u"C"_qs, u"t"_qs, {}, {}, {}, clock->now());
    EXPECT_EQ(closedRowHow(doc), u"reopens its document"_qs);
    EXPECT_EQ(closedRowHow(menu), u"through Reopen Closed Window"_qs);
    EXPECT_EQ(closedRowHow(none), u"can't come back"_qs);
    // A path that is present but empty differs from none at all: the entry still counts as coming
    // back through the menu, only without an item to name.
    ClosedWindow emptyPath = menu;
    emptyPath.reopenItem = QStringList{};
    EXPECT_EQ(closedRowHow(emptyPath), u"through the app's menu"_qs);

    defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson({doc, none}));
    auto tool = make();
    ReopenOptions pane(*tool);
    ASSERT_EQ(pane.rows().size(), 2);
    EXPECT_EQ(pane.rows()[0]->titleText(), u"Untitled"_qs);
    // Without a route the row can't be reopened, but it can still be forgotten, as the click below
    // does.
    EXPECT_FALSE(pane.rows()[1]->reopenButton()->isEnabled());
    EXPECT_TRUE(pane.clearButton()->isEnabled());
    pane.rows()[1]->forgetButton()->click();
    EXPECT_EQ(tool->closed().size(), 1);
    pane.clearButton()->click();
    EXPECT_TRUE(tool->closed().isEmpty());
    EXPECT_FALSE(pane.clearButton()->isEnabled());
    // isHidden is asked because the pane is never shown, and isVisible would be false for
    // everything in it.
    EXPECT_FALSE(pane.emptyLabel()->isHidden());
}

// A row's icon is the one the app found for the entry's id shows in the menus; an id no
// installed app has shows none, whatever the icon theme holds under that name.
TEST_F(ReopenTest, ARowsIconIsItsInstalledAppsIcon)
{
    const std::filesystem::path dir = std::filesystem::path(TestEnvironment::freshFolder("reopen-icons"));
    const QString png = QString::fromStdString((dir / "editor.png").string());
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(png));
    auto catalog = std::make_shared<FakeAppCatalog>();
    catalog->idPaths = {{u"org.example.Editor"_qs, u"/usr/share/applications/org.example.Editor.desktop"_qs}};
    catalog->idIcons = {{u"org.example.Editor"_qs, png}};
    Platform::install<AppCatalog>(catalog);
    QList<ClosedWindow> list;
    // The second id is unknown to the catalog. It has the same app name and menu path as the
    // first, so only the catalog can make the difference.
    for (const QString& id : {u"org.example.Editor"_qs, u"org.example.Gone"_qs})
        list << ClosedWindow(id, u"App"_qs, id, std::nullopt, QStringList{u"File"_qs, u"Reopen"_qs}, {},
                             clock->now());
    defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson(list));
    auto tool = make();
    ReopenOptions pane(*tool);
    ASSERT_EQ(pane.rows().size(), 2);
    // Looks through all labels of a row, so it doesn't depend on where the icon sits.
    const auto hasIcon = [](const ClosedRow* row) {
        for (const QLabel* l : row->findChildren<QLabel*>())
            if (!l->pixmap().isNull()) return true;
        return false;
    };
    EXPECT_TRUE(hasIcon(pane.rows()[0])) << "the installed app's icon";
    EXPECT_FALSE(hasIcon(pane.rows()[1])) << "no app, no icon";
    // ReopenTest has no TearDown of its own, and the installed catalog would otherwise stay for
    // the tests that follow.
    Platform::reset();
}

} // namespace
