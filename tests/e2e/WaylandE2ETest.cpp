// The app in a Wayland session: weston headless with Xwayland and the variables a login sets,
// the whole app's Linux backends in this process on Xwayland. What cannot work there says so
// the first time it is met, and nothing claims to work that does nothing.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Started before the test main makes the application, which then connects to Xwayland.
struct WaylandBeforeMain {
    WaylandSession session{true};
    std::string why;

    WaylandBeforeMain()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) {
            why = "not started for the test listing";
            return;
        }
        if (!session.start()) {
            why = "couldn't start weston with Xwayland: " + session.error().toStdString();
            return;
        }
        QByteArray runtime;
        for (const auto& [name, value] : session.variables()) {
            qputenv(name.constData(), value);
            if (name == "XDG_RUNTIME_DIR") runtime = value;
        }
        // The test main gives the process a runtime folder of its own: the compositor is found
        // by its full path then, as a client may name it.
        qputenv("WAYLAND_DISPLAY", runtime + '/' + qgetenv("WAYLAND_DISPLAY"));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

WaylandBeforeMain& wayland()
{
    static WaylandBeforeMain w;
    return w;
}

const bool startedBeforeMain = (wayland(), true);

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class InAWaylandSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!wayland().why.empty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << wayland().why;
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    }
    void TearDown() override
    {
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        settle();
    }
    // The one tool window open, and its words.
    static QWidget* onlyWindow()
    {
        const auto windows = ToolWindows::openWindows();
        return windows.size() == 1 ? windows.front() : nullptr;
    }
};
} // namespace

TEST_F(InAWaylandSession, highlightClicksIsRefusedWithTheReasonInsteadOfSayingOn)
{
    MouseTools& mouse = MouseTools::shared();
    mouse.toggleHighlight();
    EXPECT_FALSE(mouse.highlighting()) << "on, with no click ever reaching it";
    QWidget* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mouse Tools can't work here"));
    auto* gate = window->findChild<GateView*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->howToGrant()->text().contains(QStringLiteral("on Wayland doesn\u2019t let an app")))
        << gate->howToGrant()->text().toStdString();
    EXPECT_TRUE(gate->howToGrant()->text().contains(QStringLiteral("clicks")));
    EXPECT_EQ(gate->continueButton(), nullptr);
    gate->notNowButton()->click();
    settle();
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty());
}

TEST_F(InAWaylandSession, theScreenToolsGateSaysTheSessionsReasonFirstAndNoStepThatDoesNotApply)
{
    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
    QWidget* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    auto* gate = window->findChild<GateView*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->howToGrant()->isHidden()) << "said before anything is clicked";
    // Weston here has no desktop portal, which the stills come through.
    EXPECT_TRUE(gate->howToGrant()->text().contains(QStringLiteral("desktop portal")))
        << gate->howToGrant()->text().toStdString();
    EXPECT_EQ(gate->continueButton(), nullptr) << "nothing can be asked for";
    // The reason is the first text under the title and the tool's summary.
    const auto labels = gate->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QStringList shown;
    for (QLabel* l : labels)
        if (!l->isHidden() && !l->text().isEmpty()) shown << l->text();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown[2], gate->howToGrant()->text());
    for (const QString& text : std::as_const(shown))
        EXPECT_FALSE(text.contains(QStringLiteral("will ask next"))) << text.toStdString();
    // No empty area: the window is as tall as what it says.
    EXPECT_LE(window->height(), window->layout()->totalHeightForWidth(window->width()) + 1);
}

TEST_F(InAWaylandSession, stageOpensItsOverlayThroughXwaylandWithNoGate)
{
    StageController& stage = StageController::shared();
    stage.open();
    EXPECT_TRUE(stage.isOpen());
    EXPECT_FALSE(stage.overlays().isEmpty());
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty()) << "a gate opened";
    stage.close();
}

TEST_F(InAWaylandSession, thePanelSaysOnceThatShortcutsCannotFire)
{
    Caddow caddow(HotKeyCenter::shared(), ToolRegistry::shared());
    ASSERT_FALSE(caddow.shortcutsCanWork());
    // Tools that ask for no permission, each with its suggested key.
    for (ToolID tool : {ToolID::mouseTools, ToolID::run, ToolID::stage})
        caddow.setOn(tool, true);
    MenuCards cards(caddow, ToolRegistry::shared());
    const auto notes = cards.findChildren<QLabel*>(QStringLiteral("shortcutsCannotWork"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front()->text().contains(
        QStringLiteral("This desktop on Wayland gives Kettlewing no global shortcuts")))
        << notes.front()->text().toStdString();
}
