// Advanced Paste with the built kettlewing binary on Xvfb with openbox and a tray: another
// application copies HTML, the hot key opens the picker, typing filters, Ctrl+2 pastes the
// Markdown form into a text field of a third application; a paste whose window went away, or
// whose window lost the front to another before the key, types nothing and shows the toast; a
// copy marked private is not kept.
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

template <class F> bool waitFor(F done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(25);
    }
    return true;
}

// X keycodes of the evdev keymap.
constexpr std::uint8_t keyV = 55, keyB = 56, keyO = 32, keyL = 46, keyD = 40, key2 = 11, keyReturn = 36;

class PasteEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop = new Desktop;
        QString why;
        if (!desktop->start(why)) {
            skipReason = why;
            delete desktop;
            desktop = nullptr;
            return;
        }
        wm = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        wm->setProcessEnvironment(env);
        wm->start(QStringLiteral("openbox"), {});
        if (!wm->waitForStarted() || !waitFor([] { return run({"wmctrl", "-m"}).contains("Openbox"); })) {
            skipReason = QStringLiteral("openbox did not start");
        }
        // Typing into another app takes the accessibility permission, which takes a bus.
        a11y = new AccessibilityBus;
        if (!a11y->start()) skipReason = QStringLiteral("dbus-daemon did not start as the accessibility bus");
    }
    static void TearDownTestSuite()
    {
        if (wm) {
            wm->kill();
            wm->waitForFinished(3000);
        }
        delete wm;
        wm = nullptr;
        delete a11y;
        a11y = nullptr;
        delete desktop;
        desktop = nullptr;
    }

    // A command on the test's display; its standard output.
    static QByteArray run(const QStringList& argv)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        p.setProcessEnvironment(env);
        p.start(argv.first(), argv.mid(1));
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput();
    }

    void SetUp() override
    {
        if (!desktop || !skipReason.isEmpty()) KW_UNAVAILABLE() << skipReason.toStdString();
        root = QString::fromStdString(TestEnvironment::freshFolder("paste-e2e"));
        for (const char* d : {"home/.config/Kettlewing", "home/.local/share", "home/.cache", "runtime"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), a11y->address());
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/home/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        QFile prefs(root + QStringLiteral("/home/.config/Kettlewing/preferences.json"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"welcomeDone":true,"tools.enabled":["advancedPaste"],)"
                    R"("tools.shortcuts":{"advancedPaste":{"keyCode":9,"modifiers":6400}}})");
        prefs.close();
        keys = std::make_unique<XTestClient>(desktop->display.toStdString());
        ASSERT_TRUE(keys->isValid());
    }
    void TearDown() override
    {
        for (QProcess* p : {&app, &fieldA, &fieldB, &copier}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    void start(QProcess& p, const QString& program, const QStringList& args)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    void startField(QProcess& p, const QString& title)
    {
        start(p, QString::fromStdString(TestEnvironment::besideThisBinary("PasteClient")),
              {QStringLiteral("field"), title});
        ASSERT_TRUE(waitFor([&] { return run({"wmctrl", "-l"}).contains(title.toUtf8()); }));
    }
    void activate(const QString& title)
    {
        ASSERT_TRUE(waitFor([&] {
            run({"wmctrl", "-a", title});
            return run({"xdotool", "getactivewindow", "getwindowname"}).trimmed() == title.toUtf8();
        }));
    }
    void copy(const QString& text, const QString& html, const QStringList& mark = {})
    {
        if (copier.state() != QProcess::NotRunning) {
            copier.kill();
            copier.waitForFinished();
        }
        start(copier, QString::fromStdString(TestEnvironment::besideThisBinary("PasteClient")),
              QStringList{QStringLiteral("copy"), text, html} + mark);
        ASSERT_TRUE(waitFor([&] {
            copier.waitForReadyRead(25);
            return copier.readAllStandardOutput().contains("owned") || copier.state() == QProcess::NotRunning;
        }));
    }
    // The first copy once the app runs. One made before the history watches (its tool starts a
    // moment after the tray icon shows, later on a loaded machine) is not the history's to see, so
    // it is made again until seen.
    bool firstCopy(const QString& text, const QString& html)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            copy(text, html);
            if (waitFor([&] { return stored(text); }, 4000)) return true;
        }
        return false;
    }
    QJsonArray storedItems() const
    {
        QFile f(historyFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("items")).toArray();
    }
    bool stored(const QString& text) const
    {
        for (const QJsonValue& v : storedItems())
            if (v.toObject().value(QStringLiteral("text")).toString() == text) return true;
        return false;
    }
    QString historyFile() const
    {
        return root + QStringLiteral("/home/.local/share/Kettlewing/clipboard-history.json");
    }
    // What the field printed last.
    static QByteArray fieldText(QProcess& field, QByteArray& seen)
    {
        field.waitForReadyRead(25);
        seen += field.readAllStandardOutput();
        const QList<QByteArray> lines = seen.split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->startsWith("TEXT:")) return it->mid(5);
        return {};
    }
    void hotKey() { keys->tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, keyV}); }
    bool pickerShows() const { return desktop->wideWindows(440) > 0; }
    // The picker is up and has the keyboard: the field it opened over is no longer active.
    bool pickerActive(const QString& over) const
    {
        return pickerShows() &&
               run({"xdotool", "getactivewindow", "getwindowname"}).trimmed() != over.toUtf8();
    }

    static inline Desktop* desktop = nullptr;
    static inline QProcess* wm = nullptr;
    static inline AccessibilityBus* a11y = nullptr;
    static inline QString skipReason;
    QString root;
    QProcessEnvironment env;
    std::unique_ptr<XTestClient> keys;
    QProcess app, fieldA, fieldB, copier;
};

} // namespace

TEST_F(PasteEndToEnd, theHotKeyPicksACopyAndPastesItsMarkdownIntoTheWindowItOpenedOver)
{
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";

    ASSERT_TRUE(firstCopy(QStringLiteral("Hello bold"), QStringLiteral("<p>Hello <b>bold</b></p>")));
    copy(QStringLiteral("hunter2"), QStringLiteral("<p>x</p>"),
         {QStringLiteral("x-kde-passwordManagerHint")});
    copy(QStringLiteral("plain other"), QStringLiteral("<p>plain other</p>"));
    ASSERT_TRUE(waitFor([&] { return stored(QStringLiteral("plain other")); }));
    EXPECT_FALSE(stored(QStringLiteral("hunter2"))) << "a copy marked private is not kept";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(historyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    activate(QStringLiteral("Target A"));
    hotKey();
    ASSERT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }))
        << "the picker did not open";
    for (std::uint8_t k : {keyB, keyO, keyL, keyD})
        keys->tap({k});
    keys->tap({XTestClient::controlL, key2});
    QByteArray seen;
    EXPECT_TRUE(waitFor([&] { return fieldText(fieldA, seen) == "Hello **bold**"; })) << seen.constData();
    EXPECT_TRUE(waitFor([&] { return !pickerShows(); }));
}

// A click into another app takes the activation from the app: the picker goes, as the
// launcher does, and the key opens it again at once.
TEST_F(PasteEndToEnd, aClickIntoAnotherAppHidesThePicker)
{
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    activate(QStringLiteral("Target A"));
    const QString field =
        QString::fromLatin1(run({"xdotool", "search", "--name", "Target A"}).trimmed().split('\n').value(0));
    ASSERT_FALSE(field.isEmpty());
    // The picker opens by the pointer: away from the field, so the click lands on the field.
    run({"wmctrl", "-r", "Target A", "-e", "0,900,560,-1,-1"});
    run({"xdotool", "mousemove", "40", "40"});
    hotKey();
    ASSERT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }))
        << "the picker did not open";
    run({"xdotool", "mousemove", "--window", field, "20", "20", "click", "1"});
    EXPECT_TRUE(waitFor([&] { return !pickerShows(); }))
        << "the picker stayed up over the app clicked; active: "
        << run({"xdotool", "getactivewindow", "getwindowname"}).constData();
    hotKey();
    EXPECT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }))
        << "the key did not open the picker again";
}

TEST_F(PasteEndToEnd, aPasteWhoseWindowWentAwayTypesNothingAndShowsTheToast)
{
    startField(fieldB, QStringLiteral("Target B"));
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    ASSERT_TRUE(firstCopy(QStringLiteral("only this"), QStringLiteral("<i>only this</i>")));

    activate(QStringLiteral("Target A"));
    hotKey();
    ASSERT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }))
        << "the picker did not open";
    fieldA.kill();
    fieldA.waitForFinished();
    ASSERT_TRUE(waitFor([&] { return !run({"wmctrl", "-l"}).contains("Target A"); }));
    keys->tap({keyReturn});
    ASSERT_TRUE(waitFor([&] { return desktop->tree().contains(QStringLiteral("Kettlewing toast")); }))
        << "no toast";
    QByteArray seen;
    EXPECT_TRUE(fieldText(fieldB, seen).isEmpty()) << "typed into another window: " << seen.constData();
}

// Another window comes in front between the choice and the paste key: PasteClient's thief takes
// the front a few milliseconds after the app brings back the window the picker opened over.
TEST_F(PasteEndToEnd, aWindowActivatedBeforeThePasteKeyGetsNothingTypedAndTheToastShows)
{
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    ASSERT_TRUE(firstCopy(QStringLiteral("keep me"), QStringLiteral("<p>keep <b>me</b></p>")));
    // Started after the copy, so the paste's own write is the first change it sees.
    start(fieldB, QString::fromStdString(TestEnvironment::besideThisBinary("PasteClient")),
          {QStringLiteral("thief"), QStringLiteral("Target B")});
    ASSERT_TRUE(waitFor([&] { return run({"wmctrl", "-l"}).contains("Target B"); }));

    activate(QStringLiteral("Target A"));
    hotKey();
    ASSERT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }))
        << "the picker did not open";
    keys->tap({keyReturn});
    ASSERT_TRUE(waitFor([&] { return desktop->tree().contains(QStringLiteral("Kettlewing toast")); }))
        << "no toast";
    EXPECT_EQ(run({"xdotool", "getactivewindow", "getwindowname"}).trimmed(), "Target B")
        << "the other window did not stay in front";
    EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}), "keep me")
        << "the choice stays on the clipboard";
    // A key of our own after the toast: once it shows in front, a key the app sent before it
    // would have landed too.
    keys->tap({keyL});
    QByteArray seenA, seenB;
    EXPECT_TRUE(waitFor([&] { return fieldText(fieldB, seenB).endsWith("l"); })) << seenB.constData();
    EXPECT_EQ(fieldText(fieldB, seenB), "l") << "typed into the window in front: " << seenB.constData();
    EXPECT_TRUE(fieldText(fieldA, seenA).isEmpty())
        << "typed into the window it opened over: " << seenA.constData();
}

TEST_F(PasteEndToEnd, anOwnerThatDoesNotAnswerHoldsNothingUp)
{
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    // An owner that takes every request for the copy and answers none.
    start(copier, QString::fromStdString(TestEnvironment::besideThisBinary("PasteClient")),
          {QStringLiteral("hang")});
    QByteArray said;
    const auto ownerSaid = [&](const char* what) {
        copier.waitForReadyRead(25);
        said += copier.readAllStandardOutput();
        return said.contains(what);
    };
    ASSERT_TRUE(waitFor([&] { return ownerSaid("owned"); })) << said.constData();
    activate(QStringLiteral("Target A"));
    // The key comes while the app waits for the owner's answer; Qt's own reading would wait five
    // seconds for it on the main thread.
    ASSERT_TRUE(waitFor([&] { return ownerSaid("asked"); })) << "the app never asked for the copy";
    hotKey();
    EXPECT_TRUE(waitFor([&] { return pickerActive(QStringLiteral("Target A")); }, 3500))
        << "the picker waited for the owner that does not answer";
    copy(QStringLiteral("after"), QStringLiteral("<p>after</p>"));
    EXPECT_TRUE(waitFor([&] { return stored(QStringLiteral("after")); }));
}

// A copy is the app's that holds the clipboard, not the one in front: xclip, a tool without a
// window, names no app while a field of another app is active; a copy made in that field names
// its app.
TEST_F(PasteEndToEnd, aCopyNamesTheAppThatMadeItNotTheOneInFront)
{
    startField(fieldA, QStringLiteral("Target A"));
    start(app, QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    activate(QStringLiteral("Target A"));
    const auto appOf = [&](const QString& text) -> std::optional<QString> {
        for (const QJsonValue& v : storedItems()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("text")).toString() != text) continue;
            if (!o.contains(QStringLiteral("app"))) return std::nullopt;
            return o.value(QStringLiteral("app")).toString();
        }
        return QStringLiteral("<not stored>");
    };

    // Made again while unseen: a copy made before the history watches is not its to see.
    bool kept = false;
    for (int attempt = 0; attempt < 5 && !kept; ++attempt) {
        if (copier.state() != QProcess::NotRunning) {
            copier.kill();
            copier.waitForFinished();
        }
        start(copier, QStringLiteral("xclip"),
              {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
               QStringLiteral("-i")});
        copier.write("from xclip");
        while (copier.bytesToWrite() > 0 && copier.waitForBytesWritten(5000)) {
        }
        copier.closeWriteChannel();
        kept = waitFor([&] { return stored(QStringLiteral("from xclip")); }, 4000);
    }
    ASSERT_TRUE(kept) << "xclip's copy not kept";
    EXPECT_EQ(run({"xdotool", "getactivewindow", "getwindowname"}).trimmed(), "Target A");
    EXPECT_EQ(appOf(QStringLiteral("from xclip")), std::nullopt);

    // a, b, c, then Ctrl+A and Ctrl+C in the field.
    for (std::uint8_t k : {std::uint8_t(38), keyB, std::uint8_t(54)})
        keys->tap({k});
    QByteArray seen;
    ASSERT_TRUE(waitFor([&] { return fieldText(fieldA, seen) == "abc"; })) << seen.constData();
    keys->tap({XTestClient::controlL, std::uint8_t(38)});
    keys->tap({XTestClient::controlL, std::uint8_t(54)});
    ASSERT_TRUE(waitFor([&] { return stored(QStringLiteral("abc")); })) << "the field's copy not kept";
    EXPECT_EQ(appOf(QStringLiteral("abc")), QStringLiteral("PasteClient"));
}
