// The keyboard tool and the hosts editor on a real X server: the tool switched on in the app's
// registry over the Linux backends, a key remap and a shortcut remap typed into another
// client's window through XTest; the hosts editor window edited and saved through the test build of the root
// helper on a temporary file (never /etc/hosts). Skips when the private X server cannot start.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsEditorView.h"
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PkexecHostsWriter.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/KeyFixture.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Xvfb for the whole binary, started before the test main makes the application so that Qt
// connects to it. Not started for the test listing at build time.
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    std::string display;

    PrivateDesktop()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!desktop.start(skipReason, false)) return;
        display = desktop.display.toStdString();
        qputenv("DISPLAY", desktop.display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

PrivateDesktop& desktop()
{
    static PrivateDesktop d;
    return d;
}

const bool startedBeforeMain = (desktop(), true);

// Keycodes and keysyms of the server's default keymap.
constexpr std::uint8_t capsKey = 66;
constexpr std::uint32_t capsLockSym = 0xffe5, escapeSym = 0xff1b;
constexpr std::uint8_t shiftKey = 50, superKey = 133, dKey = 40;
constexpr std::uint16_t xShift = 1, xMod1 = 1 << 3, xMod4 = 1 << 6;

// The next press of `keycode` in the fixture, the app's events handled meanwhile (the remapper
// answers on this thread).
std::optional<KeyFixture::Press> pressOf(KeyFixture& fixture, std::uint8_t keycode)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (const auto p = fixture.nextPress(5); p && p->keycode == keycode) return p;
    }
    return std::nullopt;
}

// Shift+Super+D pressed and let go as a user would; the state of D's press in the fixture.
std::optional<std::uint16_t> typeShiftSuperD(KeyFixture& fixture)
{
    fixture.drain();
    fixture.press(shiftKey);
    fixture.press(superKey);
    fixture.press(dKey);
    const auto d = pressOf(fixture, dKey);
    fixture.release(dKey);
    fixture.release(superKey);
    fixture.release(shiftKey);
    // Every key the remapper pressed for it goes with the physical release.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.keysDown().empty(); }, 5000)) << "a key stayed down";
    if (!d) return std::nullopt;
    return std::uint16_t(d->state & (xShift | xMod1 | xMod4));
}

bool onX()
{
    return !desktop().display.empty() && QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST(SystemToolsOnX, aKeyRemapOfTheKeyboardToolReachesAnotherAppsWindowAndGoesWithTheTool)
{
    if (!onX()) KW_UNAVAILABLE() << desktop().skipReason.toStdString();
    Platform::reset();
    Platform::installLinuxBackends();

    KeyFixture fixture(desktop().display);
    ASSERT_TRUE(fixture.show()) << "the fixture window did not get the focus";
    ASSERT_EQ(fixture.keysymOf(capsKey), capsLockSym) << "the server's keymap is not the standard one";

    Caddow& caddow = Caddow::shared();
    caddow.setOn(ToolID::keyboard, true);
    ASSERT_TRUE(caddow.isOn(ToolID::keyboard));
    KeyboardTools& tools = KeyboardTools::shared();
    tools.setKeyRemaps(
        {{*HIDKey::named(QStringLiteral("Caps Lock")), *HIDKey::named(QStringLiteral("Escape"))}});
    EXPECT_FALSE(tools.lastError()) << tools.lastError().value_or(QString()).toStdString();

    // Caps Lock pressed as a user would reaches the focused window as Escape.
    fixture.press(capsKey);
    fixture.release(capsKey);
    const auto pressed = fixture.nextPress(5000);
    ASSERT_TRUE(pressed) << "no key press reached the fixture";
    EXPECT_EQ(pressed->keycode, capsKey);
    EXPECT_EQ(pressed->keysym, escapeSym);

    // Switching the tool off gives the key back; it types Caps Lock again.
    caddow.setOn(ToolID::keyboard, false);
    EXPECT_EQ(fixture.keysymOf(capsKey), capsLockSym);
    fixture.drain();
    fixture.press(capsKey);
    fixture.release(capsKey);
    const auto again = fixture.nextPress(5000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->keysym, capsLockSym);
    // Caps Lock toggled the lock: put it back for the cases that follow.
    fixture.press(capsKey);
    fixture.release(capsKey);
    fixture.sync();
    tools.setKeyRemaps({});
}

TEST(SystemToolsOnX, aShortcutRemapOfTheKeyboardToolReachesAnotherAppsWindowAndGoesWithTheTool)
{
    if (!onX()) KW_UNAVAILABLE() << desktop().skipReason.toStdString();
    // Shortcut remaps ask for the accessibility permission: on X11 a window manager and a bus.
    AccessibilityBus a11y;
    if (!a11y.start()) KW_UNAVAILABLE() << "dbus-daemon did not start as the accessibility bus";
    a11y.exportToProcess();
    const auto unset = qScopeGuard([] { qunsetenv("AT_SPI_BUS_ADDRESS"); });
    Platform::reset();
    Platform::installLinuxBackends();

    QString why;
    if (!desktop().desktop.startWindowManager(why)) KW_UNAVAILABLE() << why.toStdString();
    struct StopWindowManager {
        ~StopWindowManager() { desktop().desktop.stopWindowManager(); }
    } stopWindowManager;

    KeyFixture fixture(desktop().display);
    ASSERT_TRUE(fixture.show()) << "the fixture window did not get the focus";
    Caddow& caddow = Caddow::shared();
    caddow.setOn(ToolID::keyboard, true);
    KeyboardTools& tools = KeyboardTools::shared();
    // Shift+Command+D made Option+Command+D in every app (Command is Super, Option is Alt).
    const Shortcut shiftCommandD{2, 0x300}, optionCommandD{2, 0x900};
    tools.setShortcutRemaps({{QUuid::createUuid(), shiftCommandD, optionCommandD, {}, {}}});
    EXPECT_FALSE(tools.lastError()) << tools.lastError().value_or(QString()).toStdString();
    ASSERT_TRUE(tools.tapRunning());

    EXPECT_EQ(typeShiftSuperD(fixture), std::optional<std::uint16_t>(xMod1 | xMod4))
        << "the fixture did not get Alt+Super+D";

    // Switched off, the combination reaches the window as typed.
    caddow.setOn(ToolID::keyboard, false);
    EXPECT_FALSE(tools.tapRunning());
    EXPECT_EQ(typeShiftSuperD(fixture), std::optional<std::uint16_t>(xShift | xMod4));
    tools.setShortcutRemaps({});
}

TEST(SystemToolsOnX, theHostsEditorWindowSavesThroughTheHelperAndKeepsABackup)
{
    if (!onX()) KW_UNAVAILABLE() << desktop().skipReason.toStdString();
    Platform::reset();
    Platform::installLinuxBackends();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("hosts"));
    const QByteArray before = "127.0.0.1\tlocalhost\n::1\tlocalhost\n# lab\n";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    PkexecHostsWriter::Config config;
    config.target = target;
    config.helper = QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-hosts-writer-test"));
    config.launcher.clear();
    config.passTarget = true;
    config.checkInstall = false;
    // Installed before the editor is first made, which takes the writer then.
    Platform::install<PrivilegedHostsWriter>(std::make_shared<PkexecHostsWriter>(config));

    HostsEditor& editor = HostsEditor::shared();
    editor.open();
    HostsEditorView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && (view = w->findChild<HostsEditorView*>())) return true;
            return false;
        },
        10000))
        << "no Hosts Editor window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    EXPECT_FALSE(view->saveButton()->isEnabled());

    // An entry typed at the end of the text, then Save clicked through the X server.
    view->setTextMode(true);
    QPlainTextEdit* text = view->textEdit();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // Tab and Return as keys: QTest has no key for a bare line feed.
    QTest::keyClicks(text, QStringLiteral("10.0.0.7"));
    QTest::keyClick(text, Qt::Key_Tab);
    QTest::keyClicks(text, QStringLiteral("nas.lab"));
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->saveButton()->isEnabled(); }, 5000));
    QPushButton* save = view->saveButton();
    desktop().desktop.click(save->mapToGlobal(save->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor.note() == QString::fromLatin1(HostsEditor::savedNote); }, 20000))
        << editor.note().value_or(QStringLiteral("<no note>")).toStdString();
    EXPECT_FALSE(editor.saving());

    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before + "10.0.0.7\tnas.lab\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // The bytes as loaded are in the backups, and nothing more changed since.
    const auto backups = editor.backupList();
    ASSERT_EQ(backups.size(), 1u);
    QFile backup(QString::fromStdString(backups.front().string()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), before);
    EXPECT_FALSE(editor.changed());
    view->window()->close();
}
