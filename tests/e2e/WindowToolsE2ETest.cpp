// The shortcut guide and reopen through the real app: Xvfb with openbox, a private session bus
// with its accessibility bus, and the Qt fixture app.
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <typename F> bool waitUntil(F done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

// What a screen reader reads in one window of the app with process `pid`: the accessible
// names under it, depth first in the app's order, empty ones left out.
class AccessibleTexts {
public:
    AccessibleTexts()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                                                          u"org.a11y.Bus"_qs, u"GetAddress"_qs);
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 2000);
        if (address.isValid()) m_bus = QDBusConnection::connectToBus(address.value(), u"windowtools-a11y"_qs);
    }
    ~AccessibleTexts() { QDBusConnection::disconnectFromBus(u"windowtools-a11y"_qs); }

    QStringList of(qint64 pid, const QString& window)
    {
        if (!m_bus.isConnected()) return {};
        for (const Node& app : children({u"org.a11y.atspi.Registry"_qs, QString::fromLatin1(root)})) {
            QDBusMessage m =
                QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                                               u"org.freedesktop.DBus"_qs, u"GetConnectionUnixProcessID"_qs);
            m << app.bus;
            const QDBusReply<uint> owner = m_bus.call(m, QDBus::Block, 2000);
            if (!owner.isValid() || owner.value() != pid) continue;
            for (const Node& top : children({app.bus, QString::fromLatin1(root)}))
                if (name(top) == window) {
                    QStringList out;
                    walk(top, out, 0);
                    return out;
                }
        }
        return {};
    }

private:
    static constexpr const char* root = "/org/a11y/atspi/accessible/root";
    struct Node {
        QString bus;
        QString path;
    };
    QList<Node> children(const Node& of)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(of.bus, of.path, u"org.a11y.atspi.Accessible"_qs,
                                                        u"GetChildren"_qs);
        const QDBusMessage reply = m_bus.call(m, QDBus::Block, 2000);
        QList<Node> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            Node n;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> n.bus >> path;
            arg.endStructure();
            n.path = path.path();
            out << n;
        }
        arg.endArray();
        return out;
    }
    QString name(const Node& of)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(of.bus, of.path, u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
        m << u"org.a11y.atspi.Accessible"_qs << u"Name"_qs;
        const QDBusReply<QDBusVariant> reply = m_bus.call(m, QDBus::Block, 2000);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }
    void walk(const Node& node, QStringList& out, int depth)
    {
        if (depth > 12) return;
        for (const Node& child : children(node)) {
            if (const QString n = name(child); !n.isEmpty()) out << n;
            walk(child, out, depth + 1);
        }
    }
    QDBusConnection m_bus{u"windowtools-none"_qs};
};

class WindowToolsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus.isEmpty() || bus.startsWith("disabled:"))
            KW_UNAVAILABLE() << "needs a private bus: run under dbus-run-session";
        if (!session.start()) KW_UNAVAILABLE() << session.error().toStdString();
        fixturePath = QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingMenuFixture"));
        root = QString::fromStdString(TestEnvironment::freshFolder("windowtools"));
        for (const char* d :
             {"home/.config/Kettlewing", "home/.local/share/applications", "home/.cache", "runtime"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session.display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Kettlewing's own windows on the accessibility bus too: the guide is read as a user's
        // screen reader would.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));

        QFile entry(root + QStringLiteral("/home/.local/share/applications/kettlewing-fixture.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + fixturePath.toUtf8() + "\n");
        entry.close();
        QFile prefs(prefsPath());
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        const QJsonObject shortcut44{{u"keyCode"_qs, 44}, {u"modifiers"_qs, 0x1900}};
        const QJsonObject shortcut15{{u"keyCode"_qs, 15}, {u"modifiers"_qs, 0x1900}};
        prefs.write(
            QJsonDocument(QJsonObject{
                              {u"welcomeDone"_qs, true},
                              {u"tools.enabled"_qs, QJsonArray{u"reopenWindow"_qs, u"shortcutGuide"_qs}},
                              {u"tools.shortcuts"_qs, QJsonObject{{u"shortcutGuide"_qs, shortcut44},
                                                                  {u"reopenWindow"_qs, shortcut15}}},
                          })
                .toJson());
        prefs.close();

        for (QProcess* p : {&a11y, &fixture, &app})
            p->setProcessEnvironment(env);
        a11y.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately")});
        ASSERT_TRUE(a11y.waitForStarted());
        // Apps ask for the accessibility bus as they start: it answers first. Its address is asked
        // only once the launcher owns its name: asked sooner, the session bus would start a second
        // launcher, with the session bus's environment, whose socket every test running beside
        // this one shares.
        ASSERT_TRUE(waitUntil([this] {
            return run(u"dbus-send"_qs,
                       {u"--session"_qs, u"--print-reply"_qs, u"--dest=org.freedesktop.DBus"_qs,
                        u"/org/freedesktop/DBus"_qs, u"org.freedesktop.DBus.NameHasOwner"_qs,
                        u"string:org.a11y.Bus"_qs},
                       env)
                .contains(u"boolean true"_qs);
        }));
        ASSERT_TRUE(run(u"dbus-send"_qs,
                        {u"--session"_qs, u"--print-reply"_qs, u"--dest=org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                         u"org.a11y.Bus.GetAddress"_qs},
                        env)
                        .contains(u"unix:"_qs));
        ASSERT_EQ(a11y.state(), QProcess::Running) << "the accessibility bus launcher ended";
        fixture.start(fixturePath, {QStringLiteral("--windows"), QStringLiteral("2")});
        ASSERT_TRUE(fixture.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return windows().count(u"Fixture "_qs) == 2; }))
            << windows().toStdString() << tree().toStdString()
            << fixture.readAllStandardError().toStdString();
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return windows().contains(u"Kettlewing"_qs); }))
            << windows().toStdString();
    }
    void TearDown() override
    {
        for (QProcess* p : {&app, &fixture, &a11y})
            if (p->state() != QProcess::NotRunning) {
                // Asked to end, the accessibility launcher ends the bus it started; killed, it
                // would leave it behind.
                if (p == &a11y) {
                    p->terminate();
                    if (p->waitForFinished(3000)) continue;
                }
                p->kill();
                p->waitForFinished(3000);
            }
    }

    QString prefsPath() const { return root + QStringLiteral("/home/.config/Kettlewing/preferences.json"); }
    QJsonObject prefs() const
    {
        QFile f(prefsPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QString windows() const { return run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}, env); }
    // "x y width height" of the window with that title, as the window manager lists it.
    QString geometry(const QString& title) const
    {
        for (const QString& line : run(QStringLiteral("wmctrl"), {QStringLiteral("-lG")}, env).split(u'\n')) {
            const QStringList f = line.simplified().split(u' ');
            if (f.size() >= 8 && f.mid(7).join(u' ') == title) return f.mid(2, 4).join(u' ');
        }
        return {};
    }
    QString tree() const
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, env);
    }
    void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}, env); }
    void activate(const QString& title) { run(QStringLiteral("wmctrl"), {QStringLiteral("-a"), title}, env); }

    XSession session{[] {
        XSession::Options o;
        o.windowManager = true;
        return o;
    }()};
    QString fixturePath;
    QString root;
    QProcessEnvironment env;
    QProcess a11y, fixture, app;
};

TEST_F(WindowToolsE2E, GuideShowsAndHidesOnItsKey)
{
    // The app may still be joining the accessibility bus: a panel without shortcuts is narrow.
    const QString shown = u"\"Kettlewing Fixture shortcuts\""_qs;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Our own panel window may have come up in front after the fixture.
            activate(u"Fixture 1"_qs);
            key(u"ctrl+alt+super+slash"_qs);
            const bool up = waitUntil([&] { return tree().contains(shown); }, 3000);
            if (up && tree().contains(u"538x"_qs)) return true;
            if (up) key(u"ctrl+alt+super+slash"_qs);
            waitUntil([&] { return !tree().contains(shown); }, 3000);
            return false;
        },
        30000))
        << tree().toStdString();
    // Its rows as the app shows them, by menu, and how to close it.
    const QStringList expected{u"⌘"_qs,
                               u"Kettlewing Fixture shortcuts"_qs,
                               u"Press ⌃⌥⌘/ again to close"_qs,
                               u"FILE"_qs,
                               u"Save"_qs,
                               u"⌃S"_qs,
                               u"Reopen Closed Window"_qs,
                               u"⌃⇧T"_qs,
                               u"As PDF"_qs,
                               u"⌃⌥P"_qs,
                               u"EDIT"_qs,
                               u"Find Next"_qs,
                               u"F3"_qs,
                               u"Start"_qs,
                               u"⌥↖"_qs};
    AccessibleTexts texts;
    QStringList read;
    EXPECT_TRUE(waitUntil([&] {
        read = texts.of(app.processId(), u"Kettlewing Fixture shortcuts"_qs);
        return read == expected;
    })) << read.join(u" | "_qs).toStdString();
    key(u"ctrl+alt+super+slash"_qs);
    EXPECT_TRUE(waitUntil([&] { return !tree().contains(shown); })) << tree().toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return texts.of(app.processId(), u"Kettlewing Fixture shortcuts"_qs).isEmpty(); }));
}

TEST_F(WindowToolsE2E, ClosedWindowIsRecordedAndComesBack)
{
    // The app reads the fixture's reopen item once it tracks its windows; a window closed from
    // then on is recorded with it.
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        fixture.waitForReadyRead(50);
        said += fixture.readAllStandardOutput();
        return said.contains("reopen item read");
    })) << said.constData();
    const QString where = geometry(u"Fixture 1"_qs);
    ASSERT_FALSE(where.isEmpty()) << windows().toStdString();
    run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Fixture 1")}, env);
    ASSERT_TRUE(waitUntil([&] { return prefs().value(u"reopen.closed"_qs).toArray().size() == 1; }));
    const QJsonObject entry = prefs().value(u"reopen.closed"_qs).toArray().first().toObject();
    EXPECT_EQ(entry.value(u"title"_qs).toString(), u"Fixture 1"_qs);
    EXPECT_EQ(entry.value(u"reopenItem"_qs).toArray(), (QJsonArray{u"File"_qs, u"Reopen Closed Window"_qs}));

    key(u"ctrl+alt+super+r"_qs);
    EXPECT_TRUE(waitUntil([&] { return windows().contains(u"Fixture 3"_qs); })) << windows().toStdString();
    // The window manager put it somewhere of its own; it is moved back to where the closed one was.
    EXPECT_TRUE(waitUntil([&] { return geometry(u"Fixture 3"_qs) == where; }))
        << where.toStdString() << " / " << geometry(u"Fixture 3"_qs).toStdString();
    EXPECT_TRUE(waitUntil([&] { return prefs().value(u"reopen.closed"_qs).toArray().isEmpty(); }));
}

} // namespace
