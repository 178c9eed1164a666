/*
 * Drives the launcher behind Run without drawing it: a test fills the fixture's fakes and stored
 * settings, builds a tool with make(), types a query, and reads the rows, the file source or the
 * status. Rows for sums, tools and settings pages can be checked right after setQuery(), while app
 * rows, files and window text arrive later and are waited for. The fakes belong to the fixture, so
 * tests that loop over cases clear what an earlier case left in them. Closing has to empty the
 * query, the rows and the source, and stop searches under way. The last test needs no fixture and
 * checks how a window that was read is found again to be raised.
 */
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Run/RunRegistration.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "RunFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
using Kind = RunItem::Kind;
using Source = RunTool::FileSource;

class RunToolTest : public RunFixture {};

TEST_F(RunToolTest, shouldPutASumFirstAndCopyItsAnswer)
{
    // The sum is worked out as 12*4 = 48, plus 3 = 51. The title carries an equals sign, but the
    // clipboard gets the bare number.
    auto run = make();
    openAndType(*run, QStringLiteral("12*4+3"));
    ASSERT_FALSE(run->items().empty());
    EXPECT_EQ(run->items()[0].title, "= 51");
    EXPECT_EQ(run->items()[0].subtitle, "Return copies 51");
    // Nothing has moved the selection, so this acts on row 0. The answer has to be the first row
    // for a plain Return to copy it.
    run->activate();
    EXPECT_EQ(clipboard->text(), "51");
    EXPECT_FALSE(run->isOpen());
    EXPECT_TRUE(run->query().isEmpty());
}

TEST_F(RunToolTest, shouldCopyAConversionsNumberWithoutItsUnit)
{
    auto run = make();
    // 5 km divided by 1.609344 is 3.10686, which is shown to four decimals as 3.1069.
    openAndType(*run, QStringLiteral("5 km to mi"));
    ASSERT_FALSE(run->items().empty());
    EXPECT_EQ(run->items()[0].title, "3.1069 mi");
    // Copying takes another way in than activate(), so the unit has to be dropped here as well.
    run->copySelection();
    EXPECT_EQ(clipboard->text(), "3.1069");
}

TEST_F(RunToolTest, shouldSearchASumLikeTextWithSumsOff)
{
    auto run = make();
    // The setter writes through to the stored settings at once, which is why the store can be read
    // before anything is typed.
    run->setSums(false);
    EXPECT_EQ(defaults->value(QStringLiteral("run.sums")), QJsonValue(false));
    openAndType(*run, QStringLiteral("12*4+3"));
    // The other rows may be anything, even none at all; the one thing ruled out is an answer row.
    for (const auto& item : run->items())
        EXPECT_NE(item.kind, Kind::answer);
}

TEST_F(RunToolTest, shouldRankAppsToolsSettingsAndPagesWithTheirTieBreaks)
{
    apps->installed = {{"Pick", "/apps/pick.desktop", {}}, {"Picker Pro", "/apps/pro.desktop", {}}};
    auto run = make();
    openAndType(*run, QStringLiteral("pick"));
    // App rows arrive after the query is set, so the full order can be compared once "Pick" is
    // there.
    ASSERT_TRUE(waitFor([&] { return titles(*run).contains("Pick"); }));
    // App "Pick" 1000+5, app "Picker Pro" 890+5, tool "Pick a Color" 888.
    EXPECT_EQ(titles(*run), (QStringList{"Pick", "Picker Pro", "Pick a Color"}));
    // The id joins "tool:", the tool's key and the row's title with nothing between the last two,
    // so renaming the row changes its id.
    EXPECT_EQ(run->items()[2].id, "tool:colorPickerPick a Color");
    EXPECT_EQ(run->items()[2].subtitle, QStringLiteral("Color Picker · ") + (Shortcut{8, 0x1900}).display());

    // A page found by keyword scores 398, 397, …; an app and a page never share a score here.
    run->setQuery(QStringLiteral("sleep"));
    EXPECT_EQ(titles(*run), (QStringList{"Battery", "Lock Screen"}));
    // Pages the desktop has no panel for are left out.
    settings->all = false;
    settings->pages = {QStringLiteral("com.apple.Lock-Screen-Settings.extension")};
    // The text is the same as before, yet the rows must be worked out anew: setQuery() can't skip
    // an unchanged query without keeping the page that has just gone.
    run->setQuery(QStringLiteral("sleep"));
    EXPECT_EQ(titles(*run), (QStringList{"Lock Screen"}));
    run->activate();
    EXPECT_EQ(settings->opened, QStringList{"com.apple.Lock-Screen-Settings.extension"});
}

TEST_F(RunToolTest, shouldOfferOnlyToolsThatAreOnAndFindThemByName)
{
    // The tool consults this set at each query, not just when it is made: the insert further down
    // takes effect on the same launcher with the same text.
    enabled = {ToolID::awake};
    auto run = make();
    // The words are the tool's name, in another order than the row's title "Pick a Color", so a
    // match on the title alone would not be enough.
    openAndType(*run, QStringLiteral("color picker"));
    EXPECT_FALSE(titles(*run).contains("Pick a Color"));
    enabled.insert(ToolID::colorPicker);
    run->setQuery(QStringLiteral("color picker"));
    EXPECT_TRUE(titles(*run).contains("Pick a Color"));
}

TEST_F(RunToolTest, shouldCutToEightRankedRows)
{
    // Padding to two digits gives titles of equal length, "Report 00" to "Report 11", so they
    // match the query equally well and their order decides. The first eight are 00 to 07, and 08
    // to 11 are cut.
    for (int i = 0; i < 12; ++i)
        apps->installed.append({QStringLiteral("Report %1").arg(i, 2, 10, QChar(u'0')),
                                QStringLiteral("/apps/r%1.desktop").arg(i),
                                {}});
    auto run = make();
    openAndType(*run, QStringLiteral("report"));
    ASSERT_TRUE(waitFor([&] { return run->items().size() >= 8; }));
    // Rows of other kinds may stand in the list too, so the app rows are counted on their own.
    QStringList local;
    for (const auto& i : run->items())
        if (i.kind == Kind::app) local.append(i.title);
    EXPECT_EQ(local.size(), 8);
    EXPECT_EQ(local.front(), "Report 00");
    EXPECT_EQ(local.back(), "Report 07");
}

TEST_F(RunToolTest, shouldOpenTheSettingsWindowAndRunToolsLater)
{
    auto run = make();
    openAndType(*run, QStringLiteral("kettlewing settings"));
    ASSERT_EQ(run->items()[0].id, "kw-settings");
    run->activate();
    EXPECT_EQ(openedWindows, QStringList{"settings"});

    openAndType(*run, QStringLiteral("pick a color"));
    run->activate();
    EXPECT_FALSE(run->isOpen());
    // This has to be checked before events are processed again: the launcher closes first, and the
    // tool starts on a later turn of the event loop. Running it inside activate() would fail here.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(waitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::colorPicker});
}

TEST_F(RunToolTest, shouldResetEverythingOnCloseAndDropLateFileResults)
{
    // The first query gets its answer from Ravelook: one file, a total of 1, in 0.5 ms. The hold
    // matters for the second query, which goes on to the other file search and stays there.
    ravelook->outcome = RavelookLink::Found{{{"/home/u/report.pdf", false}}, 1, 0.5};
    files->hold = true;
    auto run = make();
    openAndType(*run, QStringLiteral("report"));
    EXPECT_TRUE(run->fileSearchPending());
    ASSERT_TRUE(waitFor([&] { return run->fileSource().kind == Source::Case::ravelook; }));
    EXPECT_EQ(run->items().back().id, "file:/home/u/report.pdf");

    // A search still on its way when the launcher closes lands nowhere.
    ravelook->outcome = RavelookLink::NotRunning{};
    run->setQuery(QStringLiteral("reports"));
    // Waiting until the search has received its query makes close() meet one that is really under
    // way, rather than one not yet begun.
    ASSERT_TRUE(waitFor([&] { return !files->queries.isEmpty(); }));
    run->close();
    EXPECT_TRUE(run->items().empty());
    EXPECT_EQ(run->fileSource(), Source::none());
    EXPECT_FALSE(run->fileSearchPending());
    // Clearing the rows is not enough; closing must also cancel the held search, and the count
    // shows that it was told to stop.
    EXPECT_TRUE(waitFor([&] { return files->cancelled.load() == 1; }));
    // Events are processed for another 200 ms so that a late result has the chance to arrive.
    // Without this the two checks below would merely repeat those made right after close().
    QDeadlineTimer settle(200);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(run->items().empty());
    EXPECT_EQ(run->fileSource(), Source::none());
}

TEST_F(RunToolTest, shouldLetOnlyTheLastQuerysFilesLand)
{
    files->paths = {QStringLiteral("/home/u/first"), QStringLiteral("/home/u/second")};
    files->hold = true;
    auto run = make();
    openAndType(*run, QStringLiteral("fi"));
    // The first search must have started before the query changes, or there would be nothing to
    // cancel and "fi" might not be recorded.
    ASSERT_TRUE(waitFor([&] { return files->queries.size() == 1; }));
    run->setQuery(QStringLiteral("se"));
    ASSERT_TRUE(waitFor([&] { return files->queries.size() == 2; }));
    // The first search was cancelled by the second; releasing the second lands it.
    EXPECT_TRUE(waitFor([&] { return files->cancelled.load() == 1; }));
    files->gate.release();
    ASSERT_TRUE(waitFor([&] { return run->fileSource().kind == Source::Case::spotlight; }));
    EXPECT_EQ(files->queries, (QStringList{"fi", "se"}));
    // Ranked by the last component's match: "second" first.
    QStringList fileRows;
    // A file row has its folder as subtitle and its last component as title, so the two joined by
    // a slash give back the path.
    for (const auto& i : run->items())
        if (i.kind == Kind::file) fileRows.append(i.subtitle + u'/' + i.title);
    EXPECT_EQ(fileRows, (QStringList{"/home/u/second", "/home/u/first"}));
}

// One line of the table below. The first three fields set the scene: whether Ravelook is found
// among the apps, how it answers, and whether the other file search may step in. The last two are
// the expected source and the titles of all the rows, in order.
struct SourceCase {
    bool installed;
    RavelookLink::Outcome outcome;
    bool fallback;
    Source source;
    QStringList rows;
};

TEST_F(RunToolTest, shouldSayWhereFilesCameFrom)
{
    const QString home = QDir::homePath();
    // An answer from Ravelook is used as it is, and its total of 7 is kept though it lists one
    // file. When it is silent or not running, the other search steps in if allowed, and "Open
    // Ravelook" is added where it is installed. An error is shown as an error: there the other
    // search is allowed, yet its "hit" doesn't appear.
    const std::vector<SourceCase> cases{
        {false, RavelookLink::Found{{{"/x/a", false}}, 7, 1.5}, true, Source::ravelook(7, 1.5), {"a"}},
        {true,
         RavelookLink::NotRunning{},
         true,
         Source::spotlightBecause("Ravelook isn't running"),
         {"hit", "Open Ravelook"}},
        {false, RavelookLink::NotRunning{}, true, Source::spotlight(), {"hit"}},
        {true,
         RavelookLink::NoAnswer{},
         false,
         Source::spotlightBecause("Ravelook didn't answer"),
         {"Open Ravelook"}},
        {false, RavelookLink::NotRunning{}, false, Source::spotlightBecause(""), {}},
        {false, RavelookLink::Error{"index not ready"}, true, Source::ravelookError("index not ready"), {}},
    };
    files->paths = {home + QStringLiteral("/hit")};
    for (const SourceCase& c : cases) {
        // The fake is shared by all cases, so an installed Ravelook would otherwise carry over
        // into the next one.
        apps->idPaths.clear();
        if (c.installed)
            apps->idPaths.insert(QString::fromLatin1(RavelookLink::bundleID), "/apps/ravelook.desktop");
        ravelook->outcome = c.outcome;
        auto run = make();
        run->setUseSpotlight(c.fallback);
        run->open();
        // Neither "a" nor "hit" contains "zz", so the file rows show that results are taken as the
        // search gave them. A text that also matched apps or tools would add rows to the exact
        // lists compared below.
        run->setQuery(QStringLiteral("zz"));
        // Failures set a source as well, so leaving "none" marks the end of the search in each
        // case.
        ASSERT_TRUE(waitFor([&] { return run->fileSource().kind != Source::Case::none; }));
        EXPECT_EQ(run->fileSource(), c.source) << run->fileSource().text.toStdString();
        QStringList rows;
        for (const auto& i : run->items())
            rows.append(i.title);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(RunToolTest, shouldSearchNoFilesForShortOrWindowQueriesOrWhenOff)
{
    auto run = make();
    run->open();
    // One letter is too short for a file search, and a "w:" query is about windows. Both leave the
    // source at none, while the switch further down gives off, which the status can word
    // differently.
    run->setQuery(QStringLiteral("r"));
    ASSERT_TRUE(waitFor([&] { return !run->fileSearchPending(); }));
    EXPECT_EQ(run->fileSource(), Source::none());
    run->setQuery(QStringLiteral("w: invoice"));
    ASSERT_TRUE(waitFor([&] { return !run->fileSearchPending(); }));
    EXPECT_EQ(run->fileSource(), Source::none());
    run->setSearchFiles(false);
    EXPECT_EQ(defaults->value(QStringLiteral("run.files")), QJsonValue(false));
    run->setQuery(QStringLiteral("report"));
    ASSERT_TRUE(waitFor([&] { return run->fileSource() == Source::off(); }));
    // Checked at the end, this covers all three queries: Ravelook was not asked once.
    EXPECT_TRUE(ravelook->queries.isEmpty());
}

TEST_F(RunToolTest, shouldShowAnAppOnceWhenAFileRowReachesItThroughALink)
{
    QTemporaryDir dir;
    const QString real = dir.path() + QStringLiteral("/editor.desktop");
    // The target has to exist on disk for the link to lead to it; an empty file will do.
    QFile(real).open(QIODevice::WriteOnly);
    const QString link = dir.path() + QStringLiteral("/link.desktop");
    ASSERT_TRUE(QFile::link(real, link));
    apps->installed = {{"Editor", real, {}}};
    // Ravelook reports the link, not the app's own path. Comparing paths as text would list the
    // editor twice, so the link must be followed first. The text file beside it is a different
    // file and stays.
    ravelook->outcome =
        RavelookLink::Found{{{link, false}, {dir.path() + QStringLiteral("/editor.txt"), false}}, 2, 1};
    auto run = make();
    openAndType(*run, QStringLiteral("editor"));
    ASSERT_TRUE(waitFor([&] { return run->fileSource().kind == Source::Case::ravelook; }));
    EXPECT_EQ(titles(*run), (QStringList{"Editor", "editor.txt"}));
}

TEST_F(RunToolTest, shouldRevealAndCopyOnlyRowsWithAPath)
{
    ravelook->outcome = RavelookLink::Found{{{"/home/u/notes.txt", false}}, 1, 1};
    auto run = make();
    openAndType(*run, QStringLiteral("pick a color"));
    // The selected row is a tool, which has no path. Both calls must do nothing, and that includes
    // leaving the launcher open.
    run->reveal();
    run->copySelection();
    EXPECT_TRUE(run->isOpen());
    EXPECT_TRUE(opener->opened.isEmpty());
    run->setQuery(QStringLiteral("notes.txt"));
    ASSERT_TRUE(waitFor([&] { return !run->items().empty(); }));
    // A file row copies its full path, not the title shown, and then closes the launcher.
    run->copySelection();
    EXPECT_EQ(clipboard->text(), "/home/u/notes.txt");
    EXPECT_FALSE(run->isOpen());
}

TEST_F(RunToolTest, shouldReadTheSettingsAsStoredAndTreatBadValuesAsAbsent)
{
    // Text where a number belongs counts as not stored, so the default of 12 applies.
    defaults->setValue(QStringLiteral("run.fileLimit"), QStringLiteral("many"));
    defaults->setValue(QStringLiteral("run.windows"), true);
    EXPECT_EQ(make()->fileLimit(), 12);
    EXPECT_TRUE(make()->searchWindows());
    defaults->setValue(QStringLiteral("run.fileLimit"), 20);
    EXPECT_EQ(make()->fileLimit(), 20);
    // Numbers out of range come back unchanged, here and with 5000 below. They are brought into
    // range when files are asked for, not when the setting is read, so the stored value isn't
    // rewritten.
    defaults->setValue(QStringLiteral("run.fileLimit"), -4);
    EXPECT_EQ(make()->fileLimit(), -4);
    defaults->setValue(QStringLiteral("run.fileLimit"), 5000);
    EXPECT_EQ(make()->fileLimit(), 5000);
    auto run = make();
    run->setFileLimit(6);
    EXPECT_EQ(defaults->value(QStringLiteral("run.fileLimit")), QJsonValue(6));
}

// The stored number is held between 0 and 1000 when asking: 7 and 45 pass, 5000 becomes 1000 and
// -4 becomes 0. The other file search is given four times that as its cap, so 7 gives 28 and 5000
// gives 4000.
TEST_F(RunToolTest, shouldAskForTheStoredNumberOfFilesButNoMoreThanThePanelCanShow)
{
    struct Case {
        int stored;
        qint64 asked;
    };
    for (const Case c : {Case{7, 7}, Case{45, 45}, Case{5000, 1000}, Case{-4, 0}}) {
        defaults->setValue(QStringLiteral("run.fileLimit"), c.stored);
        // Both fakes keep a list over the whole loop; clearing them lets each case expect exactly
        // one entry.
        ravelook->limits.clear();
        files->caps.clear();
        auto run = make();
        run->open();
        run->setQuery(QStringLiteral("report"));
        ASSERT_TRUE(waitFor([&] { return !run->fileSearchPending() && !files->caps.isEmpty(); })) << c.stored;
        EXPECT_EQ(ravelook->limits, QList<qint64>{c.asked}) << c.stored;
        EXPECT_EQ(files->caps, QList<int>{int(4 * c.asked)}) << c.stored;
    }
}

TEST_F(RunToolTest, shouldToggleFromTheRegistrysRunEntryAndKeepTheQueryWhenOpenedAgain)
{
    auto run = make();
    run->toggle();
    EXPECT_TRUE(run->isOpen());
    run->setQuery(QStringLiteral("abc"));
    // Opening with a text while already open must not overwrite what was typed, so "abc" stays.
    run->open(QStringLiteral("other"));
    EXPECT_EQ(run->query(), "abc");
    run->toggle();
    EXPECT_FALSE(run->isOpen());

    ToolRegistry tools;
    registerRun(tools);
    // These checks ask whether the entry has something set for each part; none of it is called.
    EXPECT_TRUE(tools[ToolID::run].run);
    EXPECT_TRUE(tools[ToolID::run].stop);
    EXPECT_TRUE(tools[ToolID::run].card);
    EXPECT_FALSE(tools[ToolID::run].shortcutHelp.isEmpty());
}

// Window text: a stand-in window system whose pictures carry their text.
class RunWindowsTest : public RunFixture {
protected:
    // The functions hold a pointer to the fixture and look up its fields when called. A test can
    // therefore change failing or texts after this returns, but the result must not outlive the
    // fixture.
    RunWindows windows()
    {
        RunWindows w;
        w.canRead = [] { return true; };
        w.windows = [this] { return shown; };
        w.still = [this](quint32 id) {
            // An empty image stands for a window whose picture couldn't be taken.
            if (id == failing) return QImage();
            QImage image(4, 4, QImage::Format_RGB32);
            image.setText(QStringLiteral("lines"), texts.value(id));
            return image;
        };
        w.raise = [this](const WindowText& window, std::optional<QRectF> frame) {
            raised.append(window.id);
            raisedFrame = frame;
        };
        return w;
    }

    // Three of these five are meant to be read. Dock is just 60 high, and Menu ends in 3 where the
    // others have 0; the progress "1 of 3" in the test below counts neither.
    QList<RunWindowInfo> shown{
        {11, 500, "Mail", "Inbox", QRectF(0, 0, 800, 600), 0},
        {12, 501, "Sheets", "", QRectF(10, 10, 800, 600), 0},
        {13, 502, "Dock", "", QRectF(0, 0, 800, 60), 0},
        {14, 503, "Menu", "", QRectF(0, 0, 800, 600), 3},
        {15, 504, "Notes", "Todo", QRectF(20, 20, 400, 300), 0},
    };
    QHash<quint32, QString> texts{
        {11, "Invoice 1042 is due\nTotal 120"}, {12, "Invoice 1043\nsum 9"}, {15, "groceries"}};
    // No window listed above has the id 0, so nothing fails unless a test sets this.
    quint32 failing = 0;
    QList<quint32> raised;
    std::optional<QRectF> raisedFrame;
};

TEST_F(RunWindowsTest, shouldReadSuitableWindowsAndFindTheirText)
{
    defaults->setValue(QStringLiteral("run.windows"), true);
    failing = 15;
    auto run = make(windows());
    QStringList statuses;
    QObject::connect(run.get(), &RunTool::windowStatusChanged, [&] {
        if (run->windowStatus()) statuses.append(*run->windowStatus());
    });
    run->open();
    ASSERT_TRUE(waitFor([&] { return run->windowStatus() && run->windowStatus()->endsWith("read"); }));
    // Progress runs to "2 of 3", and the closing count takes the place of a third step. It counts
    // windows read, not tried: three suitable ones less the failing 15 leave 2.
    EXPECT_EQ(statuses, (QStringList{"Reading open windows…", "Reading open windows… 1 of 3",
                                     "Reading open windows… 2 of 3", "2 open windows read"}));

    run->setQuery(QStringLiteral("w: invoice"));
    // The shorter line ranks first.
    EXPECT_EQ(titles(*run), (QStringList{"Sheets", "Mail — Inbox"}));
    // The subtitle is the line that matched, not the window's whole text. In the titles, an app
    // whose window has no title stands alone, as "Sheets" does.
    EXPECT_EQ(run->items()[0].subtitle, "Invoice 1043");
    run->setQuery(QStringLiteral("1042"));
    ASSERT_EQ(run->items().back().kind, Kind::window);
    // Window text is found without "w:" too, but its rows come after the others, so the last row
    // has to be selected by hand.
    run->setSelected(int(run->items().size()) - 1);
    run->activate();
    EXPECT_EQ(raised, QList<quint32>{11});
    EXPECT_EQ(raisedFrame, QRectF(0, 0, 800, 600));
    // Closing forgot what was read.
    EXPECT_TRUE(run->windowTexts().empty());
    EXPECT_FALSE(run->windowStatus());
}

// The window system says why it can't list the windows; the status says it in place of a count.
TEST_F(RunWindowsTest, shouldSayWhyTheWindowsCouldntBeRead)
{
    defaults->setValue(QStringLiteral("run.windows"), true);
    auto system = std::make_shared<FakeRunningApps>();
    system->listError = QStringLiteral("no window manager that lists its windows is running");
    RunWindows w = windows();
    // The function holds a share of the fake, which keeps it alive for as long as the launcher can
    // still list windows.
    w.windows = [system] { return RunWindows::listed(*system); };
    auto run = make(w);
    run->open();
    // The failure is known as soon as open() returns, so there is nothing to wait for.
    EXPECT_EQ(
        run->windowStatus(),
        QStringLiteral("Couldn't read the windows: no window manager that lists its windows is running"));
    EXPECT_TRUE(run->windowTexts().empty());
    run->close();
    // Without any window system at all.
    w.windows = [] { return RunWindows::listed(*RunningApps::unavailable()); };
    auto bare = make(w);
    bare->open();
    EXPECT_EQ(bare->windowStatus(),
              QStringLiteral("Couldn't read the windows: no window system answers here"));
}

TEST_F(RunWindowsTest, shouldReadNothingWhenOffAndStopReadingOnClose)
{
    auto run = make(windows());
    run->open();
    EXPECT_FALSE(run->windowStatus());
    run->close();

    run->setSearchWindows(true);
    run->open();
    // The status appears within open(), before any window has been read. Closing right after it
    // catches the reading at its start.
    EXPECT_EQ(run->windowStatus(), "Reading open windows…");
    run->close();
    // As with the late files, 300 ms of events give a picture still on its way time to show up
    // wrongly.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(run->windowTexts().empty());
    EXPECT_FALSE(run->windowStatus());
}
} // namespace

namespace {
TEST_F(RunToolTest, shouldCloseWhenThePanelLosesActivationAndSearchNoFilesAfterwards)
{
    auto run = make();
    run->open();
    run->setQuery(QStringLiteral("report"));
    ASSERT_TRUE(run->panel());
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event is sent straight to the panel, so the test doesn't depend on a window manager
    // moving the focus.
    QCoreApplication::sendEvent(run->panel(), &deactivate);
    ASSERT_TRUE(waitFor([&] { return !run->isOpen(); }));
    EXPECT_TRUE(run->query().isEmpty());
    EXPECT_TRUE(run->items().empty());
    EXPECT_FALSE(run->fileSearchPending());
}
} // namespace

namespace {
TEST(RunWindowsRaise, shouldRaiseTheWindowReadOrItsProcesssWindowOfThatTitle)
{
    FakeRunningApps system;
    // Windows 7 and 8 share process and title and differ in id and frame, which is what the
    // choices below turn on. Window 9 has another title.
    system.desktopWindows = {{7, QRectF(0, 0, 500, 400), 0, 40, "Untitled", "editor"},
                             {8, QRectF(50, 50, 500, 400), 0, 40, "Untitled", "editor"},
                             {9, QRectF(0, 0, 300, 300), 0, 40, "Other", "editor"}};
    system.apps = {{"editor", "Editor", 40}};
    const auto listed = RunWindows::listed(system).windows;
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[1].title, "Untitled");
    // The app's name is looked up through process 40 in the list of apps, hence "Editor" and not
    // the window's own "editor".
    EXPECT_EQ(listed[1].app, "Editor");

    RunWindows::raiseIn(system, {8, 40, "Editor", "Untitled", {}}, QRectF(50, 50, 500, 400));
    EXPECT_EQ(system.raised, std::vector<quint32>{8});
    // Gone or retitled: the process's window of that title at the frame read, else the first.
    RunWindows::raiseIn(system, {99, 40, "Editor", "Untitled", {}}, QRectF(50, 50, 500, 400));
    RunWindows::raiseIn(system, {99, 40, "Editor", "Untitled", {}}, QRectF(1, 1, 1, 1));
    RunWindows::raiseIn(system, {99, 40, "Editor", "Gone", {}}, std::nullopt);
    // Id 8 still exists and is raised directly. Id 99 doesn't: with the frame at 50, 50 the title
    // leads to 8, with a frame that fits neither it leads to the first "Untitled", 7. The title
    // "Gone" fits no window, so the process's first one, again 7, is raised.
    EXPECT_EQ(system.raised, (std::vector<quint32>{8, 8, 7, 7}));
}
} // namespace
