// Advanced Paste's history on sway, headless, as a user who is not root: the clipboard is the
// compositor's through data control, other clients copy and paste with wl-clipboard, and the
// paste key reaches a native Wayland window (foot) through the virtual keyboard.
#include "KettlewingKit/Paste/PasteAs.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/SwayWindows.h"
#include "Platform/Linux/WaylandDataControl.h"
#include "Platform/Linux/WaylandVirtualKeyboard.h"
#include "Platform/Linux/X11RunningApps.h"
#include "tests/e2e/WaylandPaste.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace {
// The function-local static is built on the first call and lives until the process ends, so the
// tests here share one compositor and with it whatever clipboard and windows an earlier test left.
// Callers check session() for null before they use it, and why() then gives the reason.
WaylandBeforeMain& sway()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::sway;
        return o;
    }());
    return w;
}
// This initializer is what makes the first call to sway(), during static initialization. The comma
// throws the reference away and keeps true; the constant exists for that side effect. Without it
// the first call would come from SetUp, after main has begun.
const bool startedBeforeMain = (sway(), true);

// A client that takes the clipboard offering text and never sends it: it reads nothing from the
// compositor, so the pipes it is handed never close.
class SilentOwner {
public:
    // Closing the connection is the whole clean-up: the compositor drops a client's seat, manager,
    // device and source with it. Until then the object owns the clipboard, so it has to stay in
    // scope while a test needs the silence.
    ~SilentOwner()
    {
        if (m_display) wl_display_disconnect(m_display);
    }
    // Finds the seat and the data control manager, then claims the selection with one text type.
    // True means that the requests left this process, not that the compositor has acted on them,
    // so a caller still waits for the effect.
    bool copy()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display) return false;
        wl_registry* registry = wl_display_get_registry(m_display);
        // libwayland keeps the pointer to the listener rather than a copy, hence static. The
        // lambdas capture nothing, as they must to become C function pointers; the object reaches
        // them through the data argument instead.
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
                    auto* self = static_cast<SilentOwner*>(data);
                    // The first seat announced is kept and later ones are ignored. Version 1 is
                    // enough for both globals, since the requests made below have been in the
                    // protocol from the start.
                    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                        self->m_seat =
                            static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
                    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                        self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                            wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        // The globals are announced by events, which are dispatched inside this roundtrip. Before
        // it both members are null even on a compositor that has them; after it a null means that
        // the compositor lacks one.
        if (wl_display_roundtrip(m_display) < 0 || !m_seat || !m_manager) return false;
        zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        // Types have to be offered before the source becomes the selection; the protocol treats a
        // later offer as an error.
        zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
        zwlr_data_control_device_v1_set_selection(device, source);
        // Requests wait in a client-side buffer, and no roundtrip follows that would send them.
        // Without the flush the compositor would not hear of the copy. A negative result means the
        // write failed.
        return wl_display_flush(m_display) >= 0;
    }

private:
    // Null until copy() connects, which is how the destructor knows whether there is anything to
    // close.
    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
};

// Joins the paste helpers of the base class to the shared sway session. Each test gets its own
// data control connection in SetUp and builds its AdvancedPaste on it when it is ready, so a test
// can decide what the clipboard holds before the history starts.
class SwayClipboard : public WaylandPaste {
protected:
    void SetUp() override
    {
        if (!sway().session()) KW_UNAVAILABLE() << sway().why();
        // Qt itself runs through Xwayland here. The compositor's clipboard is therefore reached
        // over a separate Wayland connection, the one made on the next line, with Qt's own
        // clipboard handed to it.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        clipboard = WaylandDataControl::connect(std::make_shared<QtClipboard>());
        ASSERT_TRUE(clipboard) << "sway offered no data control";
    }
    // Dereferences without a check, so it is for use after SetUp has found a session.
    WaylandSession& session() { return *sway().session(); }
    // Builds the tool on this fixture's clipboard. A test passes a function to replace further
    // services, such as the keyboard or the toasts; the default is an empty function.
    AdvancedPaste& makePaste(const std::function<void(AdvancedPaste::Services&)>& more = {})
    {
        return WaylandPaste::makePaste(clipboard, more);
    }
    // Whether sway shows a window of the app's (an X11 one of its class).
    bool appWindowShown()
    {
        // A plain text search in the JSON that swaymsg prints, so the space after the colon
        // matters. Native Wayland windows such as foot carry an app_id instead of a class and
        // can't match.
        return session().swaymsg({"-t", "get_tree"}).contains("\"class\": \"Kettlewing\"");
    }
    // The arguments go to wl-copy as they are, options first: {"--type", "text/html", "<b>x</b>"}
    // runs wl-copy --type text/html with the markup as its text. True means an exit status of 0.
    bool copy(const std::vector<std::string>& argv)
    {
        std::vector<std::string> command{"wl-copy"};
        command.insert(command.end(), argv.begin(), argv.end());
        return session().run(command) == 0;
    }
    QByteArray pasted(const std::string& arguments = {}) { return wlPasted(session(), arguments); }

    // Ends the whole app and waits for it: a next app started meanwhile would hand its start to it.
    static void quit(pid_t app)
    {
        ::kill(app, SIGTERM);
        // Once waitpid has reaped the child, another call for the same pid returns -1. Keeping the
        // result in a flag, tested first, holds the answer if the condition is asked again.
        // WNOHANG lets the wait end after ten seconds even if the app doesn't.
        bool ended = false;
        waitUntil([&] { return ended = ended || ::waitpid(app, nullptr, WNOHANG) == app; }, 10000);
    }
    // Shared with the tool under test, and also used directly: tests read its change count or
    // write a picture through it.
    std::shared_ptr<WaylandDataControl> clipboard;
    // Titles of the toasts the tool raised, filled by tests that install a toast service.
    QStringList toasts;
};
} // namespace

TEST_F(SwayClipboard, anotherClientsCopyEntersTheHistoryNamingNoApp)
{
    // Copied before the tool exists. The later check for exactly two entries would fail if the
    // text already on the clipboard were taken into the history.
    ASSERT_TRUE(copy({"held before the history started"}));
    AdvancedPaste& tool = makePaste();
    ASSERT_TRUE(copy({"first copy from wl-copy"}));
    ASSERT_TRUE(waitUntil([&] { return texts().contains(QStringLiteral("first copy from wl-copy")); }))
        << texts().join(u'|').toStdString();
    // The umlauts are two bytes each in UTF-8, so a read that took the bytes for Latin-1 would
    // show up in the comparison.
    ASSERT_TRUE(copy({"--type", "text/plain;charset=utf-8", "zweite Kopie \u00e4\u00f6\u00fc"}));
    ASSERT_TRUE(waitUntil([&] { return tool.history().items.size() == 2; }));
    // The newest copy comes first; the order is part of what is checked.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("zweite Kopie \u00e4\u00f6\u00fc"),
                                    QStringLiteral("first copy from wl-copy")}));
    EXPECT_FALSE(tool.history().items.front().app) << "Wayland names no owner of a copy";
}

TEST_F(SwayClipboard, anotherClientsTextAndHtmlAreKeptTogether)
{
    EXPECT_EQ(clipboard->protocol(), QStringLiteral("zwlr_data_control_manager_v1"));
    AdvancedPaste& tool = makePaste();
    // A client of its own, copying as a browser does.
    auto other = WaylandDataControl::connect(std::make_shared<QtClipboard>());
    ASSERT_TRUE(other);
    other->setTextAndHtml(QStringLiteral("styled words"), QStringLiteral("<i>styled</i> words"));
    ASSERT_TRUE(waitUntil([&] { return !tool.history().items.empty(); }));
    const ClipHistory::Item& item = tool.history().items.front();
    EXPECT_EQ(item.text, QStringLiteral("styled words"));
    EXPECT_EQ(item.html, std::optional<QString>(QStringLiteral("<i>styled</i> words")));
    EXPECT_FALSE(item.app) << "another client's copy taken for the app's own";
}

TEST_F(SwayClipboard, aCopyPastTheBoundIsLeftOutAndTheNextOneStillArrives)
{
    AdvancedPaste& tool = makePaste();
    const std::string big = TestEnvironment::freshFolder("sway-big") + "/big.txt";
    // 4096 bytes over the limit for one item, so the text is past the bound whether or not the
    // bound itself is included.
    TestEnvironment::put(big, std::string(size_t(ClipHistory::maxItemBytes) + 4096, 'x'));
    // Taken before the copy; read afterwards it might already include the change the wait below
    // looks for.
    const quint64 before = clipboard->changeCount();
    // The path is handed to sh as $0, which spares quoting it inside the script. The text goes in
    // through standard input because it may be too long for a command line.
    ASSERT_EQ(session().run({"sh", "-c", "wl-copy < \"$0\"", big}), 0);
    // Heard, then read and left out.
    ASSERT_TRUE(waitUntil([&] { return clipboard->changeCount() != before; })) << "the big copy wasn't seen";
    // The order of the two waits matters. No read is pending before the copy is heard either, so
    // this wait alone could pass at once and the empty history would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !tool.readPending(); }));
    EXPECT_TRUE(tool.history().items.empty());
    ASSERT_TRUE(copy({"small after big"}));
    // Comparing the whole list also shows that the big copy didn't arrive late.
    EXPECT_TRUE(waitUntil([&] { return texts() == QStringList{QStringLiteral("small after big")}; }))
        << texts().join(u'|').toStdString();
}

TEST_F(SwayClipboard, anOwnerThatNeverAnswersHoldsUpNeitherTheAppNorTheNextCopy)
{
    AdvancedPaste& tool = makePaste();
    SilentOwner silent;
    ASSERT_TRUE(silent.copy());
    // The read has to be seen starting first; otherwise the next wait, for no pending read, would
    // hold trivially.
    ASSERT_TRUE(waitUntil([&] { return tool.readPending(); }, 2000)) << "the silent owner's copy wasn't seen";
    // Three times the transfer limit leaves room for a slow machine while still failing if the
    // read waits for the owner without end.
    EXPECT_TRUE(waitUntil([&] { return !tool.readPending(); }, 3 * WaylandDataControl::transferMs))
        << "the read never gave up";
    EXPECT_TRUE(tool.history().items.empty());
    // The silent owner is still connected here. The new copy takes the selection from it, and the
    // tool has to read that one as usual.
    ASSERT_TRUE(copy({"after the silent owner"}));
    EXPECT_TRUE(waitUntil([&] { return texts() == QStringList{QStringLiteral("after the silent owner")}; }))
        << texts().join(u'|').toStdString();
}

TEST_F(SwayClipboard, aChoiceFromThePickerReachesOtherClientsWhileAnotherWindowHasTheFocus)
{
    // The native window holds the focus throughout, so the choices below are written to the
    // clipboard by an app without it.
    ASSERT_GT(session().foot(QStringLiteral("kw-focus")), 0) << session().error().toStdString();
    AdvancedPaste& tool = makePaste();
    ASSERT_TRUE(copy({"--type", "text/html", "<b>bold</b> words"}));
    ASSERT_TRUE(copy({"plain words"}));
    ASSERT_TRUE(waitUntil([&] { return !tool.history().items.empty(); }));
    // Taken by value, since later copies change the list. What follows relies on this being "plain
    // words" and on the HTML copy before it leaving no entry: one more copy then makes two.
    const ClipHistory::Item item = tool.history().items.front();
    ASSERT_TRUE(copy({"something else"}));
    ASSERT_TRUE(waitUntil([&] { return tool.history().items.size() == 2; }));

    // Two choices in a row: the compositor tells of each of the app's own writes later.
    tool.paste(item, AdvancedPaste::Form::asCopied);
    tool.paste(item, AdvancedPaste::Form::json);
    EXPECT_EQ(session().focusedWindow(), QStringLiteral("kw-focus"));
    // The second choice has to win. If the late notice of the first write were mistaken for a loss
    // of the clipboard, other clients could get the wrong form.
    EXPECT_EQ(pasted(), PasteAs::json(QStringLiteral("plain words")).toUtf8());
    // Our own writes are no new copies.
    waitUntil([] { return false; }, 300);
    // The condition above is false at every poll, which turns the wait into a 300 ms pause. An
    // unwanted entry would have had that long to turn up.
    EXPECT_EQ(tool.history().items.size(), 2u);

    // Built by hand from the earlier entry so that text and HTML are both known. As copied, each
    // is offered under its own type; as Markdown, the text is made from the HTML, <b>bold</b>
    // becoming **bold**.
    ClipHistory::Item styled = item;
    styled.text = QStringLiteral("bold words");
    styled.html = QStringLiteral("<b>bold</b> words");
    tool.paste(styled, AdvancedPaste::Form::asCopied);
    EXPECT_EQ(pasted("--type text/html"), QByteArray("<b>bold</b> words"));
    EXPECT_EQ(pasted(), QByteArray("bold words"));
    tool.paste(styled, AdvancedPaste::Form::markdown);
    EXPECT_EQ(pasted(), QByteArray("**bold** words"));
    EXPECT_FALSE(pasted("--list-types").contains("text/html")) << "the Markdown form still offers the HTML";
}

TEST_F(SwayClipboard, aPictureTheAppCopiesReachesOtherClientsAsPng)
{
    ASSERT_GT(session().foot(QStringLiteral("kw-focus")), 0) << session().error().toStdString();
    AdvancedPaste& tool = makePaste();
    // RGB32 has no transparency and PNG loses nothing, so the pixels can be compared exactly. The
    // decoder may choose another format, which is why the result is converted back before the
    // comparison.
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 10));
    clipboard->setImage(picture);
    EXPECT_EQ(pasted("--list-types").trimmed(), QByteArray("image/png"));
    const QImage got = QImage::fromData(pasted("--type image/png"), "PNG");
    EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), picture);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(tool.history().items.empty()) << "a picture is no text to keep";
}

TEST_F(SwayClipboard, thePickersChoiceIsPastedIntoTheNativeWindowItOpenedOverThroughTheVirtualKeyboard)
{
    auto keyboard = WaylandVirtualKeyboard::connect();
    ASSERT_TRUE(keyboard) << "sway offered no virtual keyboard";
    // Holds foot's settings and the file its shell writes, which is how the test sees what was
    // typed into the terminal.
    const std::string folder = TestEnvironment::freshFolder("sway-foot");
    // foot pastes on Ctrl+V, as other apps do (its own key for it is Ctrl+Shift+V).
    TestEnvironment::put(folder + "/foot.ini", "[key-bindings]\nclipboard-paste=Control+v\n");
    const QString typed = QString::fromStdString(folder + "/typed");
    // Inside foot, cat copies the terminal's input to the file given as $0. A terminal passes
    // input on line by line, so the pasted text needs its final newline before cat sees it.
    ASSERT_GT(session().foot(QStringLiteral("kw-target"), {"--config=" + folder + "/foot.ini", "sh", "-c",
                                                           "cat > \"$0\"", typed.toStdString()}),
              0)
        << session().error().toStdString();
    auto windows = std::make_shared<SwayWindows>(session().swaySocket(), std::make_shared<X11RunningApps>());
    // The real services for this path: keys go through the virtual keyboard, and windows are read
    // and activated through sway. The lambdas hold the shared pointer by value, so the window list
    // lives as long as they do.
    AdvancedPaste& tool = makePaste([&](AdvancedPaste::Services& s) {
        s.keys = keyboard;
        // With no focused window the answer is empty rather than an id of 0.
        s.activeWindow = [windows]() -> std::optional<quint32> {
            const auto w = windows->focusedWindow();
            return w ? std::optional<quint32>(w->id) : std::nullopt;
        };
        s.activateWindow = [windows](quint32 id) { return windows->activateWindow(id); };
        s.canType = [] { return true; };
        s.toast = [this](const QString& title, const QString&) { toasts << title; };
        s.pasteDelayMs = 200;
    });

    // Opened while foot has the focus, so foot is the window the paste must return to.
    tool.showPicker();
    ASSERT_TRUE(waitUntil([&] { return session().focusedWindow() != QStringLiteral("kw-target"); }))
        << "the picker didn't take the focus";
    ClipHistory::Item item;
    item.text = QStringLiteral("typed through the virtual keyboard\n");
    tool.paste(item, AdvancedPaste::Form::asCopied);
    QByteArray got;
    EXPECT_TRUE(waitUntil(
        [&] {
            // Opened afresh at each poll, since the shell writes it meanwhile. A file that can't
            // be opened yet counts as empty, and only the complete text ends the wait early.
            QFile f(typed);
            got = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return got == item.text.toUtf8();
        },
        10000))
        << got.toStdString() << " toasts: " << toasts.join(u'|').toStdString();
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SwayClipboard, theWholeAppKeepsAnotherClientsCopyInItsHistoryFile)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kettlewing");
    ASSERT_TRUE(QDir().mkpath(config));
    TestEnvironment::put((config + QStringLiteral("/preferences.json")).toStdString(),
                         R"({"welcomeDone": true, "tools.enabled": ["advancedPaste"]})");
    const QString history =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Kettlewing/clipboard-history.json");
    // A file left by an earlier run could already hold the text searched for below.
    QFile::remove(history);
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    // A failed ASSERT returns from the test at once; the guard still ends the app then, so it
    // can't answer for the next test's.
    const auto quits = qScopeGuard([app] { quit(app); });
    // Started once its tools are: a copy made before is what the clipboard held already.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The preferences written above have no such key, so finding it means that the app has
            // saved the file itself.
            QFile f(config + QStringLiteral("/preferences.json"));
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("finder.token");
        },
        20000));
    // With no tray its panel opens as a window, which takes the focus when it comes.
    ASSERT_TRUE(waitUntil([&] { return appWindowShown(); }, 20000)) << "the app's panel didn't open";
    // A native window has the focus: Xwayland alone would not see the copy.
    ASSERT_GT(session().foot(QStringLiteral("kw-front")), 0) << session().error().toStdString();
    ASSERT_TRUE(copy({"copied while the app runs"}));
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile f(history);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("copied while the app runs");
        },
        10000))
        << "the app's history file never got the copy";
}

TEST_F(SwayClipboard, theWholeAppsShortcutOverANativeWindowPastesTheChoiceIntoIt)
{
    // Typing into another app takes the accessibility permission, which takes a bus.
    AccessibilityBus a11y;
    // The bus is started and exported before the app is spawned, so that the app can find it from
    // its start.
    ASSERT_TRUE(a11y.start());
    a11y.exportToProcess();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kettlewing");
    ASSERT_TRUE(QDir().mkpath(config));
    // ⌃⌥⌘V opens the picker.
    TestEnvironment::put((config + QStringLiteral("/preferences.json")).toStdString(),
                         R"({"welcomeDone": true, "tools.enabled": ["advancedPaste"],)"
                         R"( "tools.shortcuts": {"advancedPaste": {"keyCode": 9, "modifiers": 6400}}})");
    const QString record =
        qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kettlewing/sway-bindings");
    // A record from an earlier app would end the wait below before this one has bound its key.
    QFile::remove(record);
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    const auto quits = qScopeGuard([app] { quit(app); });
    ASSERT_TRUE(waitUntil(
        [&] {
            // The record names the bound keys, and "+v" is the end of the shortcut set above.
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("+v");
        },
        20000))
        << "the app bound no key";
    // The panel has to be up before foot opens; arriving later, it would take the focus from the
    // window the shortcut is typed over.
    ASSERT_TRUE(waitUntil([&] { return appWindowShown(); }, 20000)) << "the app's panel didn't open";

    const std::string folder = TestEnvironment::freshFolder("sway-app-foot");
    TestEnvironment::put(folder + "/foot.ini", "[key-bindings]\nclipboard-paste=Control+v\n");
    const QString typed = QString::fromStdString(folder + "/typed");
    ASSERT_GT(session().foot(QStringLiteral("kw-app-target"), {"--config=" + folder + "/foot.ini", "sh", "-c",
                                                               "cat > \"$0\"", typed.toStdString()}),
              0)
        << session().error().toStdString();
    ASSERT_TRUE(copy({"the choice from the picker\n"}));
    // The copy is kept (read half a second after it arrives) before another one comes.
    waitUntil([] { return false; }, 1500);
    ASSERT_TRUE(copy({"something else"}));
    waitUntil([] { return false; }, 1500);

    // -M presses a modifier, -k taps a key and -m releases the modifier. All three are let go
    // again, or they would alter the keys typed into the picker next.
    ASSERT_TRUE(session().type(
        {"-M", "ctrl", "-M", "alt", "-M", "logo", "-k", "v", "-m", "logo", "-m", "alt", "-m", "ctrl"}));
    ASSERT_TRUE(
        waitUntil([&] { return session().focusedWindow() != QStringLiteral("kw-app-target"); }, 10000))
        << "the shortcut didn't open the picker";
    // sway gives the picker the focus before Xwayland's client has taken it in: keys typed at
    // once can go nowhere.
    waitUntil([] { return false; }, 500);
    // The second entry: the copy before the newest.
    ASSERT_TRUE(session().type({"-k", "Down", "-k", "Return"}));
    QByteArray got;
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile f(typed);
            got = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return got == "the choice from the picker\n";
        },
        10000))
        << "foot got: " << got.toStdString();
    // The text arriving is not enough: the focus must be back on the window the picker was opened
    // over.
    EXPECT_EQ(session().focusedWindow(), QStringLiteral("kw-app-target"));
}
