// The File Locksmith window over a fake process table: what it says while looking and after,
// the rows, quitting politely or by force, and that only the process a scan saw is signalled.
#include "Kettlewing/Locksmith/LocksmithView.h"

#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Platform/Fake/FakeProcessTable.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <semaphore>

namespace fs = std::filesystem;

namespace {
// Builds one table entry whose executable path follows from its name: "viewer" gives
// /usr/bin/viewer. The list passed in always counts as readable, even when empty; a test that
// wants an unreadable process resets fdLinks afterwards.
Locksmith::ProcessSnapshot process(qint32 pid, const char* comm, std::vector<std::string> fds,
                                   quint32 uid = 1000)
{
    Locksmith::ProcessSnapshot p;
    p.pid = pid;
    p.uid = uid;
    p.comm = comm;
    p.exe = std::string("/usr/bin/") + comm;
    p.fdLinks = std::move(fds);
    return p;
}

// Puts a fake process table under the window and recorders in place of its two questions, so a
// test sets the answers beforehand and then reads what was asked, warned and sent. The view's
// callbacks capture the fixture, so a view must not outlive the test body that opened it.
class LocksmithViewTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::install<ProcessTable>(table); }
    // Takes the fake out of the platform again, so a later test doesn't find this one's processes.
    void TearDown() override { Platform::reset(); }

    // The view starts its first scan by itself; a test then waits for result(). Anything the scan
    // should meet, the processes, hooks or running apps, has to be in place before this call.
    std::unique_ptr<LocksmithView> open(std::vector<fs::path> items = {"/docs/Report.pdf"})
    {
        auto v = std::make_unique<LocksmithView>(std::move(items), [this] { ++closed; });
        v->setAsk([this](const FileHolder& h) {
            asked << h.name;
            return answer;
        });
        v->setWarn([this](const FileHolder& h) {
            warned << h.name;
            return goOn;
        });
        return v;
    }
    // Gives up after 500 rounds of 10 ms, about five seconds. qWait keeps the event loop turning,
    // which lets a finished scan deliver its result. The condition is asked once more for the
    // return value, so it must bear being called repeatedly.
    static bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && !done(); ++i)
            QTest::qWait(10);
        return done();
    }
    // Rows carry the process id as their object name. A process without a row gives null, and the
    // tests click the result unchecked, so wait for the scan first and fetch the button anew for
    // each click, as a new scan may bring new rows.
    static QPushButton* quitButton(LocksmithView& v, qint32 pid)
    {
        for (QWidget* r : v.rows())
            if (r->objectName() == QString::number(pid)) return r->findChild<QPushButton*>("quit");
        return nullptr;
    }

    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    // Cancel is the starting answer, so a test that forgets to choose one signals nothing.
    LocksmithView::Answer answer = LocksmithView::Answer::cancel;
    // False turns down the warning; a test has to set it before a force quit of the session goes
    // through.
    bool goOn = false;
    QStringList asked, warned;
    int closed = 0;
};
} // namespace

TEST_F(LocksmithViewTest, shouldSayWhatItFoundAndWhatItCouldNotSee)
{
    std::binary_semaphore go(0);
    // The hook runs on the scan's side and blocks there, which holds the window in its looking
    // state while the test thread reads it. If the scan ran on the test's own thread, this would
    // hang.
    table->beforeScan = [&](int) { go.acquire(); };
    auto v = open({"/docs/Report.pdf", "/docs/a", "/docs/b"});
    // Three items: the first one's file name stands for them and the other two are counted.
    EXPECT_EQ(v->title(), "Report.pdf and 2 more");
    EXPECT_EQ(v->subtitleLabel()->text(), "Checking which apps have it open");
    EXPECT_TRUE(v->lookingPart()->isVisibleTo(v.get()));
    // Looking again is allowed while a scan still runs, so results may arrive out of order;
    // shouldShowOnlyTheScanStartedLast covers that.
    EXPECT_TRUE(v->checkAgainButton()->isEnabled());
    go.release();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    EXPECT_EQ(v->subtitleLabel()->text(), "Not held open by your apps");
    EXPECT_TRUE(v->nothingPart()->isVisibleTo(v.get()));
    EXPECT_FALSE(v->noteLabel()->isVisibleTo(v.get()));

    // The semaphore was released once and that permit is used up, so with the hook still in place
    // the second scan would block forever.
    table->beforeScan = {};
    table->processes = {process(7, "locked", {}, 0), process(8, "locked", {}, 0), process(9, "locked", {}, 0),
                        process(10, "viewer", {"/docs/Report.pdf"})};
    // An empty optional means the links could not be read, whereas an empty list means nothing is
    // open. Only the first adds to the note, so three resets make "3 of them".
    table->processes[0].fdLinks.reset();
    table->processes[1].fdLinks.reset();
    table->processes[2].fdLinks.reset();
    v->checkAgainButton()->click();
    // This wait depends on the click having emptied result(); otherwise the first scan's result
    // would end it at once.
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    EXPECT_EQ(v->subtitleLabel()->text(), "1 app or process has it open");
    EXPECT_TRUE(v->noteLabel()->isVisibleTo(v.get()));
    EXPECT_EQ(v->noteLabel()->text(),
              "The system doesn't let an app look inside processes of other users (3 of them, "
              "mostly the system's). They're not shown.");
}

TEST_F(LocksmithViewTest, shouldListFourEntriesOfAHolderAndCountTheRest)
{
    // The item looked for is the folder /docs, so the files beneath it count as its entries. Six
    // are held, four are listed, and 6 - 4 = 2 go into "and 2 more".
    std::vector<std::string> six;
    for (int i = 1; i <= 6; ++i)
        six.push_back("/docs/f" + std::to_string(i));
    // The names differ only in case and the processes share a file, yet each process keeps a row
    // of its own.
    table->processes = {process(20, "Editor", six), process(21, "editor", {"/docs/f1"})};
    auto v = open({"/docs"});
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    EXPECT_EQ(v->subtitleLabel()->text(), "2 apps or processes have it open");
    ASSERT_EQ(v->rows().size(), 2u);
    QStringList lines;
    // Labels without text are skipped, which leaves just the words a user would read in the row.
    for (auto* l : v->rows()[0]->findChildren<QLabel*>())
        if (!l->text().isEmpty()) lines << l->text();
    EXPECT_TRUE(lines.contains("Editor"));
    EXPECT_TRUE(lines.contains("PID 20"));
    EXPECT_TRUE(lines.contains("/docs/f4"));
    EXPECT_FALSE(lines.contains("/docs/f5"));
    EXPECT_TRUE(lines.contains("and 2 more"));
}

TEST_F(LocksmithViewTest, shouldQuitThePinnedProcessThenLookAgain)
{
    table->processes = {process(30, "viewer", {"/docs/Report.pdf"}),
                        process(31, "player", {"/docs/Report.pdf"})};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));

    // Cancelling quits nothing.
    quitButton(*v, 30)->click();
    EXPECT_EQ(asked, QStringList{"viewer"});
    EXPECT_TRUE(table->sent.empty());

    answer = LocksmithView::Answer::quit;
    quitButton(*v, 30)->click();
    // Checked without waiting: the signal goes out during the click itself.
    EXPECT_EQ(table->sent, (std::vector<FakeProcessTable::Sent>{{30, 0, ProcessTable::Signal::terminate}}));
    // The old result may still be there after the click, so a filled result() proves nothing
    // alone. The scan count has to rise as well, which shows that the window looked again unasked.
    const int before = table->scans;
    ASSERT_TRUE(waitUntil([&] { return table->scans > before && v->result().has_value(); }));
    // The fake ends a process it signals unless endOnSignal is turned off, so process 30 is gone
    // and 31 remains.
    EXPECT_EQ(v->rows().size(), 1u);

    answer = LocksmithView::Answer::forceQuit;
    quitButton(*v, 31)->click();
    // The polite signal to process 30 is still first in the list, so the newest entry is the one
    // to compare.
    EXPECT_EQ(table->sent.back(), (FakeProcessTable::Sent{31, 0, ProcessTable::Signal::kill}));
    // A force quit alone brings no warning; it takes a process of the session, as Xorg below.
    EXPECT_TRUE(warned.isEmpty());
}

TEST_F(LocksmithViewTest, shouldCloseAnAppsWindowsInsteadOfTerminatingIt)
{
    auto apps = std::make_shared<FakeRunningApps>();
    DesktopWindow editor;
    editor.id = 0x400001;
    editor.pid = 35;
    // This window belongs to process 36, which holds nothing. It must stay open, which shows that
    // windows are picked by process id and not closed wholesale.
    DesktopWindow other;
    other.id = 0x500001;
    other.pid = 36;
    apps->desktopWindows = {editor, other};
    Platform::install<RunningApps>(apps);
    // Signalled processes stay in the table, so nothing disappears between the two clicks.
    table->endOnSignal = false;
    table->processes = {process(35, "editor", {"/docs/Report.pdf"}),
                        process(37, "daemon", {"/docs/Report.pdf"})};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    answer = LocksmithView::Answer::quit;
    // With a window: asked to close it, as its close button would, so it can offer to save.
    quitButton(*v, 35)->click();
    EXPECT_EQ(apps->closed, std::vector<quint32>{0x400001});
    EXPECT_TRUE(table->sent.empty());
    // Without one: SIGTERM.
    quitButton(*v, 37)->click();
    EXPECT_EQ(table->sent, (std::vector<FakeProcessTable::Sent>{{37, 0, ProcessTable::Signal::terminate}}));
    // Still the one window: the process without a window caused no further close.
    EXPECT_EQ(apps->closed, std::vector<quint32>{0x400001});
}

TEST_F(LocksmithViewTest, shouldTerminateAnAppStillRunningWithoutAWindowAfterClosingIt)
{
    auto apps = std::make_shared<FakeRunningApps>();
    // Four processes that start alike and differ in what happens after their window is asked to
    // close. Just the first should be signalled in the end.
    const qint32 lingers = 35, asksToSave = 36, closes = 37, replaced = 38;
    for (qint32 pid : {lingers, asksToSave, closes, replaced}) {
        DesktopWindow w;
        // The window id is derived from the process id: 0x400000 + 35 is 0x400023, the first id in
        // the list expected below.
        w.id = quint32(0x400000 + pid);
        w.pid = pid;
        apps->desktopWindows << w;
    }
    Platform::install<RunningApps>(apps);
    table->endOnSignal = false;
    for (qint32 pid : {lingers, asksToSave, closes, replaced})
        table->processes.push_back(process(pid, "app", {"/docs/Report.pdf"}));
    auto v = open();
    // Shortens the wait between closing the windows and signalling. It has to be set before the
    // clicks that start it.
    v->setPoliteWait(50);
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    answer = LocksmithView::Answer::quit;
    for (qint32 pid : {lingers, asksToSave, closes, replaced})
        quitButton(*v, pid)->click();
    // Each was asked to close its window first; nothing is signalled before the wait.
    EXPECT_EQ(apps->closed, (std::vector<quint32>{0x400023, 0x400024, 0x400025, 0x400026}));
    // The event loop has not run since the clicks, so no timer can have fired yet and the check
    // doesn't depend on the machine's speed.
    EXPECT_TRUE(table->sent.empty());
    // One closes its window but keeps running; one shows its window still (a save question);
    // one ends; one ends and its id goes to a newcomer.
    apps->desktopWindows.erase(std::remove_if(apps->desktopWindows.begin(), apps->desktopWindows.end(),
                                              [&](const DesktopWindow& w) { return w.pid != asksToSave; }),
                               apps->desktopWindows.end());
    // Three of the four now have no window. This one is left out because its process has ended.
    table->end(closes);
    // Here the id is still in use but by another process, so finding the id alone must not be
    // enough to signal it.
    table->restart(replaced);
    ASSERT_TRUE(waitUntil([&] { return !table->sent.empty(); }));
    // The wait above ends with the first signal. This pause gives a wrong second or third one time
    // to show up before the list is compared.
    QTest::qWait(100);
    EXPECT_EQ(table->sent,
              (std::vector<FakeProcessTable::Sent>{{lingers, 0, ProcessTable::Signal::terminate}}));
}

TEST_F(LocksmithViewTest, shouldNameAProcessAfterItsApplication)
{
    table->processes = {process(41, "gnome-text-edit", {"/docs/Report.pdf"}),
                        process(42, "sleep", {"/docs/Report.pdf"})};
    // Only process 41 has an application entry; 42 has none and falls back to its process name.
    table->applications[41] = {"Text Editor", "org.gnome.TextEditor"};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    // Collects just the three names in question, leaving out ids and paths. Comparing the whole
    // list proves both that the application's name is shown and that "gnome-text-edit" is not
    // shown beside it.
    QStringList shown;
    for (QWidget* r : v->rows())
        for (QLabel* l : r->findChildren<QLabel*>())
            if (l->text() == "Text Editor" || l->text() == "sleep" || l->text() == "gnome-text-edit")
                shown << l->text();
    EXPECT_EQ(shown, (QStringList{"Text Editor", "sleep"}));
}

TEST_F(LocksmithViewTest, shouldNeverSignalAProcessThatCameAfterTheScan)
{
    table->processes = {process(40, "viewer", {"/docs/Report.pdf"})};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    // The viewer ends; another process is given its id before the user answers.
    table->restart(40);
    // The strongest answer is used on purpose: the row still shows the old viewer, and even a
    // force quit must not reach the newcomer that now has id 40.
    answer = LocksmithView::Answer::forceQuit;
    quitButton(*v, 40)->click();
    EXPECT_TRUE(table->sent.empty());
}

TEST_F(LocksmithViewTest, shouldWarnBeforeForceQuittingTheSession)
{
    table->processes = {process(50, "Xorg", {"/docs/Report.pdf"}),
                        process(51, "viewer", {"/docs/Report.pdf"})};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    answer = LocksmithView::Answer::forceQuit;
    // goOn is still false, so the warning appears and is declined: the name is recorded but no
    // signal leaves.
    quitButton(*v, 50)->click();
    EXPECT_EQ(warned, QStringList{"Xorg"});
    EXPECT_TRUE(table->sent.empty());
    goOn = true;
    // The declined attempt left the row usable, so the same button can be pressed again, this time
    // with the warning accepted.
    quitButton(*v, 50)->click();
    EXPECT_EQ(table->sent, (std::vector<FakeProcessTable::Sent>{{50, 0, ProcessTable::Signal::kill}}));
    // A polite quit of the session is no risk: no warning.
    warned.clear();
    table->endOnSignal = false;
    answer = LocksmithView::Answer::quit;
    // The kill ended the earlier Xorg in the fake table, so the polite case needs a new one and a
    // new scan.
    table->processes = {process(52, "Xorg", {"/docs/Report.pdf"})};
    v->refresh();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    quitButton(*v, 52)->click();
    EXPECT_TRUE(warned.isEmpty());
}

TEST_F(LocksmithViewTest, shouldShowOnlyTheScanStartedLast)
{
    std::binary_semaphore first(0);
    // Atomic because the scan sets it on its own thread while the test thread polls it.
    std::atomic<bool> held = false;
    table->beforeScan = [&](int n) {
        // Scans are numbered from 1. Only the first is held; the one started by the button runs
        // straight through.
        if (n != 1) return;
        held = true;
        first.acquire();
    };
    table->processes = {process(60, "viewer", {"/docs/Report.pdf"})};
    auto v = open();
    // Waits until scan 1 really sits in the hook. Changing the table earlier could let it pass for
    // the second.
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // The first scan is held; a second, started later, finds the viewer gone.
    table->processes.clear();
    v->checkAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    EXPECT_TRUE(v->result()->holders.empty());
    // The viewer is put back so the late scan has something different to report; two equal results
    // could not show which one the window kept.
    table->processes = {process(60, "viewer", {"/docs/Report.pdf"})};
    first.release();
    // The first scan finds the viewer; its result reaches the window, shown or let go.
    ASSERT_TRUE(waitUntil([&] { return table->dropped(1) || !v->result()->holders.empty(); }));
    // The wait ended on either outcome, dropped or wrongly shown, so a failure is reported here
    // and not as a timeout.
    EXPECT_TRUE(v->result()->holders.empty()) << "an older scan replaced a newer one";
}

// The window is open while the scan runs; the rows that come back are laid out before they are
// painted, so they are painted once and not again as each one settles.
TEST_F(LocksmithViewTest, shouldPaintTheRowsOnceWhenTheResultComes)
{
    // Installed on the application, this filter sees the events of its widgets and counts paints
    // per object. Returning false lets each event go on to its receiver, so watching changes
    // nothing.
    struct Paints : QObject {
        std::map<QObject*, int> count;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++count[o];
            return false;
        }
    } paints;
    // Holds the result back until the window is on screen and the filter is in place, so the first
    // paint of the rows is counted too.
    std::binary_semaphore go(0);
    table->beforeScan = [&](int) { go.acquire(); };
    table->processes = {process(70, "viewer", {"/docs/Report.pdf"}),
                        process(71, "editor", {"/docs/Report.pdf"})};
    auto v = open();
    v->resize(600, 440);
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    // The busy spinner repaints itself and what lies under it on every tick, and a loaded machine
    // lets a tick in after the result: it goes first, so only what the result brings is counted.
    v->lookingPart()->hide();
    QTest::qWait(50);
    qApp->installEventFilter(&paints);
    go.release();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    // Time for a needless second paint to happen and be counted before the filter goes.
    QTest::qWait(200);
    qApp->removeEventFilter(&paints);
    ASSERT_EQ(v->rows().size(), 2u);
    for (QWidget* r : v->rows()) {
        // Looking up an object that was never painted gives 0, so a row that stayed unpainted
        // fails here just as one painted twice does.
        EXPECT_EQ(paints.count[r], 1) << r->objectName().toStdString();
        for (auto* l : r->findChildren<QLabel*>())
            EXPECT_EQ(paints.count[l], 1) << l->text().toStdString();
    }
}

TEST_F(LocksmithViewTest, shouldNeverListItsOwnProcessAndCloseOnDone)
{
    // The test program stands in for the application: its own id is in the table and holds the
    // file, but must not be offered for quitting.
    const qint32 self = qint32(QCoreApplication::applicationPid());
    table->processes = {process(self, "kettlewing", {"/docs/Report.pdf"})};
    auto v = open();
    ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
    EXPECT_TRUE(v->result()->holders.empty());
    // Without any items there is nothing to look for, and no window comes back.
    EXPECT_EQ(LocksmithTool::openLocksmith({}), nullptr);
    v->doneButton()->click();
    EXPECT_EQ(closed, 1);
}

// A desktop without an icon theme still gets the file's and each program's icon: the style's own.
TEST_F(LocksmithViewTest, shouldShowTheFileAndEveryHolderWithAnIconWhereNoThemeHasOne)
{
    // Put back for the tests after, whatever this one ends on.
    struct Themes {
        QString name = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
        QStringList paths = QIcon::themeSearchPaths(), fallbackPaths = QIcon::fallbackSearchPaths();
        // Runs on each way out of the test, a failed ASSERT included, because that returns from
        // the function early.
        ~Themes()
        {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setFallbackSearchPaths(fallbackPaths);
            QIcon::setThemeName(name);
            QIcon::setFallbackThemeName(fallback);
        }
    } kept;
    // With both search paths empty and a made-up theme name, no theme lookup can succeed, so any
    // picture found has to come from elsewhere.
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("no-such-theme"));
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("Report.pdf")).toStdString();
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before a view asks about it.
    std::ofstream(file) << "%PDF-1.4";
    table->processes = {process(30, "nameless-tool", {file}), process(31, "other-tool", {file})};
    // The second round opens a fresh view after the icons were asked for once, so an empty icon
    // remembered from the first round would be noticed.
    for (int round = 0; round < 2; ++round) {
        auto v = open({file});
        ASSERT_TRUE(waitUntil([&] { return v->result().has_value(); }));
        ASSERT_EQ(v->rows().size(), 2u);
        const auto shown = [](QWidget* w) {
            for (auto* l : w->findChildren<QLabel*>())
                if (!l->pixmap().isNull()) return true;
            return false;
        };
        bool header = false;
        // A picture outside both the list and the nothing-found part counts as the header's, so a
        // holder's icon can't pass for the file's.
        for (auto* l : v->findChildren<QLabel*>())
            header = header || (!l->pixmap().isNull() && !v->listPart()->isAncestorOf(l) &&
                                !v->nothingPart()->isAncestorOf(l));
        EXPECT_TRUE(header) << "round " << round;
        for (QWidget* r : v->rows())
            EXPECT_TRUE(shown(r)) << "round " << round << ", pid " << r->objectName().toStdString();
    }
}
