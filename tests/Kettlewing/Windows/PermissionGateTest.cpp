/*
 * Drives PermissionGate with fakes in place of the system. require() asks the installed probe and,
 * when the permission is missing, opens a gate window that the tests find through
 * ToolWindows::openWindows(). Continue leads back to the probe's second function, which notes each
 * request, so the buttons can be told apart by what was asked. A closed window is settled before
 * the list is compared. The reset tests need no gate window and read the commands and relaunches
 * that the AppControl fake records.
 */
#include "Kettlewing/Windows/PermissionGate.h"

#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Fake/FakeAppControl.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Runs what a click or a close left pending. Deferred deletes are sent by name because
// processEvents() alone skips those posted outside a running event loop.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class PermissionGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_shared<FakeAppControl>();
        Platform::install<AppControl>(app);
        // The first function tells whether a permission is held, the second asks for it and
        // returns whether that opened something. Both read the fixture's fields when called, so a
        // test can change the answers at any time.
        PermissionGate::setProbe({[this](Permission p) { return granted.count(p) != 0; },
                                  [this](Permission p) {
                                      requested.push_back(p);
                                      return opens;
                                  }});
    }
    void TearDown() override
    {
        // Windows are closed and their deletions run while the fakes are still installed;
        // Platform::reset() comes last.
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        settle();
        Platform::reset();
    }
    // Gives null unless exactly one window is open, so a null check on the result catches a
    // missing gate and a surplus one alike.
    GateView* onlyGate() const
    {
        const auto windows = ToolWindows::openWindows();
        return windows.size() == 1 ? windows[0]->findChild<GateView*>() : nullptr;
    }

    std::shared_ptr<FakeAppControl> app;
    // An insertion counts from the next require() on.
    std::set<Permission> granted;
    // Keeps the order and any repeats, so an empty list means that the system was not asked at
    // all.
    std::vector<Permission> requested;
    // What a request reports back. While it is true, Continue closes the gate; the Linux test
    // below shows the gate staying when nothing opened.
    bool opens = true;
};
} // namespace

TEST_F(PermissionGateTest, onLinuxContinueOpensNoOtherSystemsAddressAndSaysWhatToDo)
{
    // The Linux backend itself, on a display nobody serves, in an X11 session.
    qputenv("XDG_SESSION_TYPE", "x11");
    qunsetenv("WAYLAND_DISPLAY");
    auto session =
        std::make_shared<SessionPermissions>(QByteArray(":4711"), std::vector<std::filesystem::path>{});
    Platform::install<PermissionProbe>(session);
    auto opener = std::make_shared<FakeDesktopOpener>();
    Platform::install<DesktopOpener>(opener);
    // Replaces the fixture's probe, so that the gate's decision and its texts come from the same
    // session object.
    PermissionGate::setProbe({[session](Permission p) { return session->isGranted(p); },
                              [session](Permission p) { return session->request(p); }});

    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
    GateView* gate = onlyGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->findChild<StaleGrantHelp*>(), nullptr) << "no grant can be stale: no reset is offered";
    // What to do is said first, before anything is clicked; no question from the system is promised.
    EXPECT_FALSE(gate->howToGrant()->isHidden());
    EXPECT_EQ(gate->howToGrant()->text(), session->howToGrant(Permission::screenRecording));
    for (QLabel* label : gate->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("will ask next"))) << label->text().toStdString();
    gate->continueButton()->click();
    settle();
    EXPECT_EQ(ToolWindows::openWindows().size(), 1) << "nothing was opened, so the gate stays";
    EXPECT_FALSE(gate->howToGrant()->isHidden());
    EXPECT_EQ(gate->howToGrant()->text(), session->howToGrant(Permission::screenRecording));
    EXPECT_TRUE(gate->howToGrant()->text().startsWith("Kettlewing sees the screen through the X server"));
    EXPECT_TRUE(opener->opened.isEmpty());
    qunsetenv("XDG_SESSION_TYPE");
}

TEST_F(PermissionGateTest, grantedPermissionPassesAndOpensNothing)
{
    granted.insert(Permission::screenRecording);
    EXPECT_TRUE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
}

TEST_F(PermissionGateTest, missingPermissionOpensANamedWindowOfTheGateSizeOrLessWithoutEmptyArea)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<PermissionProbe>(probe);
    // Each pass must close and settle its window, or the next one would find two windows in the
    // list.
    for (const bool stale : {true, false}) {
        probe->staleGrants = stale;
        EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
        const auto windows = ToolWindows::openWindows();
        ASSERT_EQ(windows.size(), 1);
        QWidget* window = windows[0];
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Color Picker needs Screen Recording"));
        EXPECT_NE(window->findChild<GateView*>(), nullptr);
        EXPECT_EQ(window->findChild<StaleGrantHelp*>() != nullptr, stale);
        if (stale) {
            EXPECT_EQ(window->size(), QSize(500, 430));
        } else {
            // Where the help would be, the window ends: it is as tall as its content.
            EXPECT_EQ(window->width(), 500);
            EXPECT_LT(window->height(), 430);
            // Wrapped text makes the height depend on the width, so the layout is asked for its
            // height at 500. A window of just that height has no empty area.
            EXPECT_EQ(window->height(), window->layout()->totalHeightForWidth(500));
        }
        window->close();
        settle();
    }
}

TEST_F(PermissionGateTest, whereTheSessionRefusesTheGateGivesItsReasonFirstAndOnlyAClose)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    // A permission refused by the session cannot be granted by the user, so this gate has no
    // Continue button and its other button reads OK.
    probe->refusedBySession.insert(Permission::screenRecording);
    probe->howTo[Permission::screenRecording] = QStringLiteral("This session keeps the screen from the app.");
    Platform::install<PermissionProbe>(probe);
    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::screenRuler));
    GateView* gate = onlyGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->continueButton(), nullptr);
    EXPECT_EQ(gate->notNowButton()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(gate->howToGrant()->isHidden());
    EXPECT_EQ(gate->howToGrant()->text(), probe->howTo[Permission::screenRecording]);
    EXPECT_EQ(gate->findChild<StaleGrantHelp*>(), nullptr);
    for (QLabel* label : gate->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("will ask next"))) << label->text().toStdString();
    QWidget* window = gate->window();
    // A key reaches a button through the window's default button or a shortcut, which can depend
    // on the window being active, so it is activated both ways first.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
    // Return only closes here, while in an ordinary gate the same key sends a request, as the
    // keyboard cases below show.
    EXPECT_TRUE(requested.empty());
}

TEST_F(PermissionGateTest, aToolTheSessionRefusesOpensAWindowThatSaysWhyAndOnlyWhereItRefuses)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<PermissionProbe>(probe);
    EXPECT_TRUE(PermissionGate::sessionAllows(ToolID::stage, QStringLiteral("draw")));
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
    // The action takes the place of %1: with "draw" the text ends in "doesn't let Kettlewing
    // draw."
    probe->refusal = QStringLiteral("This session doesn't let Kettlewing %1.");
    EXPECT_FALSE(PermissionGate::sessionAllows(ToolID::stage, QStringLiteral("draw")));
    const auto windows = ToolWindows::openWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Stage can't work here"));
    GateView* gate = onlyGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->howToGrant()->text(), QStringLiteral("This session doesn't let Kettlewing draw."));
    EXPECT_EQ(gate->continueButton(), nullptr);
    EXPECT_LE(windows[0]->height(), 430);
}

TEST_F(PermissionGateTest, theCheckIsLiveEveryTime)
{
    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::screenRuler));
    granted.insert(Permission::screenRecording);
    EXPECT_TRUE(PermissionGate::require(Permission::screenRecording, ToolID::screenRuler));
    // The one window comes from the first call. The second finds the new grant because no earlier
    // answer is kept, and it opens nothing.
    EXPECT_EQ(ToolWindows::openWindows().size(), 1);
}

TEST_F(PermissionGateTest, eachRefusalOpensItsOwnWindow)
{
    PermissionGate::require(Permission::screenRecording, ToolID::textExtractor);
    PermissionGate::require(Permission::screenRecording, ToolID::textExtractor);
    // The same tool and permission twice still give two windows; an open gate is not reused.
    EXPECT_EQ(ToolWindows::openWindows().size(), 2);
}

TEST_F(PermissionGateTest, notNowClosesAndAsksForNothing)
{
    PermissionGate::require(Permission::screenRecording, ToolID::zoomDraw);
    GateView* gate = onlyGate();
    ASSERT_NE(gate, nullptr);
    gate->notNowButton()->click();
    settle();
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
    EXPECT_TRUE(requested.empty());
}

// One key press on a gate; asks tells whether it should lead to a request for the permission.
struct GateKey {
    const char* name;
    Qt::Key key;
    bool asks;
};

class GateKeys : public PermissionGateTest, public ::testing::WithParamInterface<GateKey> {};

TEST_P(GateKeys, keyboardChoosesTheButton)
{
    PermissionGate::require(Permission::screenRecording, ToolID::windowMirror);
    GateView* gate = onlyGate();
    ASSERT_NE(gate, nullptr);
    QWidget* window = gate->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, GetParam().key);
    settle();
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
    // Both keys close the window, so only the request list tells the buttons apart: Return leaves
    // one screenRecording entry, Escape leaves none.
    EXPECT_EQ(requested, GetParam().asks ? std::vector<Permission>{Permission::screenRecording}
                                         : std::vector<Permission>{});
}

INSTANTIATE_TEST_SUITE_P(Keys, GateKeys,
                         ::testing::Values(GateKey{"escapeIsNotNow", Qt::Key_Escape, false},
                                           GateKey{"returnIsContinue", Qt::Key_Return, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResetButtonCase {
    const char* name;
    Permission permission;
    bool shown;
};

// Built on the gate fixture so that the AppControl fake is installed while the help view exists.
class ResetButton : public PermissionGateTest, public ::testing::WithParamInterface<ResetButtonCase> {};

TEST_P(ResetButton, shownOnlyForPermissionsWithARecord)
{
    StaleGrantHelp help(GetParam().permission, QStringLiteral("Zones"));
    // Without a record the button is not merely hidden: resetButton() gives null, so it must be
    // checked before use where the permission can vary.
    EXPECT_EQ(help.resetButton() != nullptr, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, ResetButton,
    ::testing::Values(ResetButtonCase{"accessibility", Permission::accessibility, true},
                      ResetButtonCase{"screenRecording", Permission::screenRecording, true},
                      ResetButtonCase{"inputMonitoring", Permission::inputMonitoring, true},
                      ResetButtonCase{"admin", Permission::admin, false},
                      ResetButtonCase{"finderExtension", Permission::finderExtension, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PermissionGateTest, resetWithoutARecordDoesNothing)
{
    // An empty result means "no failure to show", which also covers having done nothing. The two
    // checks below tell this apart from a reset that worked.
    EXPECT_EQ(PermissionGate::resetAndReopen(Permission::admin), std::nullopt);
    EXPECT_TRUE(app->resets.isEmpty());
    EXPECT_EQ(app->relaunches, 0);
}

TEST_F(PermissionGateTest, failedResetGivesTheTextAndKeepsTheAppRunning)
{
    // The relaunch depends on the outcome of the reset, so a refusal must stop before it and
    // return the text for the user.
    app->resetSucceeds = false;
    const auto failure = PermissionGate::resetAndReopen(Permission::screenRecording);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("The system didn't allow the reset; follow the steps by hand."));
    ASSERT_EQ(app->resets.size(), 1);
    // The command is a verb, the system's name for the permission and the app's identifier;
    // screenRecording goes out as "ScreenCapture". No identifier is set on the fake here, so the
    // built-in one is used.
    EXPECT_EQ(app->resets[0], (QStringList{QStringLiteral("reset"), QStringLiteral("ScreenCapture"),
                                           QStringLiteral("com.orrindale.Kettlewing")}));
    EXPECT_EQ(app->relaunches, 0) << "a failed reset must not relaunch or quit";
}

TEST_F(PermissionGateTest, resetUsesTheSystemIdentifierWhenThereIsOne)
{
    app->identifier = QStringLiteral("org.example.kettlewing");
    PermissionGate::resetAndReopen(Permission::accessibility);
    ASSERT_EQ(app->resets.size(), 1);
    // value(2) gives an empty string when the list is too short, so a missing argument fails the
    // comparison and does not stop the test run.
    EXPECT_EQ(app->resets[0].value(2), QStringLiteral("org.example.kettlewing"));
}

TEST_F(PermissionGateTest, successfulResetRelaunches)
{
    app->resetSucceeds = true;
    EXPECT_EQ(PermissionGate::resetAndReopen(Permission::inputMonitoring), std::nullopt);
    // The result is the same as for a permission without a record; only the relaunch count shows
    // that something was done.
    EXPECT_EQ(app->relaunches, 1);
}

TEST_F(PermissionGateTest, resetButtonShowsTheFailureUnderIt)
{
    StaleGrantHelp help(Permission::screenRecording, QStringLiteral("Color Picker"));
    EXPECT_TRUE(help.note().isEmpty());
    // click() runs the handler before it returns, so the note can be read without settling.
    help.resetButton()->click();
    EXPECT_EQ(help.note(), QStringLiteral("The system didn't allow the reset; follow the steps by hand."));
}
