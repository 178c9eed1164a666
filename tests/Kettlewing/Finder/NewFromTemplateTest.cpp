/*
 * Runs the shared NewFromTemplate tool on real folders and checks what it makes, what it reports
 * and which names it publishes for the menu. The fixture points this singleton at a fresh
 * templates folder and gathers its alerts, then undoes both in TearDown, because the tool outlives
 * each test. Most tests call newFile and look into `here`; the request and start-up tests go
 * through a ToolRegistry instead. Menu names are read back from the finder.templates setting, and
 * changes on disk reach it through inotify, so those tests have to run the event loop while they
 * wait.
 */
#include "Kettlewing/Finder/NewFromTemplate.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/FileOperations.h"
#include "Platform/Linux/InotifyFileEvents.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// A file that can't be opened reads as an empty string, so a missing file fails a comparison with
// non-empty text without throwing.
std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using TestEnvironment::put;

class NewFromTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_shared<MemoryDefaults>();
        Platform::install<Defaults>(defaults);
        // File operations and file events are the real Linux ones, so modes, times, links and
        // folder watching are those of the actual file system. Only the settings and the desktop
        // opener are fakes.
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        Platform::install<FileEvents>(std::make_shared<InotifyFileEvents>());
        Platform::install<DesktopOpener>(opener);
        templates = TestEnvironment::freshFolder("templates");
        here = TestEnvironment::freshFolder("here");
        tool.setFolder(templates);
        // The handler captures the fixture, which is destroyed after its test while the tool lives
        // on. TearDown therefore has to take the handler away again.
        tool.setAlert(
            [this](const QString& message, const QString& info) { alerts << message + " / " + info; });
    }
    void TearDown() override
    {
        tool.setAlert({});
        // Later tests in the same process share this tool and must not find it pointed at this
        // test's folder. The services are reset last, once the tool has been dealt with.
        tool.setFolder(NewFromTemplate::defaultFolder());
        Platform::reset();
    }
    QStringList menu() const
    {
        // A list that was never published and one published empty look the same here: both give an
        // empty list.
        return defaults->textList(QStringLiteral("finder.templates")).value_or(QStringList());
    }

    NewFromTemplate& tool = NewFromTemplate::shared();
    std::shared_ptr<MemoryDefaults> defaults;
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    fs::path templates, here;
    QStringList alerts;
};
} // namespace

// Numbering starts at 2 and goes before the extension. With untitled.txt taken, two text documents
// become "untitled 2.txt" and "untitled 3.txt"; with no extension, the second empty file is plain
// "untitled 2".
TEST_F(NewFromTemplateTest, builtInsAreMadeUnderFreeNamesWithTheirModes)
{
    put(here / "untitled.txt", "keep");
    tool.newFile("Text Document", here.string());
    tool.newFile("Text Document", here.string());
    tool.newFile("Shell Script", here.string());
    tool.newFile("Empty File", here.string());
    tool.newFile("Empty File", here.string());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_EQ(read(here / "untitled.txt"), "keep") << "never overwritten";
    EXPECT_TRUE(fs::exists(here / "untitled 2.txt"));
    EXPECT_TRUE(fs::exists(here / "untitled 3.txt"));
    EXPECT_EQ(read(here / "untitled.sh"), "#!/bin/zsh\n\n");
    EXPECT_EQ(fs::status(here / "untitled.sh").permissions() & fs::perms::all, fs::perms(0755));
    // This test leaves the umask alone, so 0644 presumes that the tests run under the usual 022.
    EXPECT_EQ(fs::status(here / "untitled 2.txt").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_TRUE(fs::exists(here / "untitled"));
    EXPECT_TRUE(fs::exists(here / "untitled 2"));
}

// Plain files get 0666 less the umask: 022 gives 0644, 077 gives 0600, 002 gives 0664. A script
// gets 0755 under all three, also under 077, which would otherwise leave 0700.
TEST_F(NewFromTemplateTest, aNewFileKeepsTheDefaultPermissionsAndAScriptIsExecutable)
{
    // Setting the umask is also how the old one is learned. It belongs to the whole process, so it
    // is put back after the loop; the checks inside are EXPECTs, which can't return early and skip
    // that.
    const mode_t before = ::umask(022);
    for (const auto& [mask, plain] :
         std::vector<std::pair<mode_t, unsigned>>{{022, 0644}, {077, 0600}, {002, 0664}}) {
        ::umask(mask);
        // Each round needs an empty folder: with an untitled.txt left over, the new file would be
        // "untitled 2.txt" and the check would read the mode of the last round. On failure the
        // mask prints in decimal, 022 as 18.
        const fs::path folder = TestEnvironment::freshFolder("modes");
        tool.newFile("Text Document", folder.string());
        tool.newFile("Python Script", folder.string());
        EXPECT_EQ(fs::status(folder / "untitled.txt").permissions() & fs::perms::all, fs::perms(plain))
            << mask;
        EXPECT_EQ(fs::status(folder / "untitled.py").permissions() & fs::perms::all, fs::perms(0755)) << mask;
    }
    ::umask(before);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(NewFromTemplateTest, aFolderTemplateGetsTheTimeOfItsCopyAndItsItemsKeepTheirs)
{
    fs::create_directories(templates / "Website" / "css");
    put(templates / "Website" / "index.html", "<html>");
    put(templates / "Website" / "css" / "site.css", "body{}");
    // Times are set only once every item exists, because adding an entry to a folder renews that
    // folder's own time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const fs::path& p :
         {templates / "Website" / "index.html", templates / "Website" / "css" / "site.css",
          templates / "Website" / "css", templates / "Website"})
        fs::last_write_time(p, old);
    // Five seconds of slack allow for file times that are coarser than the clock or lag behind it.
    // The 400-day-old time is still far below the limit.
    const auto start = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    tool.newFile("Website", here.string());
    ASSERT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_GE(fs::last_write_time(here / "Website"), start);
    // The css folder is checked too: filling the copied folder renews its time, so the old one has
    // to be set after its contents are in.
    for (const fs::path& p :
         {here / "Website" / "index.html", here / "Website" / "css" / "site.css", here / "Website" / "css"})
        EXPECT_EQ(fs::last_write_time(p), old) << p;
}

TEST_F(NewFromTemplateTest, folderTemplatesAreCopiedWholeWithoutFollowingLinks)
{
    const fs::path secret = TestEnvironment::freshFolder("secret");
    put(secret / "key", "private");
    fs::create_directories(templates / "Website" / "css");
    put(templates / "Website" / "index.html", "<html>");
    put(templates / "Website" / "css" / "site.css", "body{}");
    fs::create_symlink(secret / "key", templates / "Website" / "key");
    tool.newFile("Website", here.string());
    tool.newFile("Website", here.string());
    EXPECT_EQ(read(here / "Website" / "index.html"), "<html>");
    EXPECT_EQ(read(here / "Website 2" / "css" / "site.css"), "body{}");
    // symlink_status looks at the link itself, so this catches a copied link as well as a copied
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(here / "Website" / "key")))
        << "the link is neither followed nor copied";
    // What the copy left out is said, each time.
    const QString said =
        QStringLiteral(" was made without one item of its template / Links and special files "
                       "(FIFOs, sockets, devices) in a template folder are never copied.");
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Website") + said, QStringLiteral("Website 2") + said}));
    EXPECT_EQ(opener->revealed, (std::vector<fs::path>{here / "Website", here / "Website 2"}))
        << "and the new folder is shown all the same";

    // A FIFO and a second link deeper down, counted together.
    alerts.clear();
    // The three items left out are the key link from above, this FIFO and the link below. The last
    // one points to a sibling inside the template and is left out all the same.
    ASSERT_EQ(::mkfifo((templates / "Website" / "css" / "pipe").c_str(), 0600), 0);
    fs::create_symlink("site.css", templates / "Website" / "css" / "main.css");
    tool.newFile("Website", here.string());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Website 3 was made without 3 items of its template")))
        << alerts[0].toStdString();

    // A template without any makes nothing to say.
    alerts.clear();
    fs::create_directories(templates / "Plain");
    put(templates / "Plain" / "a.txt", "a");
    tool.newFile("Plain", here.string());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(NewFromTemplateTest, hiddenOrUnknownTemplatesMakeNothingAndFailuresAreShown)
{
    // Hidden template, unknown name and no folder at all: each request ends silently, with neither
    // a file nor an alert.
    tool.setBuiltInTemplates(false);
    tool.newFile("Text Document", here.string());
    tool.newFile("No Such Thing", here.string());
    tool.newFile("Text Document", std::nullopt);
    EXPECT_TRUE(fs::is_empty(here));
    EXPECT_TRUE(alerts.isEmpty());

    tool.setBuiltInTemplates(true);
    // A known template with a missing target folder is a real failure, so this one is reported,
    // under the name the file would have had.
    tool.newFile("Text Document", (here / "gone").string());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Couldn't make untitled.txt / ")))
        << alerts[0].toStdString();
}

TEST_F(NewFromTemplateTest, aNewFileRequestShowsTheNewFileSelectedInTheFileManager)
{
    ToolRegistry tools;
    registerNewFromTemplate(tools);
    put(here / "untitled.txt", "keep");
    FinderRequest request{FinderAction::newFile, {}, here.string(), "Text Document", std::string(72, 'A')};
    tools[ToolID::newFromTemplate].finderRequest(request);
    EXPECT_EQ(opener->revealed, (std::vector<fs::path>{here / "untitled 2.txt"}));

    // Nothing made, nothing shown.
    request.folder = (here / "gone").string();
    tools[ToolID::newFromTemplate].finderRequest(request);
    request.folder = here.string();
    request.templateName = "No Such Thing";
    tools[ToolID::newFromTemplate].finderRequest(request);
    EXPECT_EQ(opener->revealed.size(), 1u);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(NewFromTemplateTest, theMenuFollowsTheFolderAndTheBuiltInSwitch)
{
    tool.start();
    ASSERT_EQ(menu().size(), 9);
    // Spying starts after start(), so the first publication isn't counted.
    QSignalSpy changed(&tool, &NewFromTemplate::menuNamesChanged);
    put(templates / "Invoice.docx", "");
    // Two entries come with the first template of the user's own: its name without the extension,
    // and the "-" that divides it from the nine built-in ones. Waiting runs the event loop, which
    // the watcher needs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu().size() == 11; }, 5000))
        << "the watcher saw the new template";
    EXPECT_EQ(menu().mid(0, 3), (QStringList{"Invoice", "-", "Text Document"}));
    tool.setBuiltInTemplates(false);
    // With the built-in names gone the divider goes too. No wait is needed, as the switch
    // publishes at once.
    EXPECT_EQ(menu(), QStringList{"Invoice"});
    EXPECT_EQ(defaults->boolValue(QStringLiteral("templates.builtIn")), false);
    fs::remove(templates / "Invoice.docx");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu().isEmpty(); }, 5000));
    // Adding, switching and removing signal at least once each; one change on disk may bring
    // several file events, hence no exact count.
    EXPECT_GE(changed.count(), 3);
}

TEST_F(NewFromTemplateTest,
       theFolderIsMadePublishedAndWatchedWhenTheFinderToolsStartNotWhenTheRegistryIsBuilt)
{
    // The app builds the registry before the tray icon shows and starts the Finder tools after.
    const fs::path folder = templates / "made after the icon";
    tool.setFolder(folder);
    ToolRegistry tools;
    registerNewFromTemplate(tools);
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    Caddow caddow(center, tools);
    // Anything the registry or Caddow had put off to the event loop would run here, so the
    // folder's absence below also rules out a delayed creation.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(folder)) << "nothing made before the icon";

    FinderTools::shared().start();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(menu().size(), 9);
    put(folder / "Invoice.docx", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu().size() == 11; }, 5000)) << "the folder is watched";
    EXPECT_EQ(menu().first(), "Invoice");
}
