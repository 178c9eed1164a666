/*
 * Checks that the desktop engine, a separately built module, is loaded at the first question that
 * needs it, and what callers get when it cannot be loaded. Entries are written to the user's
 * applications folder, each with a command that creates a marker file, so a launch is proved by
 * the marker and not by a return value alone. The first test watches the process's own memory map
 * to see when the module comes in. The second gives the launcher, the catalog and the shortcut
 * reader unusable modules and expects plain refusals.
 */
#include "Platform/Linux/LazyDesktopEngine.h"

#include "Platform/Linux/DesktopAppCatalog.h"
#include "Platform/Linux/DesktopShortcuts.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Whether a file is mapped into this process.
bool mapped(const QString& file)
{
    // The kernel lists the path of each mapped file here, so a loaded library shows up by its file
    // name. The path is compared as bytes in the file system's encoding; a map that can't be
    // opened counts as not mapped.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(file));
}

// Polls for up to 1000 waits of 10 ms, about ten seconds, because a launched program runs on its
// own and may make its marker after launch() has returned. The final check gives the answer both
// for a file found early and for a wait that ran out.
bool appears(const QString& file)
{
    for (int i = 0; i < 1000 && !QFileInfo::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return QFileInfo::exists(file);
}

// An entry in the user's applications folder that makes `marker` when started.
QString writeEntry(const QString& id, const QString& marker)
{
    // The catalogs below are built with no folders of their own and are still expected to find the
    // entry here.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
    QFile entry(path);
    if (!entry.open(QIODevice::WriteOnly)) return {};
    // The marker is quoted so that a path with spaces stays one argument to touch. The file is
    // closed on return, before a caller looks the entry up.
    entry.write("[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=touch \"" +
                QFile::encodeName(marker) + "\"\n");
    return path;
}

// The module as built beside the test, under a name of this test's own: whatever else this
// process loaded before, this copy is mapped only by what the test does.
QString privateCopyOfTheModule()
{
    const QString built =
        QString::fromStdString(TestEnvironment::besideThisBinary(DesktopEngine::moduleName));
    const QString copy = QString::fromStdString(TestEnvironment::freshFolder("module")) +
                         QStringLiteral("/libKwDesktopProbe.so");
    // An empty result stands for a failed copy, which also happens when the module was never
    // built; the caller asserts on it.
    return QFile::copy(built, copy) ? copy : QString();
}

// The order of steps matters: whatever must work without the engine comes first, then the check
// that nothing is mapped, and only then isInstalled(), which brings the module in. Moving a
// launcher question above those checks would make them fail.
TEST(LazyDesktopEngineTest, loadsTheModuleAtTheFirstLaunchOnlyAndStartsEntriesThroughIt)
{
    const QString module = privateCopyOfTheModule();
    ASSERT_FALSE(module.isEmpty()) << "the desktop engine is not built beside the test";
    const QString root = QString::fromStdString(TestEnvironment::freshFolder("markers"));
    const QString byID = root + QStringLiteral("/by-id"), byPath = root + QStringLiteral("/by-path");
    ASSERT_FALSE(writeEntry(QStringLiteral("kw-lazy-id"), byID).isEmpty());
    const QString entry = writeEntry(QStringLiteral("kw-lazy-path"), byPath);

    // Both get the same private copy, so a load by either one would show in mapped(module).
    LazyAppLauncher launcher(module.toStdString());
    DesktopAppCatalog catalog({}, {}, module.toStdString());
    // Listing, looking up and refusing what is no entry need no GIO.
    QStringList names;
    for (const InstalledApp& app : catalog.apps())
        names << app.name;
    EXPECT_TRUE(names.contains(QStringLiteral("kw-lazy-path")));
    EXPECT_EQ(catalog.pathOf(QStringLiteral("kw-lazy-path")), entry);
    EXPECT_FALSE(catalog.launch(root + QStringLiteral("/none.desktop")));
    // A folder exists but is no entry, so it must be refused before the engine is needed, like the
    // missing file above.
    EXPECT_FALSE(catalog.launch(root));
    EXPECT_FALSE(launcher.tried());
    EXPECT_FALSE(mapped(module));

    EXPECT_TRUE(launcher.isInstalled(QStringLiteral("kw-lazy-id")));
    EXPECT_TRUE(launcher.tried());
    EXPECT_TRUE(mapped(module));
    EXPECT_FALSE(launcher.isInstalled(QStringLiteral("kw-lazy-none")));
    EXPECT_EQ(launcher.launch(QStringLiteral("kw-lazy-none")),
              QStringLiteral("No application “kw-lazy-none” is installed."));
    // No value means success; a failure comes back as the message to show.
    EXPECT_EQ(launcher.launch(QStringLiteral("kw-lazy-id")), std::nullopt);
    EXPECT_TRUE(appears(byID));

    EXPECT_TRUE(catalog.launch(entry));
    EXPECT_TRUE(appears(byPath));
}

TEST(LazyDesktopEngineTest, withoutTheModuleNothingStartsAndEachAnswerSaysSo)
{
    const QString root = QString::fromStdString(TestEnvironment::freshFolder("markers"));
    const QString marker = root + QStringLiteral("/started");
    // This entry is a valid one that would create the marker if started, so the marker's absence
    // at the end shows that neither module led to a launch.
    const QString entry = writeEntry(QStringLiteral("kw-lazy-missing"), marker);
    // No file there, and a module without the factory (the sound engine's).
    for (const std::string& module : {std::string("/nonexistent/libKettlewingDesktopEngine.so"),
                                      TestEnvironment::besideThisBinary("libKettlewingSoundEngine.so")}) {
        SCOPED_TRACE(module);
        LazyAppLauncher launcher(module);
        const QString why =
            QStringLiteral("Applications can't be started here: the desktop engine is missing.");
        // The second round asks again after the load has failed, and must get the same answers as
        // the first.
        for (int round = 0; round < 2; ++round) {
            EXPECT_FALSE(launcher.isInstalled(QStringLiteral("kw-lazy-missing")));
            EXPECT_EQ(launcher.launch(QStringLiteral("kw-lazy-missing")), why);
            EXPECT_EQ(
                launcher.launchWithURIs(QStringLiteral("kw-lazy-missing"), {QStringLiteral("file:///x")}),
                why);
            EXPECT_EQ(launcher.defaultAppFor(entry.toStdString()), std::nullopt);
        }

        // The catalog still lists and finds; its launches fail, and a background one still
        // finishes.
        DesktopAppCatalog catalog({}, {}, module);
        EXPECT_EQ(catalog.pathOf(QStringLiteral("kw-lazy-missing")), entry);
        EXPECT_FALSE(catalog.launch(entry));
        bool done = false;
        // The return value tells that the launch was taken on, not that it worked: it is true
        // although the same entry just failed in launch(). The callback sets a local by reference,
        // so it has to run before this pass of the loop ends.
        EXPECT_TRUE(catalog.launchInBackground(QStringLiteral("kw-lazy-missing"), [&] { done = true; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(done);

        // GNOME's shortcuts read as none, so only the built-in defaults apply.
        auto gio = std::make_shared<LazyDesktopEngine>(module);
        EXPECT_TRUE(gio->settingsKeys(QStringLiteral("org.gnome.desktop.wm.keybindings")).isEmpty());
        EXPECT_EQ(
            gio->settingsTexts(QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("close")),
            std::nullopt);
        const DesktopShortcuts gnome(
            DesktopShortcuts::Desktop::Gnome, {}, [](quint32) { return std::optional<quint32>(1); },
            {[gio](const QString& s) { return gio->settingsKeys(s); },
             [gio](const QString& s, const QString& k) { return gio->settingsTexts(s, k); }});
        EXPECT_TRUE(gnome.shortcuts().empty());
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}
} // namespace
