/*
 * Wires the Platform with fakes, builds a Caddow on them and checks what installFeedback() makes
 * it report: first through diagnostics() directly, then through the payload of a bug window opened
 * by Scenes. A second test compares the readers of version and build with the macros the project
 * was configured with. The Platform services and the hooks on Caddow and Scenes are static state,
 * so the first test resets the services at both ends and empties the hooks before it returns.
 */
#include "Kettlewing/Feedback/InstallFeedback.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Feedback/FeedbackSender.h"
#include "Kettlewing/Feedback/FeedbackView.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Settings/AboutPage.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "KettlewingKit/Feedback/CrashReport.h"
#include "Platform/Fake/FakeCrashWriter.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"

#include <QJsonArray>
#include <gtest/gtest.h>

TEST(InstallFeedback, theRegistryReportsToolsPermissionsAndTheToolsSettings)
{
    Platform::reset();
    auto prefs = std::make_shared<MemoryDefaults>();
    auto probe = std::make_shared<FakePermissionProbe>();
    auto writer = std::make_shared<FakeCrashWriter>();
    Platform::install<Defaults>(prefs);
    Platform::install<PermissionProbe>(probe);
    Platform::install<LoginItem>(std::make_shared<FakeLoginItem>());
    Platform::install<SystemShortcuts>(std::make_shared<FakeSystemShortcuts>());
    Platform::install<CrashWriter>(writer);
    Platform::bindShortcutSources();
    probe->granted[Permission::screenRecording] = true;
    // Stored as zoomDraw, awake, colorPicker but expected further down as awake, colorPicker,
    // zoomDraw: the report must not simply echo the stored order.
    prefs->setValue("tools.enabled", QJsonArray{"zoomDraw", "awake", "colorPicker"});
    prefs->setInteger("print.askOver", 7);
    // Three entries, of which "-" is a divider, so the options below have to say templates=2 and
    // not 3.
    prefs->setTextList("finder.templates", {"Letter", "-", "Invoice"});
    prefs->setBool("templates.builtIn", false);

    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    Caddow caddow(center, table);
    armCrashReports();
    installFeedback(caddow);
    // The fake writer keeps what armCrashReports() handed it, so the folder and version can be
    // compared without a real crash handler.
    EXPECT_EQ(writer->armedFolder, Diagnostics::crashFolder());
    EXPECT_EQ(writer->armedVersion, KW_PROJECT_VERSION) << "the crash report names the version";

    const auto d = caddow.diagnostics();
    EXPECT_EQ(d.toolsOn, (QStringList{"awake", "colorPicker", "zoomDraw"}));
    // The one permission granted on the probe reads "granted" and the rest are still listed as
    // "not granted". The comparison is on the whole list, so its order counts too.
    EXPECT_EQ(d.permissions, (QStringList{"accessibility=not granted", "screenRecording=granted",
                                          "inputMonitoring=not granted", "admin=not granted",
                                          "finderExtension=not granted"}));
    // Just the two ends of the option string are pinned, which leaves room between them for other
    // settings. The leading space makes sure print.askOver starts a word of its own.
    EXPECT_TRUE(d.options.endsWith(" print.askOver=7 templates=2 templates.builtIn=false"))
        << d.options.toStdString();
    EXPECT_TRUE(d.options.startsWith("awake.keepDisplayOn=")) << d.options.toStdString();
    EXPECT_FALSE(d.crash);

    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    QWidget* window = scenes.openFeedback(FeedbackKind::bug);
    auto* view = window->findChild<FeedbackView*>();
    ASSERT_NE(view, nullptr);
    // The window has to carry the same diagnostics as the direct call, which shows that the
    // content given to Scenes reads from this Caddow.
    EXPECT_EQ(view->payload().diagnostics->toolsOn, d.toolsOn);
    EXPECT_EQ(view->payload().app.version, KW_PROJECT_VERSION);
    // The test deletes the window itself, while the Caddow and Scenes behind it are still alive.
    delete window;
    // Both hooks are set through static functions and would outlast the locals of this test, so
    // they are emptied for the tests that follow.
    Caddow::setDiagnosticsOptions({});
    Scenes::setFeedbackContent({});
    Platform::reset();
}

// The version and build the project was configured with reach everything that reports them,
// whichever folder its code lives in.
TEST(InstallFeedback, everyReaderTellsTheProjectsVersionAndBuild)
{
    const QString version = QStringLiteral(KW_PROJECT_VERSION);
    const QString build = QStringLiteral(KW_PROJECT_BUILD);
    // An empty version would let the comparisons below pass while proving nothing.
    ASSERT_FALSE(version.isEmpty());
    EXPECT_EQ(FeedbackSettings::version(), version);
    // The build may be empty, and the two readers then differ: feedback reports "0", while the
    // About page gives the empty text unchanged.
    EXPECT_EQ(FeedbackSettings::build(), build.isEmpty() ? QStringLiteral("0") : build);
    EXPECT_EQ(AboutPage::buildVersion(), version);
    EXPECT_EQ(AboutPage::buildNumber(), build);
    EXPECT_EQ(Updates::currentVersion(), version);
}
