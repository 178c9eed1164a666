// The shortcut guide and reopen through the real app: Xvfb with openbox, a private session bus
// with its accessibility bus, and the Qt fixture app; and the app's end there with every tool on.
#include "KettlewingKit/Core/ToolID.h"
#include "tests/e2e/AccessibleTree.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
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
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/home/.local/state"));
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
        prefs.write(QJsonDocument(QJsonObject{
                                      {u"welcomeDone"_qs, true},
                                      {u"tools.enabled"_qs, enabledTools},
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
        startApp();
    }
    void startApp()
    {
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return windows().contains(u"Kettlewing"_qs); }))
            << windows().toStdString() << app.readAll().toStdString();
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
    QJsonArray enabledTools{u"reopenWindow"_qs, u"shortcutGuide"_qs};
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
    AccessibleTree texts;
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

// The app with every tool on, the coach watching the fixture over the accessibility bus: how it
// ends. Whatever holds a D-Bus connection must go while Qt's D-Bus thread still runs; destroyed
// as the process exits, a watch of the accessibility bus waits for that thread for ever.
class QuitE2E : public WindowToolsE2E {
protected:
    QuitE2E()
    {
        enabledTools = {};
        for (ToolID tool : allToolIDs)
            enabledTools.append(rawValue(tool));
    }
    void SetUp() override
    {
        WindowToolsE2E::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        coachWatchesTheFixture();
    }
    // Our own panel window may have come up in front after the fixture: the coach watches the
    // app in front.
    void coachWatchesTheFixture()
    {
        AccessibleTree bus;
        ASSERT_TRUE(waitUntil(
            [&] {
                activate(u"Fixture 1"_qs);
                return waitUntil([&] { return bus.hearsStateChanges(app.processId()); }, 2000);
            },
            30000))
            << "the coach never watched the fixture's menus";
    }
    // The app ended within `ms` of `since`, by itself and in order.
    void endsWithin(const QElapsedTimer& since, int ms)
    {
        const bool ended = app.waitForFinished(std::max<qint64>(0, ms - since.elapsed()));
        const qint64 took = since.elapsed();
        if (!ended) {
            app.kill();
            app.waitForFinished(3000);
        }
        ASSERT_TRUE(ended) << "still running " << ms << " ms after it was asked to end";
        EXPECT_LE(took, ms);
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAll().toStdString();
    }
    // The next start is the one instance again, not a hand-off to one that never ends.
    void startsAgain()
    {
        startApp();
        if (HasFatalFailure()) return;
        EXPECT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
    }
};

TEST_F(QuitE2E, EndsWithinThreeSecondsOfSigtermAndStartsAgainAtOnce)
{
    QElapsedTimer since;
    since.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(endsWithin(since, 3000));
    EXPECT_EQ(app.exitCode(), 0);
    startsAgain();
}

TEST_F(QuitE2E, EndsWithinThreeSecondsOfThePanelsQuitAndStartsAgainAtOnce)
{
    const QString quit = u"Quit Kettlewing (\u2303Q)"_qs;
    AccessibleTree texts;
    std::optional<QRect> button;
    ASSERT_TRUE(waitUntil([&] {
        return (button = texts.placeOf(app.processId(), u"Kettlewing"_qs, quit)) && !button->isEmpty();
    })) << "no Quit in the panel";
    // The panel in front, as the user has it when they reach for its Quit.
    activate(u"Kettlewing"_qs);
    QElapsedTimer since;
    since.start();
    run(u"xdotool"_qs,
        {u"mousemove"_qs, QString::number(button->center().x()), QString::number(button->center().y()),
         u"click"_qs, u"1"_qs},
        env);
    ASSERT_NO_FATAL_FAILURE(endsWithin(since, 3000));
    EXPECT_EQ(app.exitCode(), 0);
    startsAgain();
}

TEST_F(QuitE2E, EndsWhenTheDisplayGoesAwayAsTheSessionEnds)
{
    QElapsedTimer since;
    since.start();
    session.stop();
    ASSERT_NO_FATAL_FAILURE(endsWithin(since, 5000));
}

} // namespace
