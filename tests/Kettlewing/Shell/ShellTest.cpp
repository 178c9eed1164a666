/*
 * Tests the app's shell: the URL inbox, Finder requests, start-up and quitting, windows, the tray,
 * the panel header and notice texts. A request enters through UrlInbox, which holds it until
 * opened, and reaches FinderTools::handle, which either emits accepted or writes one log line;
 * carryOutFinderRequests turns an accepted one into a window. Platform services,
 * FinderTools::shared() and the content functions in Scenes are shared by the whole process, so
 * the ShellTest fixture sets them up and clears them around each test. Tests that use
 * KettlewingApp call finishLaunching before they expect requests to be handled.
 */
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderRequests.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Shell/KettlewingApp.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Notice.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/UrlInbox.h"
#include "Platform/Fake/FakeAppControl.h"
#include "Platform/Fake/FakeResidentMemory.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/FakeTrayHost.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {
// Gives each test empty in-memory preferences and its own log, both reachable as members, so a
// test can store settings beforehand and read what was logged.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_shared<MemoryDefaults>();
        log = std::make_shared<FakeSystemLog>();
        Platform::install<Defaults>(defaults);
        Platform::install<SystemLog>(log);
        // Drops any check left on the shared object by earlier code. Without one, whether a tool
        // is on follows the tools.enabled list in the preferences, which is how the tests below
        // switch tools.
        FinderTools::shared().setToolIsOn({});
        // The actions as the app's tools register them.
        FinderTools::shared().setActions(ToolRegistry::shared().finderActions());
    }
    void TearDown() override
    {
        // The content functions are static and some capture a test's locals by reference, so they
        // must not stay set after that test.
        Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID), {});
        Scenes::setWindowContent(QString::fromLatin1(Scenes::welcomeID), {});
        Scenes::setFeedbackContent({});
        // No event loop runs between tests, so objects waiting in deleteLater() are deleted here,
        // while the platform services are still installed. The reset has to come after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }
    std::shared_ptr<MemoryDefaults> defaults;
    std::shared_ptr<FakeSystemLog> log;
};

// Writes both inbox signals into one list, so the order of URLs and panel requests among each
// other can be checked. The lambdas hold this object's address: it must stay in place as long as
// the inbox emits.
struct Recorder {
    QStringList events;
    void attach(UrlInbox& inbox)
    {
        QObject::connect(&inbox, &UrlInbox::urlArrived,
                         [this](const QByteArray& u) { events << QString::fromUtf8(u); });
        QObject::connect(&inbox, &UrlInbox::panelRequested, [this] { events << QStringLiteral("panel"); });
    }
};
} // namespace

TEST(UrlInbox, holdsEverythingUntilOpenThenPassesItOnInOrder)
{
    UrlInbox inbox;
    Recorder r;
    r.attach(inbox);
    inbox.receive("kettlewing://finder/rename?p=/a");
    // An empty message asks for the panel. It waits in the same queue as the URLs, so it must come
    // out between the two.
    inbox.receive({});
    inbox.receive("kettlewing://finder/print?p=/b");
    EXPECT_TRUE(r.events.isEmpty());
    inbox.open();
    EXPECT_EQ(r.events,
              (QStringList{QStringLiteral("kettlewing://finder/rename?p=/a"), QStringLiteral("panel"),
                           QStringLiteral("kettlewing://finder/print?p=/b")}));
    // Once open, the inbox passes a message on within the call.
    inbox.receive("kettlewing://finder/resize");
    EXPECT_EQ(r.events.last(), QStringLiteral("kettlewing://finder/resize"));
}

TEST(UrlInbox, textThatIsNotAUrlIsDroppedSilently)
{
    UrlInbox inbox;
    Recorder r;
    r.attach(inbox);
    inbox.open();
    inbox.receive("not a url at all");
    // Bad twice over: a space in the host and an escape, %zz, that is not hexadecimal.
    inbox.receive("kettlewing://fin der/%zz");
    inbox.receive("kettlewing://finder/print");
    // The whole list is compared, so this also shows that dropped text did not turn into a panel
    // request.
    EXPECT_EQ(r.events, QStringList{QStringLiteral("kettlewing://finder/print")});
}

// One request with the tools switched on for it and the log line it should leave.
struct FinderCase {
    const char* name;
    const char* url;
    const char* enabled; // comma-separated raw values
    const char* logged;  // null: accepted
};

class FinderRequests : public ShellTest, public ::testing::WithParamInterface<FinderCase> {};

TEST_P(FinderRequests, checksTokenToolAndActionAndNeverLogsTheToken)
{
    defaults->setText(QStringLiteral("finder.token"), QStringLiteral("s3cret-token"));
    // SkipEmptyParts makes an empty string mean no tools, where a plain split would give one tool
    // with an empty name.
    defaults->setTextList(
        QStringLiteral("tools.enabled"),
        QString::fromLatin1(GetParam().enabled).split(QLatin1Char(','), Qt::SkipEmptyParts));
    QSignalSpy accepted(&FinderTools::shared(), &FinderTools::accepted);
    FinderTools::shared().handle(std::string_view(GetParam().url));
    if (!GetParam().logged) {
        EXPECT_EQ(accepted.count(), 1);
        // An accepted request leaves nothing in the log, so neither its token nor its paths can
        // appear there.
        EXPECT_TRUE(log->lines.isEmpty());
        return;
    }
    EXPECT_EQ(accepted.count(), 0);
    // Exactly one line per refusal; the ASSERT also guards the index below.
    ASSERT_EQ(log->lines.size(), 1);
    EXPECT_EQ(log->lines[0], QString::fromUtf8(GetParam().logged));
    // The stored token, its cut-off form and its lengthened form all start with s3cret, so this
    // one check covers those rows.
    EXPECT_FALSE(log->lines[0].contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(log->lines[0].contains(QStringLiteral("wrong-one")));
    EXPECT_FALSE(log->lines[0].contains(QStringLiteral("/secret/path")));
}

// The token must match as a whole: s3cret is too short and s3cret-token2 too long. Each action
// belongs to a tool: rename to glenrow, resize to imageResizer, newFile to newFromTemplate, print
// and printDialog to print. A request without a token, or with an unknown action or host, is no
// Finder request at all. Paths must be absolute and free of climbing parts, must not be empty, and
// may not hold a NUL once %00 is decoded. The printDialog row carries no path and is still
// accepted, so having none is no ground for refusal here.
INSTANTIATE_TEST_SUITE_P(
    Requests, FinderRequests,
    ::testing::Values(
        FinderCase{"rightTokenAndToolOnIsAccepted",
                   "kettlewing://finder/rename?token=s3cret-token&p=/secret/path", "glenrow", nullptr},
        FinderCase{"wrongTokenIsRefused", "kettlewing://finder/rename?token=wrong-one&p=/secret/path",
                   "glenrow", "Kettlewing: ignored a kettlewing:// address without the right token"},
        FinderCase{"missingTokenIsNotARequest", "kettlewing://finder/print?p=/secret/path", "print",
                   "Kettlewing: not a Finder request"},
        FinderCase{"prefixOfTheTokenIsRefused", "kettlewing://finder/print?token=s3cret&p=/secret/path",
                   "print", "Kettlewing: ignored a kettlewing:// address without the right token"},
        FinderCase{"longerTokenIsRefused", "kettlewing://finder/print?token=s3cret-token2&p=/secret/path",
                   "print", "Kettlewing: ignored a kettlewing:// address without the right token"},
        FinderCase{"toolOffIsRefused", "kettlewing://finder/resize?token=s3cret-token&p=/secret/path",
                   "glenrow", "Kettlewing: imageResizer is off"},
        FinderCase{"renameNeedsGlenrow", "kettlewing://finder/rename?token=s3cret-token&p=/secret/path",
                   "print", "Kettlewing: glenrow is off"},
        FinderCase{"newFileNeedsNewFromTemplate",
                   "kettlewing://finder/newFile?token=s3cret-token&folder=/secret/path", "print",
                   "Kettlewing: newFromTemplate is off"},
        FinderCase{"printDialogBelongsToPrint", "kettlewing://finder/printDialog?token=s3cret-token", "print",
                   nullptr},
        FinderCase{"unknownActionIsNotEchoed", "kettlewing://finder/s3cret-token?token=s3cret-token", "print",
                   "Kettlewing: not a Finder request"},
        FinderCase{"otherHostIsRefused", "kettlewing://elsewhere/rename?token=s3cret-token", "glenrow",
                   "Kettlewing: not a Finder request"},
        FinderCase{"relativePathIsRefused", "kettlewing://finder/rename?token=s3cret-token&p=secret/path",
                   "glenrow",
                   "Kettlewing: refused a Finder request with a path that isn't absolute and normalised"},
        FinderCase{"climbingPathIsRefused",
                   "kettlewing://finder/rename?token=s3cret-token&p=/secret/path/../..", "glenrow",
                   "Kettlewing: refused a Finder request with a path that isn't absolute and normalised"},
        FinderCase{"emptyFolderIsRefused",
                   "kettlewing://finder/newFile?token=s3cret-token&folder=&template=x", "newFromTemplate",
                   "Kettlewing: refused a Finder request with a path that isn't absolute and normalised"},
        FinderCase{"pathWithNulIsRefused", "kettlewing://finder/rename?token=s3cret-token&p=/secret/path%00x",
                   "glenrow",
                   "Kettlewing: refused a Finder request with a path that isn't absolute and normalised"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a later start hands over reaches the Finder tools as it came: a scheme or host written in
// capitals is no Finder request, though a QUrl would write it in lower case.
TEST_F(ShellTest, aRequestIsReadAsItCameThroughTheInbox)
{
    defaults->setTextList(QStringLiteral("tools.enabled"), {QStringLiteral("glenrow")});
    KettlewingApp app({[] {}, [] {}}, {});
    app.finishLaunching();
    // Stored after finishLaunching on purpose: start-up runs FinderTools::start, which replaces a
    // token that is not of its own form, and this short one is not.
    defaults->setText(QStringLiteral("finder.token"), QStringLiteral("s3cret-token"));
    QSignalSpy accepted(&FinderTools::shared(), &FinderTools::accepted);
    for (const char* url : {"KETTLEWING://finder/rename?token=s3cret-token&p=/a",
                            "kettlewing://FINDER/rename?token=s3cret-token&p=/a",
                            "Kettlewing://Finder/rename?token=s3cret-token&p=/a"}) {
        // Cleared each round so that the comparison below sees the line of this URL alone.
        log->lines.clear();
        app.inbox().receive(url);
        EXPECT_EQ(accepted.count(), 0) << url;
        EXPECT_EQ(log->lines, QStringList{QStringLiteral("Kettlewing: not a Finder request")}) << url;
    }
    std::vector<std::string> paths;
    // The slot writes to a local through a reference while the sender is shared by the process, so
    // the connection is cut as soon as the request has been handled.
    const auto connection = QObject::connect(&FinderTools::shared(), &FinderTools::accepted,
                                             [&](ToolID, const FinderRequest& r) { paths = r.paths; });
    app.inbox().receive("kettlewing://finder/rename?token=s3cret-token&p=/a%20b");
    QObject::disconnect(connection);
    // The spy has counted since before the loop, so a total of 1 also confirms that none of the
    // capitalised forms got through.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(paths, std::vector<std::string>{"/a b"});
}

TEST_F(ShellTest, finderStartMakesATokenOnceAndKeepsIt)
{
    FinderTools::shared().start();
    const auto token = defaults->text(QStringLiteral("finder.token"));
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 72);
    EXPECT_TRUE(FinderShared::isTokenForm(token->toStdString()));
    FinderTools::shared().start();
    // A second start finds a well-formed token and leaves it, so addresses that already carry it
    // go on working.
    EXPECT_EQ(defaults->text(QStringLiteral("finder.token")), token);
}

TEST_F(ShellTest, finderStartMakesANewTokenWhenTheStoredOneIsNotOfItsForm)
{
    // The third value has the right length, 72, but is one 36-character UUID written twice, since
    // arg() fills both %1 marks. It must still be replaced, so length alone does not make a valid
    // token.
    for (const QString& stored :
         {QString(), QStringLiteral("short"),
          QStringLiteral("%1%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))}) {
        defaults->setText(QStringLiteral("finder.token"), stored);
        FinderTools::shared().start();
        const auto token = defaults->text(QStringLiteral("finder.token"));
        ASSERT_TRUE(token.has_value());
        EXPECT_TRUE(FinderShared::isTokenForm(token->toStdString())) << token->toStdString();
    }
    // The loop left a well-formed token, so this start keeps it and first is that token.
    FinderTools::shared().start();
    const auto first = defaults->text(QStringLiteral("finder.token"));
    // Removing the entry forces a new draw, which must differ from the token just removed.
    defaults->remove(QStringLiteral("finder.token"));
    FinderTools::shared().start();
    EXPECT_NE(defaults->text(QStringLiteral("finder.token")), first) << "each token is drawn anew";
}

TEST_F(ShellTest, anAcceptedRequestCarriesItsDecodedPaths)
{
    defaults->setText(QStringLiteral("finder.token"), QStringLiteral("s3cret-token"));
    defaults->setTextList(QStringLiteral("tools.enabled"), {QStringLiteral("glenrow")});
    std::vector<std::string> paths;
    const auto connection = QObject::connect(&FinderTools::shared(), &FinderTools::accepted,
                                             [&](ToolID tool, const FinderRequest& request) {
                                                 EXPECT_EQ(tool, ToolID::glenrow);
                                                 paths = request.paths;
                                             });
    // Decoding comes after the split at &: %26 becomes an & inside the first path instead of
    // ending it. The + stays a plus and is not read as a space.
    FinderTools::shared().handle(
        std::string_view("kettlewing://finder/rename?token=s3cret-token&p=/a%20b%26c&p=/caf%E9+x"));
    QObject::disconnect(connection);
    // %E9 becomes the single byte E9, which is not valid UTF-8 here. Paths are kept as raw bytes,
    // so such a file name survives; passing it through a QString as UTF-8 would lose it.
    EXPECT_EQ(paths, (std::vector<std::string>{"/a b&c", "/caf\xe9+x"}));
}

TEST_F(ShellTest, startUpRunsInOrderAndHandlesWaitingRequestsAfterTheToolsStarted)
{
    QStringList steps;
    // The step records whether the token existed when the tools were started, which shows the
    // order of the two without a hook into start-up.
    KettlewingApp app({[&] {
                           steps << (defaults->contains(QStringLiteral("finder.token"))
                                         ? QStringLiteral("tools after token")
                                         : QStringLiteral("tools before token"));
                       },
                       [&] { steps << QStringLiteral("stop"); }},
                      {});
    QObject::connect(&app.inbox(), &UrlInbox::urlArrived,
                     [&](const QByteArray&) { steps << QStringLiteral("url"); });
    // Sent before launch, so the inbox has to hold it. Its token is wrong, but the signal comes
    // from the inbox, before any token is checked.
    app.inbox().receive("kettlewing://finder/rename?token=x");
    EXPECT_TRUE(steps.isEmpty());
    app.finishLaunching();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("tools after token"), QStringLiteral("url")}));
    // A second call must add neither another tool start nor another delivery, so the list stays at
    // two steps.
    app.finishLaunching();
    EXPECT_EQ(steps.size(), 2) << "start-up runs once";
    app.stopTools();
    app.stopTools();
    // Two calls in a row stop the tools once.
    EXPECT_EQ(steps.count(QStringLiteral("stop")), 1);
}

TEST_F(ShellTest, whatStartUpAloneUsedIsHandedBackOnceItsJobsHaveRun)
{
    auto memory = std::make_shared<FakeResidentMemory>();
    Platform::install<ResidentMemory>(memory);
    // Both tool functions are left empty, which the app must accept.
    KettlewingApp app({}, {});
    app.finishLaunching();
    EXPECT_TRUE(memory->calls.isEmpty()) << "not while start-up goes on";
    // qWaitFor runs the event loop, where the queued start-up jobs and the hand-back after them
    // get their turn. It gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !memory->calls.isEmpty(); }, 5000));
    ASSERT_EQ(memory->calls.size(), 1);
    EXPECT_TRUE(memory->calls.front().isEmpty()) << "no library of a tool's own work named";
}

TEST_F(ShellTest, quittingStopsTheTools)
{
    int stops = 0;
    KettlewingApp app({{}, [&] { ++stops; }}, {});
    app.finishLaunching();
    // Queued rather than called, because a quit before exec() would have no loop to end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Read while app is still alive, so the stop came from quitting and not from its destructor.
    EXPECT_EQ(stops, 1);
}

TEST_F(ShellTest, theDisplayGoingAwayQuitsTheAppAndStopsTheTools)
{
    auto control = std::make_shared<FakeAppControl>();
    // Installed before the app is built, so that the app uses this fake.
    Platform::install<AppControl>(control);
    int stops = 0;
    KettlewingApp app({{}, [&] { ++stops; }}, {});
    app.finishLaunching();
    bool timedOut = false;
    QTimer::singleShot(0, qApp, [&] { control->endDisplay(); });
    // A time limit: if losing the display did not end the loop, exec() would not return and the
    // test would hang. The flag tells this way out from the expected one.
    QTimer::singleShot(5000, qApp, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_FALSE(timedOut) << "still running after its display went away";
    EXPECT_EQ(stops, 1);
}

TEST_F(ShellTest, tearDownEndsTheControllersWhileThePlatformServicesTheyUseAreStillThere)
{
    auto tray = std::make_shared<FakeTrayHost>();
    // A weak pointer watches the service without keeping it alive, and the move below leaves the
    // test no share of its own. Otherwise it could not expire at the end.
    const std::weak_ptr<FakeTrayHost> installed = tray;
    Platform::install<TrayHost>(std::move(tray));
    // QPointer becomes null by itself when its object is deleted, which is how the test sees that
    // tearDown ended the controller.
    static QPointer<QObject> controller;
    QObject& made = SharedObjects::one(controller, [] { return new QObject; });
    bool serviceWasThere = false;
    // destroyed is emitted during the deletion, so the lambda looks at the platform at that very
    // moment. Checking after tearDown would be too late, as both are gone by then.
    QObject::connect(&made, &QObject::destroyed, [&] {
        const auto service = installed.lock();
        // The lock is tested first, so Platform::get is not asked for a service that has already
        // gone.
        serviceWasThere = service && &Platform::get<TrayHost>() == service.get();
    });
    KettlewingApp::tearDown();
    EXPECT_TRUE(!controller);
    EXPECT_TRUE(serviceWasThere);
    EXPECT_TRUE(installed.expired()) << "the platform services go too";
}

TEST_F(ShellTest, aRequestWithoutUrlOpensThePanel)
{
    KettlewingApp app({}, {});
    app.finishLaunching();
    // An empty message is what a later start without a URL hands over.
    app.inbox().receive({});
    ASSERT_NE(app.scenes().panel(), nullptr);
    EXPECT_TRUE(app.scenes().panel()->isVisible());
}

TEST_F(ShellTest, settingsAndWelcomeOpenOnceAndComeBack)
{
    // Counts calls of the content function, to tell a window shown again from one built again.
    int made = 0;
    Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID), [&] {
        ++made;
        return new QLabel(QStringLiteral("settings"));
    });
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    QWidget* first = scenes.openWindow(QStringLiteral("settings"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Kettlewing Settings"));
    EXPECT_EQ(first->size(), QSize(860, 600));
    first->close();
    // The same pointer after close() means that closing hides the window and keeps it. Its content
    // is not made a second time, so made stays at 1.
    EXPECT_EQ(scenes.openWindow(QStringLiteral("settings")), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(made, 1);

    Scenes::setWindowContent(QString::fromLatin1(Scenes::welcomeID),
                             [] { return new QLabel(QStringLiteral("hi")); });
    QWidget* welcome = scenes.openWindow(QStringLiteral("welcome"));
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->windowTitle(), QStringLiteral("Welcome to Kettlewing"));
    EXPECT_EQ(scenes.openWindow(QStringLiteral("welcome")), welcome);
    // An unknown id gives null and no window.
    EXPECT_EQ(scenes.openWindow(QStringLiteral("nothing")), nullptr);
}

TEST_F(ShellTest, feedbackOpensOneWindowPerKindAndTheBugFormByDefault)
{
    QList<FeedbackKind> made;
    // Keeps the kind of each form that is made. Three openings below lead to two entries, because
    // the second bug request finds its window already there.
    Scenes::setFeedbackContent([&](FeedbackKind k) {
        made << k;
        return new QLabel(rawValue(k));
    });
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    // Called without a kind, it must open the bug form; the next opening names that kind and has
    // to return the same window.
    QWidget* bug = scenes.openFeedback();
    EXPECT_EQ(bug->windowTitle(), QStringLiteral("Feedback"));
    EXPECT_EQ(bug->property("feedbackKind").toString(), QStringLiteral("bug"));
    EXPECT_EQ(scenes.openFeedback(FeedbackKind::bug), bug);
    QWidget* feature = scenes.openFeedback(FeedbackKind::feature);
    EXPECT_NE(feature, bug);
    EXPECT_EQ(scenes.feedbackWindowCount(), 2);
    EXPECT_EQ(made, (QList<FeedbackKind>{FeedbackKind::bug, FeedbackKind::feature}));
}

TEST_F(ShellTest, aWindowWithNothingToShowIsNotOpenedAndTheLogSaysSo)
{
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    // No content function is set: the fixture clears them after each test and this one sets none.
    EXPECT_EQ(scenes.openFeedback(FeedbackKind::bug), nullptr);
    EXPECT_EQ(scenes.openWindow(QStringLiteral("settings")), nullptr);
    EXPECT_EQ(scenes.feedbackWindowCount(), 0);
    // Goes through the top-level windows of the whole process, so a window that an earlier test
    // left visible would fail this too.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << "an empty window was shown: " << w->windowTitle().toStdString();
    EXPECT_TRUE(log->contains("The feedback form (bug) has nothing to show; not opened."));
    EXPECT_TRUE(log->contains("The \"settings\" window has nothing to show; not opened."));
}

TEST_F(ShellTest, withoutATrayThePanelOpensAsAWindowAtStartAndSaysWhy)
{
    // The test platform has no tray, as GNOME without an indicator extension.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    KettlewingApp app({}, {});
    app.finishLaunching();
    MenuPanelWindow* panel = app.scenes().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::Popup)) << "a popup closes at the first click elsewhere";
    ASSERT_NE(panel->note(), nullptr);
    EXPECT_EQ(panel->note()->text(), Scenes::noTrayNote());
    EXPECT_TRUE(log->contains("No system tray"));

    // Closed, a second start brings it back the same way.
    panel->close();
    // A second start without a URL arrives as an empty message.
    app.inbox().receive({});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::Popup));
}

TEST_F(ShellTest, theTrayHostIsFollowedAsItComesAndGoes)
{
    auto host = std::make_shared<FakeTrayHost>();
    // The host has to be in place before the app launches. It begins without a tray, which the
    // ASSERTs below confirm as the starting point.
    Platform::install<TrayHost>(host);
    KettlewingApp app({}, {});
    app.finishLaunching();
    Scenes& scenes = app.scenes();
    // Made after launch, so it counts changes of the host and nothing from start-up.
    QSignalSpy changed(&scenes, &Scenes::trayChanged);
    MenuPanelWindow* panel = scenes.panel();
    ASSERT_TRUE(scenes.hasNoTray());
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(panel->isWindow());

    // A host that comes late: the window that stood in for the icon goes, and the panel is a
    // popup again, without the note.
    host->set(true);
    EXPECT_FALSE(scenes.hasNoTray());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(panel->note(), nullptr);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(log->contains("A system tray has come"));
    host->set(true);
    EXPECT_EQ(changed.count(), 1) << "no change, no notice";

    // The host goes: the panel is the way in again, as a window with its note.
    host->set(false);
    // The same panel object is turned back from popup to window; its note was removed and has to
    // be there again.
    EXPECT_TRUE(scenes.hasNoTray());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::Popup));
    ASSERT_NE(panel->note(), nullptr);
    EXPECT_EQ(panel->note()->text(), Scenes::noTrayNote());
    panel->hide();
}

TEST_F(ShellTest, aDamagedPreferencesFileIsToldInTheAppWithWhereTheOldOneIs)
{
    const auto dir = std::filesystem::path(TestEnvironment::freshFolder("shellprefs"));
    const auto file = dir / "preferences.json";
    // The JSON breaks off in the middle of true, so it cannot be parsed. The stream is a
    // temporary: it is closed and written out at the end of this statement, before FileDefaults
    // opens the file.
    std::ofstream(file) << R"({"welcomeDone": tr)";
    auto damaged = std::make_shared<FileDefaults>(file);
    // Takes the place of the in-memory preferences from SetUp and must come before the app is
    // built, so that start-up meets the damaged file.
    Platform::install<Defaults>(damaged);
    KettlewingApp app({}, {});
    app.finishLaunching();
    QMessageBox* notice = nullptr;
    // The notice is found by its object name among the visible top-level windows, since the app
    // hands out no pointer to it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("kettlewingNotice") && w->isVisible())
            notice = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains(QString::fromStdString(damaged->damagedCopy().string())))
        << notice->text().toStdString();
    notice->close();
    // This object is destroyed after app, so its handler is taken off while app still exists.
    damaged->setTroubleHandler({});
}

TEST_F(ShellTest, incomingUrlsNeverOpenAFeedbackWindow)
{
    KettlewingApp app({}, {});
    app.finishLaunching();
    // Of the two addresses, one names feedback as its host and the other is a Finder request with
    // a wrong token. Neither may lead to a feedback window.
    app.inbox().receive("kettlewing://feedback/bug");
    app.inbox().receive("kettlewing://finder/rename?token=x");
    EXPECT_EQ(app.scenes().feedbackWindowCount(), 0);
}

// A feed address and the header symbols expected for it, from first to last. An empty feed stands
// for a build without an updater.
struct HeaderCase {
    const char* name;
    const char* feed;
    QStringList symbols;
};

class PanelHeader : public ShellTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PanelHeader, showsTheUpdateIconOnlyWithAnUpdater)
{
    // Both rows get the same second value, so the feed alone decides whether the update icon
    // appears.
    Updates updates({QString::fromLatin1(GetParam().feed), QStringLiteral("MCowBQYDK2VwAyEA")});
    MenuPanelWindow panel(updates);
    QStringList symbols;
    // The symbols are collected in header order and compared as a list, so a wrong position fails
    // as well as a missing icon.
    for (QToolButton* b : panel.headerIcons())
        symbols << b->property("symbol").toString();
    EXPECT_EQ(symbols, GetParam().symbols);
}

// The update icon goes in before power, which stays last. That moves power from index 3 to index
// 4, which matters to code that picks an icon by position.
INSTANTIATE_TEST_SUITE_P(
    Builds, PanelHeader,
    ::testing::Values(HeaderCase{"noUpdater", "", {"gearshape", "ladybug", "lightbulb", "power"}},
                      HeaderCase{"withUpdater",
                                 "https://updates.example.test/feed.json",
                                 {"gearshape", "ladybug", "lightbulb", "arrow.down.circle", "power"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, panelHeaderButtonsOpenTheirWindows)
{
    Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID),
                             [] { return new QLabel(QStringLiteral("s")); });
    Scenes::setFeedbackContent([](FeedbackKind) { return new QLabel(QStringLiteral("form")); });
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    QSignalSpy quit(&scenes, &Scenes::quitRequested);
    scenes.openPanel();
    const auto icons = scenes.panel()->headerIcons();
    // These Updates have no feed, so there are four icons: gearshape 0, ladybug 1, lightbulb 2,
    // power 3. The clicks below depend on those positions.
    ASSERT_EQ(icons.size(), 4);
    icons[0]->click();
    EXPECT_NE(scenes.window(QStringLiteral("settings")), nullptr);
    icons[2]->click();
    ASSERT_NE(scenes.feedbackWindow(FeedbackKind::feature), nullptr);
    icons[3]->click();
    // Power asks to quit through a signal. No KettlewingApp is connected here, so the test can
    // count the request and go on.
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(ShellTest, aRenameRequestOpensGlenrowOnItsPathsAndOnlyWithPaths)
{
    defaults->setText(QStringLiteral("finder.token"), QStringLiteral("s3cret-token"));
    defaults->setTextList(QStringLiteral("tools.enabled"), {QStringLiteral("glenrow")});
    const QString folder = QDir::temp().filePath(QStringLiteral("finder-rename"));
    // Clears what an earlier run may have left in the temporary folder, so the test starts with
    // a.txt alone.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Joins accepted requests to the tools. Without this call FinderTools would emit accepted and
    // no window would open.
    carryOutFinderRequests(FinderTools::shared(), ToolRegistry::shared());
    auto glenrowWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Glenrow")) ++n;
        return n;
    };
    // Counted first, so the checks below look at the difference and do not depend on other Glenrow
    // windows being absent.
    const int before = glenrowWindows();
    // The token is right and the tool is on; the missing path is the reason that nothing opens.
    FinderTools::shared().handle(std::string_view("kettlewing://finder/rename?token=s3cret-token"));
    EXPECT_EQ(glenrowWindows(), before) << "no paths, no window";
    const QString url = QStringLiteral("kettlewing://finder/rename?token=s3cret-token&p=") + folder +
                        QStringLiteral("/a.txt");
    // The same request twice must give two windows: unlike Settings, Glenrow is not reused.
    FinderTools::shared().handle(url.toUtf8());
    FinderTools::shared().handle(url.toUtf8());
    EXPECT_EQ(glenrowWindows(), before + 2) << "each request opens its own window";
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Glenrow")) w->close();
    // carryOutFinderRequests gives no connection back here, so every receiver of accepted is cut.
    // Otherwise accepted requests in later tests would open windows as well.
    QObject::disconnect(&FinderTools::shared(), &FinderTools::accepted, nullptr, nullptr);
}

// A reason worded as the end of a line becomes one sentence, with one full stop whether or not
// it brought its own ("…start Kettlewing again.." was said once).
TEST(Notice, sentenceEndsWithOneFullStop)
{
    // Brings its own full stop at the end and another in the middle, so the cases below show that
    // the middle one is left alone.
    const QByteArray own =
        "the instance folder /run/x is not a folder. Remove it, and start Kettlewing again.";
    // With no lead-in the reason opens the sentence, so its first letter is raised.
    EXPECT_EQ(
        Notice::sentence({}, own),
        QStringLiteral("The instance folder /run/x is not a folder. Remove it, and start Kettlewing again."));
    // After a lead-in the reason goes on in mid-sentence and keeps its small letter; its own full
    // stop is not doubled.
    EXPECT_EQ(
        Notice::sentence(QStringLiteral("Nothing was done with it: "), own),
        QStringLiteral("Nothing was done with it: the instance folder /run/x is not a folder. Remove it, and "
                       "start Kettlewing again."));
    // This reason has no full stop, so one is added.
    EXPECT_EQ(Notice::sentence(QStringLiteral("Nothing was done with it: "),
                               "the running Kettlewing did not answer"),
              QStringLiteral("Nothing was done with it: the running Kettlewing did not answer."));
    // Both changes at once: the capital at the start and the added full stop. The capital N after
    // the colon stays as it came.
    EXPECT_EQ(Notice::sentence({}, "cannot create the instance folder: No such file or directory"),
              QStringLiteral("Cannot create the instance folder: No such file or directory."));
}
