// The built kettlewing binary on Xvfb with openbox (its own key bindings off): the Run key opens
// the launcher, a sum's answer is copied with Return, an app row starts its desktop entry, and a
// file row from the test's own file index (updatedb over its home folder) opens the file through
// a stand-in xdg-open.
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

namespace {
template <class F> bool waitFor(F done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(25);
    }
    return true;
}

class RunEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop = new Desktop;
        QString why;
        if (!desktop->start(why, false)) {
            skipReason = why;
            delete desktop;
            desktop = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override
    {
        if (!desktop) KW_UNAVAILABLE() << skipReason.toStdString();
        root = QString::fromStdString(TestEnvironment::freshFolder("run-e2e"));
        for (const char* d : {"home/.config/Kettlewing", "home/.local/share/applications", "runtime"})
            QDir().mkpath(root + u'/' + QLatin1String(d));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        write(root + QStringLiteral("/home/.config/Kettlewing/preferences.json"),
              R"({"welcomeDone": true, "tools.enabled": ["run"], "shortcut.suggested.run": true,
                  "tools.shortcuts": {"run": {"keyCode": 49, "modifiers": 2048}}})");
        marker = root + QStringLiteral("/started");
        write(root + QStringLiteral("/home/.local/share/applications/marker.desktop"),
              "[Desktop Entry]\nType=Application\nName=Marker Maker\nExec=touch " + marker.toUtf8() + "\n");
        // No key bindings of the window manager's own, so Alt+Space reaches the app; or, as
        // openbox has it out of the box, Alt+Space its window menu's.
        write(root + QStringLiteral("/rc.xml"),
              QByteArray(
                  "<?xml version=\"1.0\"?><openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard>") +
                  (windowMenuKey
                       ? "<keybind key=\"A-space\"><action name=\"ShowMenu\"><menu>client-menu</menu>"
                         "</action></keybind>"
                       : "") +
                  "</keyboard></openbox_config>");
        // A file in the home folder, found through an index of the test's own, and opened by an
        // xdg-open that writes down what it was given.
        document = root + QStringLiteral("/home/Documents/quarterly-ledger-7731.txt");
        QDir().mkpath(root + QStringLiteral("/home/Documents"));
        write(document, "figures\n");
        const QString updatedb = QStandardPaths::findExecutable(QStringLiteral("updatedb"));
        ASSERT_FALSE(updatedb.isEmpty())
            << "plocate's updatedb is missing (scripts/packages.txt installs it)";
        QProcess index;
        index.start(updatedb, {QStringLiteral("-o"), root + QStringLiteral("/files.db"), QStringLiteral("-U"),
                               root + QStringLiteral("/home"), QStringLiteral("-l"), QStringLiteral("no"),
                               QStringLiteral("--prunepaths"), QString(), QStringLiteral("--prunenames"),
                               QString(), QStringLiteral("--prunefs"), QString()});
        ASSERT_TRUE(index.waitForFinished(30000));
        ASSERT_EQ(index.exitCode(), 0) << index.readAllStandardError().toStdString();
        opened = root + QStringLiteral("/opened");
        QDir().mkpath(root + QStringLiteral("/bin"));
        write(root + QStringLiteral("/bin/xdg-open"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(opened) + "'\n");
        ::chmod(QFile::encodeName(root + QStringLiteral("/bin/xdg-open")).constData(), 0755);

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   root + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("KETTLEWING_FILE_INDEX"), root + QStringLiteral("/files.db"));
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        windowManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"),
                            {QStringLiteral("--config-file"), root + QStringLiteral("/rc.xml")});
        ASSERT_TRUE(windowManager.waitForStarted());
        // Its keys are taken before the app asks for its own.
        if (windowMenuKey) {
            ASSERT_TRUE(waitFor([&] { return tool({"-m"}, QStringLiteral("wmctrl")).contains("Openbox"); }));
        }
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
        ASSERT_TRUE(app.waitForStarted());
        // The app is ready once its panel (shown as a window without a tray) is up.
        ASSERT_TRUE(waitFor([&] { return tool({"search", "--name", "Kettlewing"}).size() > 0; }));
    }
    void TearDown() override
    {
        for (QProcess* p : {&app, &windowManager}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Runs xdotool or xclip on the test's display; answers its output.
    QByteArray tool(const QStringList& args, const QString& program = QStringLiteral("xdotool"))
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }

    // Opens the launcher, types `text` once its field has the keys, and checks that every key
    // arrived.
    void openLauncherAndType(const QString& text)
    {
        // The hot key is registered a moment after the app shows: pressed until the launcher is
        // up, each press given the time to show it before the next (pressed again, the key
        // closes it).
        QList<QByteArray> launcher;
        const auto shown = [&] {
            launcher = tool({"search", "--onlyvisible", "--name", "^Run$"}).split('\n');
            launcher.removeAll({});
            return !launcher.isEmpty();
        };
        const bool ready = waitFor(
            [&] {
                if (!shown()) {
                    tool({"key", "alt+space"});
                    waitFor(shown, 5000);
                    return false;
                }
                // Keys typed before the window manager gives it the focus go elsewhere.
                return launcher.contains(tool({"getwindowfocus"}).trimmed());
            },
            30000);
        ASSERT_TRUE(ready) << "the Run key opened no launcher that got the keys";
        tool({"type", "--delay", "30", text});
        // What the field holds, through the clipboard.
        tool({"key", "ctrl+a", "ctrl+c"});
        QByteArray field;
        ASSERT_TRUE(waitFor([&] {
            field = tool({"-o", "-selection", "clipboard"}, QStringLiteral("xclip"));
            return field == text.toUtf8();
        })) << "the field holds "
            << field.constData();
    }

    // Types `text` into the launcher and presses Return until `done` holds. Return acts on the
    // first row, and the rows come a moment after the text (the list of apps is read as the
    // launcher opens, files are looked for after a pause): with none yet it does nothing, so it
    // is pressed again while the launcher stays open.
    template <class F> bool typeAndReturn(const QString& text, F done)
    {
        openLauncherAndType(text);
        if (HasFatalFailure()) return false;
        QElapsedTimer t;
        t.start();
        while (!done()) {
            // Closed: a row was acted on.
            if (tool({"search", "--onlyvisible", "--name", "^Run$"}).isEmpty()) return waitFor(done, 2000);
            if (t.elapsed() > 10000) return false;
            tool({"key", "Return"});
            waitFor(done, 500);
        }
        return true;
    }

    static inline Desktop* desktop = nullptr;
    static inline QString skipReason;
    bool windowMenuKey = false;
    QString root;
    QString marker;
    QString document;
    QString opened;
    QProcessEnvironment env;
    QProcess windowManager;
    QProcess app;
};

TEST_F(RunEndToEnd, theRunKeyOpensTheLauncherAndReturnCopiesTheSum)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        << "xclip is missing (scripts/packages.txt installs it)";
    QByteArray copied;
    EXPECT_TRUE(typeAndReturn(QStringLiteral("12*4+3"),
                              [&] {
                                  copied = tool({"-o", "-selection", "clipboard"}, QStringLiteral("xclip"));
                                  return copied == "51";
                              }))
        << "copied: " << copied.constData() << "\n"
        << app.readAll().constData();
}

TEST_F(RunEndToEnd, anAppRowStartsItsDesktopEntry)
{
    EXPECT_TRUE(typeAndReturn(QStringLiteral("marker"), [&] { return QFileInfo::exists(marker); }))
        << app.readAll().constData();
}

TEST_F(RunEndToEnd, aFileRowFromTheFileIndexOpensTheFile)
{
    QByteArray given;
    EXPECT_TRUE(typeAndReturn(QStringLiteral("ledger-7731"), [&] {
        QFile f(opened);
        given = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return !given.isEmpty();
    })) << app.readAll().constData();
    EXPECT_EQ(given, QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded).toUtf8() + "\n");
}

class RunKeyTakenEndToEnd : public RunEndToEnd {
protected:
    RunKeyTakenEndToEnd() { windowMenuKey = true; }
};

// openbox holds Alt+Space for its window menu: the user is told at the start that Run's key
// wasn't taken and that another can be picked, without opening the settings.
TEST_F(RunKeyTakenEndToEnd, aRunKeyTheWindowManagerHoldsIsToldInAToast)
{
    EXPECT_TRUE(waitFor([&] { return desktop->tree().contains(QStringLiteral("Kettlewing toast")); }))
        << "no toast\n"
        << app.readAll().constData();
    QFile prefs(root + QStringLiteral("/home/.config/Kettlewing/preferences.json"));
    EXPECT_TRUE(waitFor([&] {
        prefs.close();
        return prefs.open(QIODevice::ReadOnly) && prefs.readAll().contains("run=");
    })) << "the toast is not remembered as told";
}
} // namespace
