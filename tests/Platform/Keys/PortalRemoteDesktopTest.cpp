// The remote desktop portal's keyboard against a portal of the test's own on a private bus,
// written from the published org.freedesktop.portal.RemoteDesktop, Request and Session
// interfaces: version 1 as xdg-desktop-portal 1.16 offers it, and version 2, which restores a
// session from the token its Start handed back before.
#include "Platform/Linux/PortalRemoteDesktop.h"

#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Runs this thread's event loop until done() holds or the time is up. The portal, the client and
// their timers all live on this thread, so nothing is answered unless a test comes through here. A
// predicate that is always false makes it a plain wait that keeps events flowing.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // Asked once more, so a condition that came true in the last round counts even when the
    // deadline passed with it.
    return done();
}

// Its public slots are the D-Bus methods. Qt fills in the trailing QDBusMessage parameter itself,
// so it is no part of the call's signature. The tests set the public fields to choose the answers
// and read them back directly, without the bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ deviceTypes)
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint version() const { return interfaceVersion; }
    uint deviceTypes() const { return types; }

    uint interfaceVersion = 1;
    // A bit mask as in the published interface, where 1 is the keyboard: 7 includes it, 2 doesn't.
    uint types = 7;
    // Start's answer; none: no answer at all.
    std::optional<uint> startAnswer = 0;
    // The token Start hands back where the version has them.
    QString nextToken;
    // How long key calls wait for their answers; none: no answer at all.
    std::optional<int> keyReplyMs = 0;
    // A key ("<code> <state>") answered with an error, as a portal that doesn't take it.
    QString refusedKey;
    // Key calls that came while an earlier one waited for its answer: the real portal handles
    // each call on a thread of its own, so those may reach the desktop out of order.
    int overlapping = 0;

    int creates = 0;
    int starts = 0;
    // The options of the latest SelectDevices. Each run replaces them, so a test sees only what
    // its last run asked for.
    QVariantMap selected;
    // Only the key calls that were taken, as "<code> <state>" in order of arrival. Those turned
    // down or sent to a session that is gone are not in it.
    QStringList keys;
    QString session;
    QString caller;
    // Set by itself, without closeSession(), it makes a session that ended with no Closed signal:
    // only the next key call finds out.
    bool sessionGone = false;

    // As the desktop does when the user stops the session.
    void closeSession()
    {
        // Set before the signal goes out, so a key that crosses it on the bus is already turned
        // down.
        sessionGone = true;
        // Goes to the unique name that created the session, not to everyone on the bus.
        auto closed = QDBusMessage::createTargetedSignal(
            caller, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        closed << QVariantMap();
        m_bus.send(closed);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        ++creates;
        caller = message.service();
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(sender(message), options.value(QStringLiteral("session_handle_token")).toString());
        // A new session works even after an earlier one was ended, so one portal can serve several
        // runs in a test.
        sessionGone = false;
        // The handle goes out as a string, not as an object path, which is how the published
        // interface types it.
        return respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options,
                                  const QDBusMessage& message)
    {
        selected = options;
        return respond(message, options, 0, {});
    }
    // Hands back a token only when the version has them, SelectDevices asked for persistence and
    // the test set one. It reads what SelectDevices stored, so that call has to come first.
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& message)
    {
        ++starts;
        QVariantMap results{{QStringLiteral("devices"), 1u}};
        if (interfaceVersion >= 2 && selected.contains(QStringLiteral("persist_mode")) &&
            !nextToken.isEmpty())
            results.insert(QStringLiteral("restore_token"), nextToken);
        // The call itself still gets its request path; only the Response signal stays out, so the
        // client has nothing but its own timeout to end the wait.
        if (!startAnswer) return requestPath(message, options);
        return respond(message, options, *startAnswer, results);
    }
    // A key ends in one of four ways: an error, an immediate empty reply, a reply after
    // keyReplyMs, or none. Qt replies by itself when the slot returns, unless the message is
    // marked as delayed; so each path that sends its own reply, or none, marks it first.
    void NotifyKeyboardKeycode(const QDBusObjectPath& handle, const QVariantMap&, int keycode, uint state,
                               const QDBusMessage& message)
    {
        if (sessionGone || handle.path() != session) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no such session")));
            return;
        }
        // State 1 is down and 0 is up: keycode 29 going down becomes "29 1".
        const QString key = QStringLiteral("%1 %2").arg(keycode).arg(state);
        if (key == refusedKey) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such key")));
            return;
        }
        keys << key;
        // Adds one when at least one timed reply is still due. Keys that are never answered don't
        // raise m_unanswered, so they don't count here.
        overlapping += m_unanswered > 0;
        // True only for a value of 0. An empty optional is not equal to 0 and goes on to the case
        // without an answer.
        if (keyReplyMs == 0) return;
        message.setDelayedReply(true);
        // Marked as delayed and then left, so Qt sends nothing and the caller's call has to time
        // out.
        if (!keyReplyMs) return;
        ++m_unanswered;
        // The reply is made now and kept in the lambda, because the message is only a reference to
        // the slot's argument. With this as the timer's context, a portal destroyed earlier sends
        // nothing.
        QTimer::singleShot(*keyReplyMs, this, [this, reply = message.createReply()] {
            --m_unanswered;
            m_bus.send(reply);
        });
    }

private:
    static QString sender(const QDBusMessage& message)
    {
        // Turns a unique bus name into a path element as the portal interface prescribes: ":1.42"
        // becomes "1_42".
        return message.service().mid(1).replace(u'.', u'_');
    }
    QDBusObjectPath requestPath(const QDBusMessage& message, const QVariantMap& options) const
    {
        return QDBusObjectPath(
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender(message), options.value(QStringLiteral("handle_token")).toString()));
    }
    // Gives the portal's two-part answer: the request path at once as the method's reply, and the
    // result later as a Response signal on that path.
    QDBusObjectPath respond(const QDBusMessage& message, const QVariantMap& options, uint code,
                            const QVariantMap& results)
    {
        const QDBusObjectPath path = requestPath(message, options);
        const QString to = message.service();
        // The timer can't fire before the slot has returned and the event loop runs again, so the
        // reply with the path goes out ahead of the signal.
        QTimer::singleShot(5, this, [this, to, path, code, results] {
            auto signal = QDBusMessage::createTargetedSignal(to, path.path(),
                                                             QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            m_bus.send(signal);
        });
        return path;
    }

    QDBusConnection m_bus;
    // Timed replies still due; goes up when a key is taken and down just before its reply is sent.
    int m_unanswered = 0;
};

// Holds both ends of the conversation in one process: the portal and the keyboard each have a
// connection of their own to a private daemon, so their messages cross a real bus.
class PortalRemoteDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qRegisterMetaType<QDBusObjectPath>();
        if (!m_daemon.start()) KW_UNAVAILABLE() << "dbus-daemon did not start";
        // The connection's name keeps it apart from the client's within the process. Qt holds it
        // under that name until disconnectFromBus, so TearDown must release both for the next test
        // to connect to its own daemon.
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_daemon.address(), QStringLiteral("fake-remote-portal")));
        ASSERT_TRUE(m_portalBus->isConnected());
        portal = std::make_unique<FakePortal>(*m_portalBus);
        // The object is there before the service name is taken, so whoever finds the name finds
        // the portal too.
        ASSERT_TRUE(m_portalBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                portal.get(), QDBusConnection::ExportAllContents));
        ASSERT_TRUE(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_daemon.address(), QStringLiteral("remote-client")));
        ASSERT_TRUE(m_clientBus->isConnected());
        // Only named here, not created: the keyboard has to make the folder itself, and a test
        // checks the mode it gives it.
        folder = fs::path(TestEnvironment::freshFolder("remote-token")) / "Kettlewing";
        tokenFile = folder / "remote-desktop-token";
    }
    void TearDown() override
    {
        // The keyboard goes first, since its connection comes from m_clientBus. The handles go
        // before the names are disconnected, because Qt closes a connection only once the last
        // handle to it is gone.
        keys.reset();
        portal.reset();
        m_clientBus.reset();
        m_portalBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("remote-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-remote-portal"));
    }

    // A new run of the app: a keyboard of its own.
    PortalRemoteDesktop& run(int answerTimeoutMs = 10000)
    {
        // Replaces the keyboard of the run before, so a reference from an earlier run() is no
        // longer valid after this.
        keys = std::make_unique<PortalRemoteDesktop>([this] { return *m_clientBus; }, tokenFile,
                                                     answerTimeoutMs);
        return *keys;
    }
    // Whether it became ready, once the portal answered.
    std::optional<bool> ready(PortalRemoteDesktop& k)
    {
        std::optional<bool> got;
        k.whenReady([&](bool r) { got = r; });
        waitFor([&] { return got.has_value(); });
        // Empty when no answer came in time, which equals neither true nor false and so fails
        // either expectation.
        return got;
    }

    // Whether the keys were taken, once the portal answered them.
    static std::optional<bool> send(PortalRemoteDesktop& k, const Shortcut& combination)
    {
        std::optional<bool> sent;
        k.sendThen(combination, [&](bool s) { sent = s; });
        waitFor([&] { return sent.has_value(); }, 20000);
        return sent;
    }

    // Declared before the connections, so it is destroyed after them.
    AccessibilityBus m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<PortalRemoteDesktop> keys;
    fs::path folder;
    fs::path tokenFile;
};
} // namespace

TEST_F(PortalRemoteDesktopTest, oneSessionServesTheWholeRunAndTypesTheChordByKeyPosition)
{
    PortalRemoteDesktop& k = run();
    EXPECT_TRUE(k.desktopDecides());
    EXPECT_EQ(send(k, Shortcut{9, Shortcut::control}), false)
        << "nothing types before the desktop allowed it";
    // Two pastes while the question is open wait for its one answer.
    int answers = 0;
    // Adds only for a yes, so a count of 2 means that both callers were told the keyboard is
    // ready.
    k.whenReady([&](bool r) { answers += r; });
    k.whenReady([&](bool r) { answers += r; });
    ASSERT_TRUE(waitFor([&] { return answers == 2; })) << k.problem().toStdString();
    // Only the keyboard is asked for, although the portal offers more.
    EXPECT_EQ(portal->selected.value(QStringLiteral("types")).toUInt(), PortalRemoteDesktop::keyboard);
    EXPECT_FALSE(portal->selected.contains(QStringLiteral("persist_mode"))) << "version 1 has no persistence";

    ASSERT_EQ(send(k, Shortcut{9, Shortcut::control | Shortcut::shift}), true);
    // Key 9 arrives as keycode 47, Control as 29 and Shift as 42. The modifiers go down first and
    // come up in reverse order after the key.
    EXPECT_EQ(portal->keys,
              (QStringList{QStringLiteral("29 1"), QStringLiteral("42 1"), QStringLiteral("47 1"),
                           QStringLiteral("47 0"), QStringLiteral("42 0"), QStringLiteral("29 0")}));
    // Asking again with the session open is answered without another CreateSession or Start, as
    // the counts below show.
    EXPECT_EQ(ready(k), true);
    ASSERT_EQ(send(k, Shortcut{9, Shortcut::control}), true);
    EXPECT_EQ(portal->creates, 1);
    EXPECT_EQ(portal->starts, 1);
    EXPECT_FALSE(fs::exists(tokenFile)) << "no token where the portal keeps none";
}

TEST_F(PortalRemoteDesktopTest, aPortalThatRestoresSessionsGetsTheKeptTokenAndKeepsTheNewOnePrivately)
{
    portal->interfaceVersion = 2;
    portal->nextToken = QStringLiteral("1b6c1e6e-first");
    EXPECT_EQ(ready(run()), true);
    // In the portal interface 2 asks for a permission that lasts until it is revoked.
    EXPECT_EQ(portal->selected.value(QStringLiteral("persist_mode")).toUInt(), 2u);
    EXPECT_FALSE(portal->selected.contains(QStringLiteral("restore_token")));
    QFile kept(QString::fromStdString(tokenFile.native()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("1b6c1e6e-first"));
    struct stat st {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may read the
    // token or enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next run restores with it, and keeps the one that replaces it.
    portal->nextToken = QStringLiteral("1b6c1e6e-second");
    // A new keyboard object, so the first token can have reached it only through the file.
    EXPECT_EQ(ready(run()), true);
    EXPECT_EQ(portal->selected.value(QStringLiteral("restore_token")).toString(),
              QStringLiteral("1b6c1e6e-first"));
    EXPECT_EQ(PortalRemoteDesktop::readToken(tokenFile), QStringLiteral("1b6c1e6e-second"));

    // A token is good once: a start that hands back none leaves none.
    portal->nextToken.clear();
    EXPECT_EQ(ready(run()), true);
    EXPECT_EQ(portal->selected.value(QStringLiteral("restore_token")).toString(),
              QStringLiteral("1b6c1e6e-second"));
    EXPECT_FALSE(fs::exists(tokenFile));
}

TEST_F(PortalRemoteDesktopTest, anOddOrHostileTokenFileIsKeptAsideAndNeverSent)
{
    // Outside the token's folder, so clearing that folder between rows doesn't touch it and the
    // end of the test can check it.
    const fs::path elsewhere = fs::path(TestEnvironment::freshFolder("elsewhere")) / "token";
    TestEnvironment::put(elsewhere.native(), "a-token-of-someone-elses");
    struct Row {
        const char* what;
        std::function<void()> make;
    };
    // Each row puts something other than a usable token at the token's path. The fifo has no
    // writer, so a reader that simply opened it would block there.
    const Row rows[] = {
        {"a link", [&] { fs::create_symlink(elsewhere, tokenFile); }},
        {"a fifo", [&] { ASSERT_EQ(::mkfifo(tokenFile.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(tokenFile); }},
        {"too large", [&] { TestEnvironment::put(tokenFile.native(), std::string(5000, 'a')); }},
        {"not printable",
         [&] {
             // The literal is split because a hex escape takes every hex digit that follows:
             // unsplit, the "e" of "en" would belong to \x01. The text has both a control
             // character and bytes beyond ASCII.
             TestEnvironment::put(tokenFile.native(), "tok\x01"
                                                      "en\xc3\xa9");
         }},
        {"empty", [&] { TestEnvironment::put(tokenFile.native(), ""); }},
    };
    portal->interfaceVersion = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts each row with an empty folder, so the count of files kept aside is this row's
        // alone.
        fs::remove_all(folder);
        fs::create_directories(folder);
        row.make();
        // A bad file costs only the restoring: the session still opens, just without a token. The
        // portal hands none back here, so no new file takes the old one's place.
        EXPECT_EQ(ready(run()), true);
        EXPECT_FALSE(portal->selected.contains(QStringLiteral("restore_token")));
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            aside += entry.path().filename().native().starts_with("remote-desktop-token.damaged-");
        EXPECT_EQ(aside, 1);
        // symlink_status looks at the link itself. A plain exists(tokenFile) would follow it and
        // miss a link left behind with its target gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tokenFile)));
    }
    QFile other(QString::fromStdString(elsewhere.native()));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("a-token-of-someone-elses")) << "a link's target is left alone";
    EXPECT_EQ(PortalRemoteDesktop::readToken(folder / "none"), std::nullopt);
}

TEST_F(PortalRemoteDesktopTest, aRefusalOrNoAnswerHoldsForTheRunAndNothingIsTyped)
{
    struct Row {
        std::optional<uint> answer;
        const char* says;
    };
    // Response code 1 means the user cancelled and 2 that it ended some other way; the empty one
    // sends no Response at all.
    for (const Row& row : {Row{1, "declined"}, Row{2, "refused"}, Row{std::nullopt, "in time"}}) {
        SCOPED_TRACE(row.says);
        portal->startAnswer = row.answer;
        const int starts = portal->starts;
        // The short timeout lets the row without an answer end after 300 ms, well inside the ten
        // seconds that ready() waits.
        PortalRemoteDesktop& k = run(300);
        EXPECT_EQ(ready(k), false);
        EXPECT_EQ(k.session(), PortalRemoteDesktop::Session::refused);
        EXPECT_TRUE(k.problem().contains(QLatin1String(row.says))) << k.problem().toStdString();
        std::optional<bool> again;
        k.whenReady([&](bool r) { again = r; });
        // Checked without running the event loop, so the callback must have been called inside
        // whenReady.
        EXPECT_EQ(again, false) << "the answer holds at once";
        EXPECT_EQ(send(k, Shortcut{9, Shortcut::control}), false);
        // One Start for the row's run: neither the second whenReady nor the send asked the desktop
        // again.
        EXPECT_EQ(portal->starts, starts + 1);
    }
    EXPECT_TRUE(portal->keys.isEmpty());

    // Start would say yes again, so only the missing keyboard bit can bring the no. The unchanged
    // count below shows that the user wasn't even asked.
    portal->types = 2;
    portal->startAnswer = 0;
    const int starts = portal->starts;
    EXPECT_EQ(ready(run()), false) << "a portal without a keyboard";
    EXPECT_EQ(portal->starts, starts);
}

TEST_F(PortalRemoteDesktopTest, aSessionTheDesktopEndsTypesNothingMoreAndIsNotAskedForAgain)
{
    PortalRemoteDesktop& k = run();
    ASSERT_EQ(ready(k), true);
    portal->closeSession();
    // The Closed signal crosses the bus, so the state changes only once the event loop has run.
    ASSERT_TRUE(waitFor([&] { return k.session() == PortalRemoteDesktop::Session::closed; }));
    EXPECT_EQ(send(k, Shortcut{9, Shortcut::control}), false);
    EXPECT_EQ(ready(k), false);
    EXPECT_EQ(portal->creates, 1);

    // Gone without a word: the first key that isn't taken says so.
    PortalRemoteDesktop& next = run();
    ASSERT_EQ(ready(next), true);
    // Set after ready(), because CreateSession clears it.
    portal->sessionGone = true;
    EXPECT_EQ(send(next, Shortcut{9, Shortcut::control}), false);
    EXPECT_EQ(next.session(), PortalRemoteDesktop::Session::closed);
    EXPECT_EQ(ready(next), false);
    EXPECT_EQ(portal->creates, 2);
    EXPECT_TRUE(portal->keys.isEmpty());
}

TEST_F(PortalRemoteDesktopTest, aPortalSlowToAnswerKeysNeverHoldsTheAppAndTheKeysGoInOrder)
{
    PortalRemoteDesktop& k = run();
    ASSERT_EQ(ready(k), true);
    const int replyMs = 300;
    portal->keyReplyMs = replyMs;
    std::vector<bool> done;
    std::optional<bool> pendingAtTick;
    // Fires well before the first reply is due at 300 ms. Had sendThen blocked until the keys were
    // answered, the tick would come late and find done filled.
    QTimer::singleShot(100, [&] { pendingAtTick = done.empty(); });
    QElapsedTimer clock;
    clock.start();
    // Two pastes, the second before the first's answers.
    k.sendThen(Shortcut{9, Shortcut::control | Shortcut::shift}, [&](bool sent) { done.push_back(sent); });
    k.sendThen(Shortcut{9, Shortcut::control}, [&](bool sent) { done.push_back(sent); });
    // The limit of 250 ms is shorter than a single reply, so waiting for even one key would break
    // it.
    EXPECT_LT(clock.elapsed(), replyMs - 50) << "the app waited on the portal";
    EXPECT_TRUE(done.empty());
    // Ten key calls answered one after another at 300 ms each take about three seconds, within the
    // ten that waitFor allows.
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(pendingAtTick, true) << "the event loop stood still while the keys were pending";
    EXPECT_EQ(done, (std::vector<bool>{true, true}));
    // The whole first chord, six keys, comes before the four of the second: the two pastes don't
    // mix.
    EXPECT_EQ(portal->keys,
              (QStringList{QStringLiteral("29 1"), QStringLiteral("42 1"), QStringLiteral("47 1"),
                           QStringLiteral("47 0"), QStringLiteral("42 0"), QStringLiteral("29 0"),
                           QStringLiteral("29 1"), QStringLiteral("47 1"), QStringLiteral("47 0"),
                           QStringLiteral("29 0")}));
    EXPECT_EQ(portal->overlapping, 0) << "a key went before the one before it was answered";
    EXPECT_EQ(k.session(), PortalRemoteDesktop::Session::open);

    // The form without an answer doesn't wait either.
    portal->keys.clear();
    clock.restart();
    EXPECT_TRUE(k.send(Shortcut{9, Shortcut::control}));
    EXPECT_LT(clock.elapsed(), replyMs - 50) << "send waited on the portal";
    EXPECT_TRUE(waitFor([&] { return portal->keys.size() == 4; }));

    // A keyboard gone before the answers calls no one back.
    waitFor([] { return false; }, replyMs + 100);
    bool called = false;
    k.sendThen(Shortcut{9, Shortcut::control}, [&](bool) { called = true; });
    // Destroyed before the event loop runs again, so no answer can have come in yet.
    keys.reset();
    // As long as all four keys would have taken, 1200 ms, and 200 ms more, so a late callback
    // would show.
    waitFor([] { return false; }, 4 * replyMs + 200);
    EXPECT_FALSE(called);
}

TEST_F(PortalRemoteDesktopTest, aKeyThePortalTurnsDownOrNeverAnswersEndsTheSessionOnceAndWhatWentDownComesUp)
{
    struct Row {
        const char* what;
        QString refused;
        std::optional<int> replyMs;
        QStringList received;
    };
    // In the first row "29 1" is taken and "47 1" turned down, so that one isn't listed, but both
    // keys are still released. In the last row "29 1" arrives and gets no answer, so its release
    // follows and 47 is never sent.
    const Row rows[] = {
        {"the key turned down",
         QStringLiteral("47 1"),
         0,
         {QStringLiteral("29 1"), QStringLiteral("47 0"), QStringLiteral("29 0")}},
        // No bare V where Control didn't go down.
        {"the modifier turned down", QStringLiteral("29 1"), 0, {QStringLiteral("29 0")}},
        // Each call gives up after PortalRequest's call timeout.
        {"never answered", QString(), std::nullopt, {QStringLiteral("29 1"), QStringLiteral("29 0")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The portal outlives the row, so the settings of the row before are undone before a new
        // session opens.
        portal->refusedKey.clear();
        portal->keyReplyMs = 0;
        PortalRemoteDesktop& k = run();
        ASSERT_EQ(ready(k), true);
        portal->keys.clear();
        portal->refusedKey = row.refused;
        portal->keyReplyMs = row.replyMs;
        std::vector<bool> done;
        k.sendThen(Shortcut{9, Shortcut::control}, [&](bool sent) { done.push_back(sent); });
        // Longer than the default, since the row without answers ends only when the key call
        // itself times out.
        ASSERT_TRUE(waitFor([&] { return !done.empty(); }, 15000));
        EXPECT_EQ(k.session(), PortalRemoteDesktop::Session::closed);
        EXPECT_EQ(k.problem(), QStringLiteral("The desktop's remote keyboard stopped taking keys."));
        // The callback may come before the releases have arrived, so they get time of their own.
        // The wait after it would show a key too many or a second callback.
        EXPECT_TRUE(waitFor([&] { return portal->keys.size() >= row.received.size(); }, 2000));
        waitFor([] { return false; }, 300);
        EXPECT_EQ(done, std::vector<bool>{false}) << "once, whatever the other answers";
        EXPECT_EQ(portal->keys, row.received) << "what went down comes up";

        std::optional<bool> again;
        k.sendThen(Shortcut{9, Shortcut::control}, [&](bool sent) { again = sent; });
        EXPECT_EQ(again, false) << "a closed session says so at once";
        EXPECT_FALSE(k.send(Shortcut{9, Shortcut::control}));
        waitFor([] { return false; }, 100);
        // Neither the refused sendThen nor the refused send put a key on the bus.
        EXPECT_EQ(portal->keys, row.received);
    }
}

#include "PortalRemoteDesktopTest.moc"
