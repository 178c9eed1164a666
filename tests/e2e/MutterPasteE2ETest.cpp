// Advanced Paste's paste on mutter, headless, as a user who is not root: GNOME offers ordinary
// clients no virtual keyboard, so the paste key goes through the real xdg-desktop-portal's
// RemoteDesktop, behind which a backend of the test's own stands in for GNOME's (whose question
// needs a person to answer it) and sends the keys into mutter through mutter's own remote
// desktop. The window pasted into is a native one: zenity's entry (GTK on Wayland), which prints
// what it holds when Return is pressed.
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PortalRemoteDesktop.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Platform.h"
#include "tests/e2e/MutterInput.h"
#include "tests/e2e/WaylandPaste.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace {
const char* const backendName = "org.freedesktop.impl.portal.desktop.kwremote";

// The backend is found as GNOME's would be: a portal description naming it for GNOME, and a
// service file that starts it when the frontend first asks.
struct MutterBeforeMain {
    std::string why = "not started for the test listing";
    std::unique_ptr<WaylandBeforeMain> session;
    QString log;
    QString answers;

    MutterBeforeMain()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        why.clear();
        if (!WaylandSession::runAsTestUser(&why)) return;
        TestEnvironment::isolate();
        const QString portals = QString::fromStdString(TestEnvironment::freshFolder("portals"));
        log = portals + QStringLiteral("/calls");
        answers = portals + QStringLiteral("/answer");
        TestEnvironment::put((portals + QStringLiteral("/kwremote.portal")).toStdString(),
                             std::string("[portal]\nDBusName=") + backendName +
                                 "\nInterfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=gnome\n");
        const QString services = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dbus-1/services");
        QDir().mkpath(services);
        TestEnvironment::put(
            (services + QStringLiteral("/") + QLatin1String(backendName) + QStringLiteral(".service"))
                .toStdString(),
            std::string("[D-BUS Service]\nName=") + backendName +
                "\nExec=" + TestEnvironment::besideThisBinary("KettlewingTestRemoteDesktopPortal") + " " +
                backendName + " " + log.toStdString() + " " + answers.toStdString() + "\n");
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::mutter;
        o.portal = true;
        o.portalDescriptions = portals.toStdString();
        // The frontend reads a backend's device types once, as it starts: GNOME's backend runs
        // from the session's start, so this one is started (through its service file) first.
        o.beforePortal = [](const QByteArray& bus) {
            QProcess::execute(QStringLiteral("dbus-send"),
                              {QStringLiteral("--bus=") + QString::fromUtf8(bus),
                               QStringLiteral("--print-reply=literal"),
                               QStringLiteral("--dest=") + QLatin1String(backendName),
                               QStringLiteral("/org/freedesktop/portal/desktop"),
                               QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
        };
        session = std::make_unique<WaylandBeforeMain>(o);
        if (!session->session()) why = session->why();
    }
};

MutterBeforeMain& mutter()
{
    static MutterBeforeMain m;
    return m;
}

const bool startedBeforeMain = (mutter(), true);

// zenity's entry, its Wayland traffic logged: the last of the keyboard's enter and leave events
// says whether it has the focus, as mutter told it.
class Entry {
public:
    pid_t start(WaylandSession& session)
    {
        const std::string folder = TestEnvironment::freshFolder("zenity");
        m_out = QString::fromStdString(folder + "/out");
        m_debug = QString::fromStdString(folder + "/wayland");
        return session.spawn({"sh", "-c",
                              "WAYLAND_DEBUG=client GDK_BACKEND=wayland zenity --entry --title=kw-entry "
                              "> \"$0.part\" 2> \"$1\"; mv \"$0.part\" \"$0\"",
                              m_out.toStdString(), m_debug.toStdString()});
    }
    bool focused() const
    {
        QFile f(m_debug);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray log = f.readAll();
        qsizetype enter = -1, leave = -1;
        for (qsizetype at = log.indexOf("wl_keyboard@"); at >= 0; at = log.indexOf("wl_keyboard@", at + 1)) {
            const qsizetype dot = log.indexOf('.', at);
            if (log.mid(dot, 7) == ".enter(") enter = at;
            if (log.mid(dot, 7) == ".leave(") leave = at;
        }
        return enter > leave;
    }
    // What zenity printed when it ended; none before.
    std::optional<QByteArray> printed() const
    {
        QFile f(m_out);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    }

private:
    QString m_out;
    QString m_debug;
};

QStringList calls()
{
    QFile file(mutter().log);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Mutter takes an X11 copy over a moment after Xwayland tells it.
qsizetype count(const QStringList& lines, const QString& start)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

class MutterPaste : public WaylandPaste {
protected:
    void SetUp() override
    {
        if (!mutter().session || !mutter().session->session() ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << mutter().why;
        static MutterInput made;
        // A first key, so the seat has a keyboard before any client asks for the focus.
        static const bool ready = made.make() && made.press(MutterInput::leftShift);
        ASSERT_TRUE(ready) << "mutter's remote desktop made no keyboard";
        keyboard = &made;
        QFile::remove(mutter().answers);
        tokenFile = TestEnvironment::freshFolder("remote-token") + "/Kettlewing/remote-desktop-token";
        keys = std::make_shared<PortalRemoteDesktop>([] { return QDBusConnection::sessionBus(); }, tokenFile,
                                                     20000);
    }
    void TearDown() override
    {
        WaylandPaste::TearDown();
        keys.reset();
        QFile::remove(mutter().answers);
    }
    WaylandSession& session() { return *mutter().session->session(); }

    // The paste as the app makes it, with the keys through the portal; `front` says which window
    // is in front (1 the entry, none another).
    AdvancedPaste& makePaste(std::function<std::optional<quint32>()> front)
    {
        return WaylandPaste::makePaste(std::make_shared<QtClipboard>(), [&](AdvancedPaste::Services& s) {
            s.keys = keys;
            s.activeWindow = std::move(front);
            // Mutter lets no client bring another's window forward: the focus comes back by itself
            // when the picker goes.
            s.activateWindow = [](quint32) { return false; };
            s.canType = [k = keys] { return k->desktopDecides(); };
            s.toast = [this](const QString& title, const QString&) { toasts << title; };
            s.pasteDelayMs = 300;
        });
    }
    void pasteFromThePicker(AdvancedPaste& tool, const QString& text)
    {
        tool.showPicker();
        ClipHistory::Item item;
        item.text = text;
        tool.paste(item, AdvancedPaste::Form::asCopied);
    }

    MutterInput* keyboard = nullptr;
    std::string tokenFile;
    std::shared_ptr<PortalRemoteDesktop> keys;
    QStringList toasts;
};
} // namespace

TEST_F(MutterPaste, theChoiceIsTypedIntoTheNativeEntryThatHadFocusAndTheSecondPasteAsksNothing)
{
    Entry entry;
    ASSERT_GT(entry.start(session()), 0);
    ASSERT_TRUE(waitUntil([&] { return entry.focused(); }, 15000)) << "zenity's entry never had the focus";
    const QStringList before = calls();
    AdvancedPaste& tool = makePaste([&]() -> std::optional<quint32> {
        return entry.focused() ? std::optional<quint32>(1) : std::nullopt;
    });

    pasteFromThePicker(tool, QStringLiteral("pasted through the portal, "));
    ASSERT_TRUE(waitUntil([&] { return keys->session() != PortalRemoteDesktop::Session::asking; }, 20000));
    ASSERT_EQ(keys->session(), PortalRemoteDesktop::Session::open) << keys->problem().toStdString();
    // Ctrl+V: the V key (47) between Control's press and release.
    ASSERT_TRUE(waitUntil([&] {
        return calls().mid(before.size()).contains(QStringLiteral("keycode 29 0"));
    })) << "toasts: "
        << toasts.join(u'|').toStdString();
    EXPECT_EQ(calls().mid(before.size()),
              (QStringList{QStringLiteral("create"), QStringLiteral("select types=1"),
                           QStringLiteral("start answer=0"), QStringLiteral("keycode 29 1"),
                           QStringLiteral("keycode 47 1"), QStringLiteral("keycode 47 0"),
                           QStringLiteral("keycode 29 0")}))
        << calls().mid(before.size()).join(u'|').toStdString();
    // The entry must hold the first text before the second paste changes the clipboard.
    waitUntil([] { return false; }, 500);

    pasteFromThePicker(tool, QStringLiteral("twice"));
    ASSERT_TRUE(waitUntil([&] {
        return count(calls().mid(before.size()), QStringLiteral("keycode 29 0")) == 2;
    })) << "toasts: "
        << toasts.join(u'|').toStdString();
    EXPECT_EQ(count(calls().mid(before.size()), QStringLiteral("start")), 1)
        << "the second paste asked again";
    waitUntil([] { return false; }, 500);
    ASSERT_TRUE(keyboard->press(MutterInput::returnKey));
    std::optional<QByteArray> got;
    EXPECT_TRUE(waitUntil([&] { return (got = entry.printed()).has_value(); }, 10000))
        << "zenity never ended";
    EXPECT_EQ(got.value_or("(nothing)"), QByteArray("pasted through the portal, twice\n"));
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
}

TEST_F(MutterPaste, aRefusalLeavesTheTextOnTheClipboardWithTheToastAndIsNotAskedAgain)
{
    TestEnvironment::put(mutter().answers.toStdString(), "1");
    const QStringList before = calls();
    AdvancedPaste& tool = makePaste([]() -> std::optional<quint32> { return 1; });

    pasteFromThePicker(tool, QStringLiteral("left on the clipboard"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 20000));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied")});
    EXPECT_EQ(keys->session(), PortalRemoteDesktop::Session::refused);
    QByteArray held;
    EXPECT_TRUE(clipboardBecomes(session(), "left on the clipboard", &held)) << held.toStdString();

    pasteFromThePicker(tool, QStringLiteral("again by hand"));
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("Copied"), QStringLiteral("Copied")}))
        << "the refusal holds at once";
    const QStringList said = calls().mid(before.size());
    EXPECT_EQ(count(said, QStringLiteral("start")), 1) << said.join(u'|').toStdString();
    EXPECT_EQ(count(said, QStringLiteral("keycode")), 0) << said.join(u'|').toStdString();
}

TEST_F(MutterPaste, aSessionTheDesktopClosesFallsBackToTheToastWithoutAskingAgain)
{
    const QStringList before = calls();
    AdvancedPaste& tool = makePaste([]() -> std::optional<quint32> { return 1; });
    pasteFromThePicker(tool, QStringLiteral("first"));
    ASSERT_TRUE(waitUntil(
        [&] { return count(calls().mid(before.size()), QStringLiteral("keycode 29 0")) == 1; }, 20000))
        << keys->problem().toStdString();

    QDBusInterface hooks(QString::fromLatin1(backendName), QStringLiteral("/org/kettlewing/test"),
                         QStringLiteral("org.kettlewing.test.RemoteDesktop"));
    ASSERT_EQ(hooks.call(QStringLiteral("CloseAll")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return keys->session() == PortalRemoteDesktop::Session::closed; }))
        << "the portal never said the session closed";

    pasteFromThePicker(tool, QStringLiteral("after the close"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied")});
    QByteArray held;
    EXPECT_TRUE(clipboardBecomes(session(), "after the close", &held)) << held.toStdString();
    const QStringList said = calls().mid(before.size());
    EXPECT_EQ(count(said, QStringLiteral("start")), 1) << said.join(u'|').toStdString();
    EXPECT_EQ(count(said, QStringLiteral("keycode 47 1")), 1) << said.join(u'|').toStdString();
}

TEST_F(MutterPaste, theAppsOwnPasteKeysOnGnomeGoThroughThePortalAndMayType)
{
    Platform::reset();
    Platform::installLinuxBackends();
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    const AdvancedPaste::Services installed = AdvancedPaste::installedServices();
    const auto portalKeys = std::dynamic_pointer_cast<PortalRemoteDesktop>(installed.keys);
    EXPECT_TRUE(portalKeys) << "GNOME offers no virtual keyboard: the portal's must type";
    ASSERT_TRUE(installed.canType);
    EXPECT_TRUE(installed.canType()) << "the desktop's own question decides, not the app's trust";
    if (portalKeys) {
        std::optional<bool> ready;
        portalKeys->whenReady([&](bool r) { ready = r; });
        EXPECT_TRUE(waitUntil([&] { return ready.has_value(); }, 20000));
        EXPECT_EQ(ready, true) << portalKeys->problem().toStdString();
    }
    Platform::reset();
}
