// Every window of the app and every settings page, as a user sees them on a real X server: a
// 1920 × 1080 Xvfb at scale 1 with openbox and a tray, text in the run's font (DejaVu Sans; the
// ".noto" and ".cantarell" runs take Noto Sans and Cantarell) at the size Qt gives it where no
// desktop sets one, and again at GNOME's 11 points in the ".11pt" runs. Each window
// is opened as the app opens it, walked once the window manager has framed it at its opening size
// and again at its least size (the settings at 860 × 600 and 780 × 520), and judged by the
// geometry of its widgets as they are laid out (tests/e2e/LayoutWalk.h).
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Feedback/InstallFeedback.h"
#include "Kettlewing/Guide/GuideView.h"
#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Journal/JournalView.h"
#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Mirror/MirrorPicker.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Kettlewing/Rename/RenameTool.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Run/RunTool.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/PermissionsPage.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapePlayerWindow.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/FakeHostsWriter.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Journal/JournalFixture.h"
#include "tests/Kettlewing/Settings/PageCuts.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/LayoutWalk.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

constexpr QSize screenPixels(1920, 1080);

// The desktop for the whole binary, started before the test main makes the application.
struct WalkDesktop {
    XSession session{options()};
    std::string why = "not started for the test listing";

    WalkDesktop()
    {
        if (DesktopBeforeMain::listingTests()) return;
        if (!session.start()) {
            why = "couldn't start Xvfb with openbox and trayer: " + session.error().toStdString();
            return;
        }
        session.exportToProcess();
        why.clear();
    }

    static XSession::Options options()
    {
        XSession::Options o;
        o.screens = {screenPixels};
        o.windowManager = true;
        o.tray = true;
        o.xftDpi = 96;
        return o;
    }
};

WalkDesktop& desktop()
{
    static WalkDesktop d;
    return d;
}

const bool startedBeforeMain = (desktop(), true);

std::string joined(const QStringList& lines)
{
    return "\n  " + lines.join(QStringLiteral("\n  ")).toStdString();
}

// What a case changes of the process's own that the next case in it starts without.
struct Before {
    QFont font;
    PermissionGate::Probe gate;
    // Every failure of the case says the font and size it was found in.
    std::optional<::testing::ScopedTrace> inFont;
};

// The run's font, at the size Qt takes where no desktop sets one unless KW_TEST_POINTS names
// another (GNOME's 11), the Linux backends, entrances at their ends.
void prepare(Before& before)
{
    if (!desktop().why.empty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        KW_UNAVAILABLE() << desktop().why;
    before.font = QApplication::font();
    before.gate = PermissionGate::probe();
    if (const double points = qEnvironmentVariable("KW_TEST_POINTS").toDouble(); points > 0) {
        QFont font = before.font;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    std::ostringstream font;
    font << "Text in " << QFontInfo(QApplication::font()).family().toStdString() << " at "
         << QApplication::font().pointSizeF() << " points";
    std::cout << font.str() << std::endl;
    before.inFont.emplace(__FILE__, __LINE__, font.str());
    Platform::reset();
    Platform::installLinuxBackends();
    Platform::get<Defaults>().setBool(QStringLiteral("welcomeDone"), true);
    // Laid out as at the end of every entrance, without waiting for it.
    Motion::setReduceMotion(true);
}

// The cases of a run share one process and desktop: each ends as the app does, its controllers
// gone before the services they hold, and leaves the pointer where a fresh desktop has it.
void restore(Before& before)
{
    before.inFont.reset();
    if (Overlay* o = Overlay::current()) o->end();
    if (HUDView* toast = HUD::panel()) delete toast;
    for (QWidget* w : ToolWindows::openWindows())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Work off the main thread (the picker's pictures) holds a controller's services.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    SharedObjects::destroyAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Platform::reset();
    PermissionGate::setProbe(before.gate);
    QApplication::setFont(before.font);
    QCursor::setPos(screenPixels.width() / 2, screenPixels.height() / 2);
}

// Shown, framed by the window manager where it frames it, and laid out.
void waitShown(const QWidget* shown, const std::string& what)
{
    const QPointer<const QWidget> window = shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window && window->isVisible() && window->windowHandle() &&
                   window->windowHandle()->isExposed();
        },
        15000))
        << what << " did not show";
    const bool frameless =
        (window->windowFlags() & Qt::FramelessWindowHint) || window->windowType() == Qt::Popup;
    if (!frameless)
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window && !window->windowHandle()->frameMargins().isNull(); }, 5000))
            << what << " was not framed";
    // Framed, it may still be placed: still for a moment too.
    EXPECT_TRUE(LayoutWalk::settle(window, 3000, 100)) << what << " never kept still";
}

// What the walk finds in the window as it is now; at its opening size, its default buttons too.
void expectWhole(const QWidget* window, const std::string& what, bool opening)
{
    EXPECT_TRUE(LayoutWalk::settle(window)) << what << " never kept still";
    QStringList found = LayoutWalk::faults(window) + LayoutWalk::sideways(window);
    if (opening) found += LayoutWalk::buttonsOutOfView(window);
    EXPECT_TRUE(found.isEmpty()) << what << " at " << window->width() << "×" << window->height() << ":"
                                 << joined(found);
}

// The window at its least size, as the window manager gives it when the user drags it there.
void toLeast(QWidget* window, const std::string& what)
{
    const QSize least = window->minimumSize().expandedTo(QSize(1, 1));
    window->windowHandle()->resize(least);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == least; }, 5000))
        << what << " is " << window->width() << "×" << window->height() << ", not its least " << least.width()
        << "×" << least.height();
}

// At its opening size (`opens` where the window states one), then at its least size where the
// user may size it.
void walkWindow(QWidget* window, const std::string& what, QSize opens)
{
    ASSERT_NE(window, nullptr) << what;
    waitShown(window, what);
    if (::testing::Test::HasFatalFailure()) return;
    if (opens.isValid())
        EXPECT_EQ(window->size(), opens) << what << " opens at " << window->width() << "×" << window->height()
                                         << ", not at its " << opens.width() << "×" << opens.height();
    expectWhole(window, what + ", as it opens", true);
    const QSize least = window->minimumSize();
    if (least == window->size() || least.isEmpty() || window->maximumSize() == least) return;
    toLeast(window, what);
    if (::testing::Test::HasFatalFailure()) return;
    expectWhole(window, what + ", at its least size", false);
}

// A picture, a long-named picture and a text file, for the file tools.
std::vector<std::filesystem::path> someFiles()
{
    const std::string dir = TestEnvironment::freshFolder("walk-files");
    const std::vector<std::filesystem::path> files{
        dir + "/holiday picture.png",
        dir + "/a picture of the harbour at dusk with the boats coming in one after the other.png",
        dir + "/notes.txt"};
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int i = 0; i < 2; ++i)
        picture.save(QString::fromStdString(files[i].string()));
    TestEnvironment::put(files[2].string(), "notes");
    return files;
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override { prepare(m_before); }
    void TearDown() override
    {
        // Its windows before the controllers they show.
        m_scenes.reset();
        m_updates.reset();
        restore(m_before);
    }

    QWidget* openScene(const char* id)
    {
        installSettings(scenes, updates, Caddow::shared());
        return scenes.openWindow(QString::fromLatin1(id));
    }

private:
    std::optional<Updates> m_updates{std::in_place, Updates::Settings{}};
    std::optional<Scenes> m_scenes{std::in_place, *m_updates};
    Before m_before;

protected:
    Updates& updates = *m_updates;
    Scenes& scenes = *m_scenes;
};

// Every page, shown from the sidebar as the user picks it, with the checks of the pages' own tests.
std::vector<SettingsPage> everyPage()
{
    std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                    SettingsPage::about()};
    for (ToolID tool : allToolIDs)
        pages.push_back(SettingsPage::of(tool));
    return pages;
}

// The pages of the tools that `which` takes.
std::vector<SettingsPage> toolPages(const std::function<bool(const ToolInfo&)>& which)
{
    std::vector<SettingsPage> pages;
    for (ToolID tool : allToolIDs)
        if (which(Catalog::info(tool))) pages.push_back(SettingsPage::of(tool));
    return pages;
}

void walkPages(QWidget* window, const std::string& size, const std::vector<SettingsPage>& pages = everyPage())
{
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    const auto check = [&](const std::string& what) {
        // The settings pages scroll in one column: their buttons belong to their cards, and a
        // card's is in view once the user scrolls to it, so only what is cut counts here.
        expectWhole(window, what, false);
        const QStringList cut = PageCuts::cutParts(*settings);
        EXPECT_TRUE(cut.isEmpty()) << what << ":" << joined(cut);
    };
    for (const SettingsPage& page : pages) {
        settings->select(page);
        const std::string what = "Settings, " + page.key().toStdString() + ", at " + size;
        check(what);
        // What a page shows at a click of its own, without doing anything: the stamp pack's format.
        for (QPushButton* b : settings->currentPage()->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == QStringLiteral("The Pack Format")) {
                b->click();
                check(what + ", with the pack format shown");
            }
    }
    const QStringList names = PageCuts::cutNames(*settings);
    EXPECT_TRUE(names.isEmpty()) << "the sidebar at " << size << ":" << joined(names);
}

TEST_F(Walk, settingsAtItsOpeningSize)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    ASSERT_EQ(window->size(), QSize(860, 600));
    // Opened on General, its sidebar shows its top: the heading over General is in view.
    auto* sidebar = window->findChild<QTreeWidget*>();
    ASSERT_NE(sidebar, nullptr);
    const QRect heading = sidebar->visualItemRect(sidebar->topLevelItem(0));
    EXPECT_TRUE(sidebar->viewport()->rect().contains(heading))
        << "the sidebar's first heading is at " << LayoutWalk::rect(heading).toStdString()
        << " in its view's " << LayoutWalk::rect(sidebar->viewport()->rect()).toStdString();
    // A row's symbol has room above and below it, as a tool's tile has: drawn in a row no taller
    // than itself, it meets the next row's.
    const int symbol = sidebar->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, sidebar);
    for (QTreeWidgetItemIterator it(sidebar); *it; ++it)
        if (!(*it)->icon(0).isNull())
            EXPECT_GE(sidebar->visualItemRect(*it).height(), symbol + 8)
                << "the sidebar's row \"" << (*it)->text(0).toStdString() << "\" for its " << symbol
                << " px symbol";
    walkPages(window, "860×600");
}

TEST_F(Walk, settingsAtItsLeastSize)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    ASSERT_EQ(window->minimumSize(), QSize(780, 520));
    toLeast(window, "Settings");
    walkPages(window, "780×520");
}

// Every tool switched on, each of its permissions granted: each page's shortcut, needs and
// option cards as they stand once its tool is on.
class WalkEveryToolOn : public Walk {
protected:
    void SetUp() override
    {
        Walk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto probe = std::make_shared<FakePermissionProbe>();
        probe->staleGrants = Platform::get<PermissionProbe>().grantsCanGoStale();
        for (Permission p : allPermissions)
            probe->granted[p] = true;
        Platform::install<PermissionProbe>(probe);
        Caddow& caddow = Caddow::shared();
        caddow.refreshPermissions();
        for (ToolID tool : allToolIDs) {
            caddow.setOn(tool, true);
            ASSERT_EQ(caddow.isOn(tool), Catalog::info(tool).available) << rawValue(tool).toStdString();
        }
    }
    void TearDown() override
    {
        for (ToolID tool : allToolIDs)
            Caddow::shared().setOn(tool, false);
        Walk::TearDown();
    }
};

TEST_F(WalkEveryToolOn, settingsAtItsOpeningSize)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    ASSERT_EQ(window->size(), QSize(860, 600));
    walkPages(window, "860×600, every tool on", toolPages([](const ToolInfo& i) { return i.available; }));
}

TEST_F(WalkEveryToolOn, settingsAtItsLeastSize)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    toLeast(window, "Settings");
    walkPages(window, "780×520, every tool on", toolPages([](const ToolInfo& i) { return i.available; }));
}

// Every tool switched on where its permissions are missing: each page waiting for the grant the
// user was sent to give.
TEST_F(Walk, settingsWithEveryToolWaitingForItsPermission)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    probe->staleGrants = Platform::get<PermissionProbe>().grantsCanGoStale();
    probe->opensSettings = false;
    Platform::install<PermissionProbe>(probe);
    Caddow& caddow = Caddow::shared();
    caddow.refreshPermissions();
    const auto off = qScopeGuard([&] {
        caddow.setPendingPermission(std::nullopt);
        for (ToolID tool : allToolIDs)
            caddow.setOn(tool, false);
    });
    int waiting = 0;
    for (ToolID tool : allToolIDs) {
        const ToolInfo& info = Catalog::info(tool);
        if (!info.available || info.permissions.empty()) {
            caddow.setOn(tool, true);
            continue;
        }
        caddow.grantAndEnable(tool, info.permissions.front());
        waiting += caddow.waiting(tool).has_value();
    }
    ASSERT_GT(waiting, 0);
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    toLeast(window, "Settings");
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    settings->select(SettingsPage::of(ToolID::zones));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QLabel* l : settings->currentPage()->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(QStringLiteral("comes on once"))) return true;
            return false;
        },
        5000))
        << "the Zones page doesn't say it is waiting";
    walkPages(window, "780×520, every tool waiting for its permission",
              toolPages([](const ToolInfo& i) { return i.available && !i.permissions.empty(); }));
}

// The sheet a tool switched on without its permission brings over the settings window.
TEST_F(Walk, thePermissionSheet)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    waitShown(window, "Settings");
    Caddow& caddow = Caddow::shared();
    const auto off = qScopeGuard([&] {
        caddow.setPendingPermission(std::nullopt);
        caddow.setOn(ToolID::reopenWindow, false);
    });
    caddow.setOn(ToolID::reopenWindow, true);
    PermissionSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (sheet = window->findChild<PermissionSheet*>()) && sheet->isVisible(); }, 15000))
        << "no sheet came: "
        << (caddow.isGranted(Permission::accessibility) ? "Accessibility is granted here" : "");
    walkWindow(sheet, "the permission sheet", QSize());
}

// Each page as Next brings it, at the size the welcome opens at or, dragged there, at its least.
void walkWelcome(QWidget* welcome, bool least)
{
    ASSERT_NE(welcome, nullptr);
    auto* view = welcome->findChild<WelcomeView*>();
    ASSERT_NE(view, nullptr);
    waitShown(welcome, "the welcome");
    for (int page = 0;; ++page) {
        ASSERT_EQ(view->page(), page);
        std::string what = "the welcome, page " + std::to_string(page + 1);
        if (least) {
            what += ", at its least size";
            toLeast(welcome, what);
        }
        expectWhole(welcome, what, !least);
        if (!view->nextButton()->isVisible()) break;
        view->nextButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->page() == page + 1; }, 5000));
    }
}

TEST_F(Walk, theWelcomeAtItsOpeningSize)
{
    walkWelcome(openScene(Scenes::welcomeID), false);
}

TEST_F(Walk, theWelcomeAtItsLeastSize)
{
    walkWelcome(openScene(Scenes::welcomeID), true);
}

TEST_F(Walk, theFeedbackForm)
{
    installFeedback(Caddow::shared());
    walkWindow(scenes.openFeedback(FeedbackKind::bug), "the bug report form", QSize());
}

TEST_F(Walk, theTrayPanel)
{
    Caddow& caddow = Caddow::shared();
    installMenu(scenes, caddow);
    scenes.showTrayIcon();
    ASSERT_FALSE(scenes.hasNoTray()) << "trayer is the tray";
    // Every tool on: every card the panel can hold.
    const auto tools = allToolIDs;
    for (ToolID tool : tools)
        caddow.setOn(tool, true);
    const auto off = qScopeGuard([&] {
        for (ToolID tool : tools)
            caddow.setOn(tool, false);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes.trayIcon()->geometry().isValid(); }, 15000))
        << "the icon did not dock";
    scenes.openPanel();
    QWidget* panel = scenes.panel();
    ASSERT_NE(panel, nullptr);
    waitShown(panel, "the tray panel");
    expectWhole(panel, "the tray panel", true);
}

TEST_F(Walk, theImageResizer)
{
    // Its height is its content's, where the screen has room.
    walkWindow(ResizeTool::shared().openResize(someFiles()), "Image Resizer", QSize());
}

TEST_F(Walk, glenrow)
{
    walkWindow(RenameTool::shared().openRename(someFiles()), "Glenrow", QSize(820, 560));
}

TEST_F(Walk, theFileLocksmith)
{
    walkWindow(LocksmithTool::openLocksmith(someFiles()), "File Locksmith", QSize(600, 440));
}

TEST_F(Walk, theHostsEditor)
{
    auto hosts = std::make_shared<FakeHostsWriter>();
    hosts->bytes = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n# the lab\n"
                   "192.168.1.20\tprinter.lab.example printer\n";
    Platform::install<PrivilegedHostsWriter>(hosts);
    HostsEditor::shared().open();
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    walkWindow(ToolWindows::openWindows().last(), "Hosts Editor", QSize(760, 560));
}

TEST_F(Walk, theColorPickersPermissionGate)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<PermissionProbe>(probe);
    PermissionGate::setProbe({[](Permission) { return false; }, [](Permission) { return false; }});
    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    walkWindow(ToolWindows::openWindows().last(), "the permission gate", QSize());
}

TEST_F(Walk, theWindowMirrorPicker)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    for (Permission p : allPermissions)
        probe->granted[p] = true;
    Platform::install<PermissionProbe>(probe);
    PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
    Mirrors::shared().pick();
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    walkWindow(ToolWindows::openWindows().last(), "Window Mirror", QSize(760, 520));
}

// Other apps' windows as the picker lists them under openbox, one of a title longer than a cell.
TEST_F(Walk, theWindowMirrorPickerWithWindows)
{
    auto probe = std::make_shared<FakePermissionProbe>();
    for (Permission p : allPermissions)
        probe->granted[p] = true;
    Platform::install<PermissionProbe>(probe);
    PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
    // Clocks, not terminals: two xterms starting at once take seconds each.
    const QString longTitle =
        QStringLiteral("the minutes of the harbour committee's spring meeting with every "
                       "appendix and the letters that came after it");
    const QList<QStringList> apps{
        {QStringLiteral("xclock"), QStringLiteral("-title"), QStringLiteral("Harbour clock"),
         QStringLiteral("-geometry"), QStringLiteral("200x200+100+100")},
        {QStringLiteral("xclock"), QStringLiteral("-title"), longTitle, QStringLiteral("-geometry"),
         QStringLiteral("400x200+500+100")},
        {QStringLiteral("xclock"), QStringLiteral("-digital"), QStringLiteral("-geometry"),
         QStringLiteral("300x100+1000+500")},
    };
    std::vector<std::unique_ptr<QProcess>> running;
    const auto stop = qScopeGuard([&] {
        for (auto& p : running) {
            p->kill();
            p->waitForFinished(3000);
        }
    });
    for (const QStringList& app : apps) {
        if (QStandardPaths::findExecutable(app.first()).isEmpty())
            GTEST_FAIL() << app.first().toStdString() << " is installed with the project's packages";
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(app.first(), app.mid(1));
        ASSERT_TRUE(running.back()->waitForStarted(5000)) << app.first().toStdString();
    }
    Mirrors& mirrors = Mirrors::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirrors.candidates().size() >= apps.size(); }, 15000))
        << "the picker offers only " << [&] {
               QStringList names;
               for (const auto& c : mirrors.candidates())
                   names << c.appName + QStringLiteral(": ") + c.title;
               return names.join(QStringLiteral(", ")).toStdString();
           }();
    mirrors.pick();
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    QWidget* window = ToolWindows::openWindows().last();
    auto* picker = window->findChild<MirrorPicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }, 15000)) << "the windows never came";
    ASSERT_GE(picker->cells().size(), apps.size());
    walkWindow(window, "Window Mirror with windows", QSize(760, 520));
    if (HasFatalFailure()) return;
    // The cells in rows of one width: at the opening size a full row, its last cell off the
    // scroll bar beside it; wider, a row holds more than the three, and they keep that width.
    const auto* view = picker->findChild<QScrollArea*>();
    ASSERT_NE(view, nullptr);
    for (const QSize size : {QSize(760, 520), QSize(1200, 520)}) {
        window->windowHandle()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 5000));
        EXPECT_TRUE(LayoutWalk::settle(window));
        const int room = view->viewport()->width();
        const int cellWidth = picker->cells().first()->width();
        for (const QWidget* c : picker->cells()) {
            EXPECT_EQ(c->width(), cellWidth) << "cells of one width";
            EXPECT_LE(c->geometry().right() + 1, room - 12)
                << "a cell at " << LayoutWalk::rect(c->geometry()).toStdString() << " in the " << room
                << " wide row";
        }
        if (size.width() > 1000)
            EXPECT_LE(4 * cellWidth + 3 * 12, room)
                << "three windows of " << cellWidth << " leave no room for a fourth in the " << room
                << " wide row";
    }
    window->windowHandle()->resize(window->minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, 5000));
    // One of them chosen, at the least size the walk left it at and at its opening size.
    auto* cell = qobject_cast<QAbstractButton*>(picker->cells().first());
    ASSERT_NE(cell, nullptr);
    cell->click();
    ASSERT_TRUE(picker->chosen().has_value());
    expectWhole(window, "Window Mirror, a window chosen, at its least size", false);
    window->windowHandle()->resize(760, 520);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(760, 520); }, 5000));
    expectWhole(window, "Window Mirror, a window chosen", true);
}

// The journal of a home of the test's own, with a file whose name is longer than a row.
class WalkJournal : public JournalFixture {
protected:
    void SetUp() override
    {
        JournalFixture::SetUp();
        prepare(m_before);
    }
    void TearDown() override { restore(m_before); }

private:
    Before m_before;
};

TEST_F(WalkJournal, theFileJournal)
{
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string longName = "the minutes of the harbour committee's spring meeting with every "
                                 "appendix and the letters that came after it.txt";
    put(home / "Documents" / longName, "minutes");
    fs::rename(home / "Documents" / longName, home / "Desktop" / longName);
    put(home / "Documents" / "b.txt", "b");
    fs::rename(home / "Documents" / "b.txt", home / "Desktop" / "b.txt");
    const auto entry = [&](const std::string& name) {
        return JournalEntry::make(clock->now() - referenceDateOffset, JournalEntry::Kind::moved,
                                  (home / "Documents" / name).native(), (home / "Desktop" / name).native(),
                                  false, 0, 0);
    };
    put(support / "file-journal.json", JournalFile::encode({entry(longName), entry("b.txt")}).toStdString());
    auto tool = make();
    QWidget* window = ToolWindows::show(QStringLiteral("File Journal"), QSize(780, 560),
                                        [&](const ToolWindows::Close&) { return new JournalView(*tool); });
    walkWindow(window, "File Journal", QSize(780, 560));
    window->close();
}

TEST_F(Walk, theLessonPlayerWatchingAndSteppedIn)
{
    tape::Rig rig;
    StageTape store(rig.services());
    const TapeInfo info = rig.put(QStringLiteral("Lesson on the harbour"), tape::utc(2026, 1, 1), 90);
    TapePlayer player(info, TapePlayer::Services{&store, rig.reader, {}, {}});
    QWidget* window = TapePlayerView::open(player);
    const auto close = qScopeGuard([&] { window->close(); });
    walkWindow(window, "the Lesson player, watching", QSize(960, 640));
    if (HasFatalFailure()) return;
    player.intervene();
    ASSERT_TRUE(player.intervening());
    expectWhole(window, "the Lesson player, stepped in, at its least size", false);
    window->windowHandle()->resize(960, 640);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(960, 640); }, 5000));
    expectWhole(window, "the Lesson player, stepped in, at its opening size", true);
    player.cancel();
}

TEST_F(Walk, theGuestsPanel)
{
    QWidget* guests = GuestPanel::make(GuestRoom::shared());
    const auto closeGuests = qScopeGuard([&] { delete guests; });
    GuestPanel::front(guests);
    walkWindow(guests, "the Guests panel", QSize(GuestPanel::panelWidth, GuestPanel::panelHeight));
}

TEST_F(Walk, theLessonTapePanelWithTapes)
{
    tape::Rig rig;
    StageTape store(rig.services());
    rig.put(QStringLiteral("Harbour"), tape::utc(2026, 1, 1), 90);
    rig.put(QStringLiteral("The spring meeting of the harbour committee, every appendix and the letters"),
            tape::utc(2026, 2, 3), 3725);
    store.reload();
    TapePanel tape(store);
    tape.show();
    walkWindow(&tape, "the Lesson Tape panel", QSize(420, 460));
}

TEST_F(Walk, runAsItOpensAndWithAQuery)
{
    RunTool& run = RunTool::shared();
    run.open();
    const auto close = qScopeGuard([&] { run.close(); });
    walkWindow(run.panel(), "Run", QSize(640, 470));
    if (HasFatalFailure()) return;
    // Rows of every source, and the footer saying where the files come from.
    auto* field = run.panel()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("notes"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return run.fileSource().kind != RunTool::FileSource::Case::none; }, 15000))
        << "no file search answered";
    expectWhole(run.panel(), "Run with \"notes\" typed", true);
}

TEST_F(Walk, theClipboardPickerInTheCorner)
{
    // By the tray, where the pointer is after a click on it.
    QCursor::setPos(screenPixels.width() - 20, screenPixels.height() - 20);
    ASSERT_TRUE(QTest::qWaitFor([] { return QCursor::pos().x() > screenPixels.width() - 40; }, 5000));
    AdvancedPaste& paste = AdvancedPaste::shared();
    QGuiApplication::clipboard()->setText(QStringLiteral("one line"));
    paste.showPicker();
    const auto close = qScopeGuard([&] { paste.closePicker(); });
    QWidget* panel = paste.panel();
    walkWindow(panel, "the clipboard picker", QSize(460, 420));
    if (HasFatalFailure()) return;
    // Eight points inside the usable area on every side.
    const QRect area = usableArea(panel->screen()).marginsRemoved(QMargins(8, 8, 8, 8));
    // Frameless: its geometry is all of it.
    EXPECT_TRUE(area.contains(panel->geometry()))
        << "the picker at " << LayoutWalk::rect(panel->geometry()).toStdString() << " is not 8 points inside "
        << LayoutWalk::rect(area).toStdString();
}

TEST_F(Walk, theShortcutGuide)
{
    // An app's menus as the guide shows them, a long item and a long key among them.
    QList<MenuGroup> groups;
    for (const QString& menu :
         {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Window")}) {
        MenuGroup group{menu, {}};
        for (int i = 0; i < 9; ++i)
            group.second << MenuShortcut{menu, QStringLiteral("%1 item %2").arg(menu).arg(i),
                                         QString::fromUtf8("⌘⇧%1").arg(QChar(u'A' + i))};
        group.second << MenuShortcut{menu,
                                     QStringLiteral("Export the Selection as a Picture at Twice Its Size"),
                                     QString::fromUtf8("⌃⌥⇧⌘E")};
        groups << group;
    }
    QWidget* guide =
        GuidePanel::present(QStringLiteral("Harbour Notes"), groups, QStringLiteral("Release ⌘ to close"));
    const auto close = qScopeGuard([&] { delete guide; });
    walkWindow(guide, "the shortcut guide", QSize());
}

TEST_F(Walk, theStagePalette)
{
    StageController& stage = StageController::shared();
    stage.open();
    const auto close = qScopeGuard([&] { stage.close(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.palette() && stage.palette()->isVisible(); }, 15000))
        << "the palette did not show";
    walkWindow(stage.palette(), "the Stage palette", QSize());
}

// Each of the palette's popovers, as a click on its button opens it.
TEST_F(Walk, theStagePopovers)
{
    StageController& stage = StageController::shared();
    stage.open();
    const auto close = qScopeGuard([&] {
        stage.setTool(StageTool::pen);
        stage.close();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.palette() && stage.palette()->isVisible(); }, 15000))
        << "the palette did not show";
    const struct {
        PaletteLayout::Button button;
        StageTool tool;
        const char* what;
    } popovers[] = {
        {PaletteLayout::Button::colour, StageTool::pen, "the colour popover"},
        {PaletteLayout::Button::line, StageTool::line, "the shape popover"},
        {PaletteLayout::Button::stamp, StageTool::stamp, "the stamp popover"},
    };
    for (const auto& p : popovers) {
        stage.setTool(p.tool);
        StagePaletteButton* button = nullptr;
        for (StagePaletteButton* b : stage.palette()->findChildren<StagePaletteButton*>())
            if (b->button() == p.button) button = b;
        ASSERT_NE(button, nullptr) << p.what;
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage.palette()->popover(); }, 5000)) << p.what;
        walkWindow(stage.palette()->popover(), p.what, QSize());
        delete stage.palette()->popover();
    }
}

TEST_F(Walk, aToast)
{
    HUD::show(QStringLiteral("Copied #C8145A"), QStringLiteral("67 × 27 pt  (100 × 40 px)"),
              QColor(200, 20, 90), 30);
    ASSERT_NE(HUD::panel(), nullptr);
    walkWindow(HUD::panel(), "the toast", QSize());
}

} // namespace
