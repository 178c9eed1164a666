/*
 * Checks how desktop entry files get their ids, how their text is read, and how a running process
 * or a window is matched to one of them. The two table-driven suites work on plain paths and
 * environment blocks and need no files. The other tests write entries below a folder of their own,
 * load them in a given order of folders and then look them up by id, window class or process. That
 * order matters, because an earlier folder wins over a later one with the same id.
 */
#include "Platform/Linux/DesktopEntries.h"

#include "Platform/Linux/X11RunningApps.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct IdCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits only.
    const char* name;
    const char* path;
    const char* id;
};

// Lets gtest print the case by its name when a test fails, instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const IdCase& c)
{
    return os << c.name;
}

class DesktopEntryIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(DesktopEntryIds, shouldNameTheEntryByItsPlaceBelowApplications)
{
    EXPECT_EQ(DesktopEntries::idOfFile(GetParam().path), QString::fromUtf8(GetParam().id));
}

// The part below the applications folder makes the id, with slashes turned into dashes:
// kde4/konsole.desktop gives kde4-konsole. If applications occurs twice in the path, the last one
// counts, so the y case has no x in its id. Without such a folder the bare file name is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryIds,
    ::testing::Values(IdCase{"topLevel", "/usr/share/applications/org.gnome.Terminal.desktop",
                             "org.gnome.Terminal"},
                      IdCase{"subFolder", "/usr/share/applications/kde4/konsole.desktop", "kde4-konsole"},
                      IdCase{"userFolder", "/home/a/.local/share/applications/my app.desktop", "my app"},
                      IdCase{"outsideApplications", "/opt/tool/tool.desktop", "tool"},
                      IdCase{"innermostApplications", "/srv/applications/x/applications/y.desktop", "y"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnvironCase {
    const char* name;
    // Variables written one after another, each ended by a zero byte, as Linux gives them in a
    // process's environ file.
    QByteArray environ;
    qint64 pid;
    // Empty where no launched file may be reported.
    QByteArray file;
};

std::ostream& operator<<(std::ostream& os, const EnvironCase& c)
{
    return os << c.name;
}

class LaunchedDesktopFile : public ::testing::TestWithParam<EnvironCase> {};

// Child processes inherit the environment, so the file variable alone may speak of a parent. It
// counts only if the PID variable beside it names the process asked about: with 321 recorded,
// process 321 gets the file and its child 4321 gets nothing.
TEST_P(LaunchedDesktopFile, shouldTrustOnlyTheProcessThatWasLaunched)
{
    EXPECT_EQ(X11RunningApps::launchedDesktopFile(GetParam().environ, GetParam().pid), GetParam().file);
}

// The length has to be given because the text contains zero bytes, and without it the array would
// end after HOME. The four variables with their terminators take 8, 62, 34 and 10 bytes, which
// makes 114; a change to the text needs a new count.
const QByteArray launched("HOME=/h\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/vlc.desktop\0"
                          "GIO_LAUNCHED_DESKTOP_FILE_PID=321\0PATH=/bin\0",
                          114);

// The later rows cover the parsing: the PID may stand before the file, the last variable may lack
// its zero byte, and a name that merely ends like the wanted one does not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchedDesktopFile,
    ::testing::Values(
        EnvironCase{"launchedItself", launched, 321, "/usr/share/applications/vlc.desktop"},
        EnvironCase{"inheritedFromItsLauncher", launched, 4321, ""},
        EnvironCase{"pidMissing", QByteArray("GIO_LAUNCHED_DESKTOP_FILE=/a.desktop\0", 37), 1, ""},
        EnvironCase{"nothing", QByteArray("HOME=/h\0", 8), 321, ""},
        EnvironCase{"lastVariableWithoutTerminator",
                    QByteArray("GIO_LAUNCHED_DESKTOP_FILE_PID=7\0GIO_LAUNCHED_DESKTOP_FILE=/b.desktop", 68),
                    7, "/b.desktop"},
        EnvironCase{"lookalikeVariable",
                    QByteArray("XGIO_LAUNCHED_DESKTOP_FILE=/c\0GIO_LAUNCHED_DESKTOP_FILE_PID=7\0", 61), 7,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

class DesktopEntriesTest : public ::testing::Test {
protected:
    QString root = QString::fromStdString(TestEnvironment::freshFolder("entries"));

    // Writes one entry where load will look for it, below the applications folder of the given
    // data folder. The relative path may contain subfolders, which are created first. The file is
    // closed on return, so its text is complete before a test reads it.
    void put(const QString& folder, const QString& relative, const QByteArray& text)
    {
        const QString path = root + "/" + folder + "/applications/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(DesktopEntriesTest, shouldReadTheLocalisedNameOfTheEntryGroupOnly)
{
    // The action group at the end has a Name of its own, which must not replace the one of the
    // entry. The doubled backslash puts \s into the file, the format's escape for a space.
    put("a", "vlc.desktop",
        "# comment\n[Desktop Entry]\nType=Application\nName=VLC media player\nName[de]=VLC-Medienwiedergabe\n"
        "Name[pt_BR]=Reprodutor\\sVLC\nStartupWMClass=vlc\n[Desktop Action new]\nName=New Window\n");
    const QString file = root + "/a/applications/vlc.desktop";
    EXPECT_EQ(DesktopEntries::read(file, "C")->name, "VLC media player");
    // There is no name for de_DE, so the one for the language alone is taken; fr_FR finds neither
    // and falls back to the plain Name.
    EXPECT_EQ(DesktopEntries::read(file, "de_DE.UTF-8")->name, "VLC-Medienwiedergabe");
    EXPECT_EQ(DesktopEntries::read(file, "pt_BR")->name, "Reprodutor VLC");
    EXPECT_EQ(DesktopEntries::read(file, "fr_FR")->name, "VLC media player");
    EXPECT_EQ(DesktopEntries::read(file, "C")->startupWMClass, "vlc");
    EXPECT_EQ(DesktopEntries::read(file, "C")->id, "vlc");

    put("a", "notes.desktop", "[Other Group]\nName=Not an entry\n");
    // A file without the Desktop Entry group gives no entry, just like a file that does not exist.
    EXPECT_FALSE(DesktopEntries::read(root + "/a/applications/notes.desktop", "C"));
    EXPECT_FALSE(DesktopEntries::read(root + "/a/applications/missing.desktop", "C"));
}

TEST_F(DesktopEntriesTest, shouldLetTheEarlierFolderWinAndFindEntriesByWindowClass)
{
    put("home", "gimp.desktop", "[Desktop Entry]\nName=My GIMP\n");
    put("system", "gimp.desktop", "[Desktop Entry]\nName=GNU Image Manipulation Program\n");
    put("system", "kde4/konsole.desktop", "[Desktop Entry]\nName=Konsole\n");
    put("system", "debian-xterm.desktop", "[Desktop Entry]\nName=XTerm\nStartupWMClass=XTerm\n");
    // The folders go from the most to the least important, and the last one does not exist, which
    // must not disturb the others.
    const auto entries = DesktopEntries::load({root + "/home", root + "/system", root + "/none"}, "C");
    ASSERT_TRUE(entries.byID("gimp"));
    EXPECT_EQ(entries.byID("gimp")->name, "My GIMP");
    ASSERT_TRUE(entries.byID("kde4-konsole"));
    EXPECT_EQ(entries.byID("kde4-konsole")->name, "Konsole");
    // The id differs from the class here, so only StartupWMClass can lead to this entry.
    ASSERT_TRUE(entries.byWindowClass("XTerm"));
    EXPECT_EQ(entries.byWindowClass("XTerm")->id, "debian-xterm");
    // This entry names no class, so it is found by its id, whatever the case of the letters.
    ASSERT_TRUE(entries.byWindowClass("Gimp"));
    EXPECT_EQ(entries.byWindowClass("Gimp")->id, "gimp");
    EXPECT_FALSE(entries.byWindowClass("Unknown"));
    EXPECT_FALSE(entries.byWindowClass(""));
}

// A process is matched to its application's entry by what the entry starts, so the locksmith
// can show the name and icon the menus show.
TEST_F(DesktopEntriesTest, shouldFindTheEntryOfARunningProcess)
{
    put("home", "org.gnome.TextEditor.desktop",
        "[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=org.gnome.TextEditor\n"
        "Exec=gnome-text-editor %U\n");
    put("sys", "firefox-esr.desktop",
        "[Desktop Entry]\nType=Application\nName=Firefox "
        "ESR\nIcon=firefox-esr\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
    // The program stands behind env, a variable assignment and quotes, all of which have to be
    // passed over to reach it.
    put("sys", "libreoffice-writer.desktop",
        "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nIcon=libreoffice-writer\n"
        "Exec=env GTK_USE_PORTAL=1 \"/usr/bin/libreoffice\" --writer %U\n");
    // Starts the same program as the writer entry but is kept out of the menus, so the writer
    // entry has to be preferred.
    put("sys", "libreoffice-calc.desktop",
        "[Desktop Entry]\nType=Application\nName=LibreOffice Calc\nIcon=libreoffice-calc\n"
        "Exec=libreoffice --calc %U\nNoDisplay=true\n");
    // The program here is a shell. If that counted, every running sh would be taken for this
    // viewer, so the entry may only be found through its id.
    put("sys", "org.gnome.Evince.desktop",
        "[Desktop Entry]\nType=Application\nName=Document Viewer\nIcon=org.gnome.Evince\n"
        "Exec=sh -c \"evince-wrapper %U\"\n");
    put("sys", "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
    put("sys", "thunderbird.desktop",
        "[Desktop Entry]\nType=Application\nName=Thunderbird\nIcon=thunderbird\nExec=/usr/bin/thunderbird "
        "%u\n");
    put("sys", "org.kde.kate.desktop",
        "[Desktop Entry]\nType=Application\nName=Kate\nIcon=kate\nExec=flatpak run org.kde.kate\n");
    const auto entries = DesktopEntries::load({root + "/home", root + "/sys"}, "C");
    struct Case {
        const char* what;
        // Linux keeps just 15 bytes of a process's name, so gnome-text-editor with its 17 shows up
        // as gnome-text-edit. When the executable is unknown, the shortened name still has to lead
        // to the entry.
        const char* processName;
        const char* executable;
        const char* id; // empty: none
    } cases[] = {
        {"executable's name", "gnome-text-edit", "/usr/bin/gnome-text-editor", "org.gnome.TextEditor"},
        {"executable's full path", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
        {"another path, by its name", "firefox-esr", "/opt/firefox-esr", "firefox-esr"},
        {"another program in its folder", "sleep", "/usr/lib/firefox-esr/sleep", ""},
        {"after env and quotes, a listed entry first", "soffice.bin", "/usr/bin/libreoffice",
         "libreoffice-writer"},
        {"the kernel's 15-byte name", "gnome-text-edit", "", "org.gnome.TextEditor"},
        {"a shell says nothing", "sh", "/usr/bin/sh", ""},
        {"hidden entries never", "gone", "/usr/bin/gone", ""},
        {"a sandbox runner says nothing; the id's last part does", "kate", "/app/bin/kate", "org.kde.kate"},
        {"the id's last part, any case", "Evince", "/usr/bin/evince", "org.gnome.Evince"},
        {"nothing matches", "sleep", "/usr/bin/sleep", ""},
        {"nothing to match", "", "", ""},
    };
    for (const auto& c : cases) {
        // The executable's name decides, not its folder: firefox-esr is found under /opt as well,
        // while sleep in the folder of firefox-esr is not.
        const DesktopEntries::Entry* e = entries.byProcess(c.processName, c.executable);
        // A null result becomes an empty string, which compares equal to the empty id of the rows
        // that expect no entry.
        EXPECT_EQ(e ? e->id : QString(), QString::fromUtf8(c.id)) << c.what;
    }
    EXPECT_EQ(entries.byID("libreoffice-writer")->program, "/usr/bin/libreoffice");
    EXPECT_EQ(entries.byProcess("thunderbird", "/usr/bin/thunderbird")->icon, "thunderbird");
}

// A window's class rules out the entries it is not the class of: an xterm of its own class is
// none of the terminals, and an editor started from a terminal is its entry's, by the program.
TEST_F(DesktopEntriesTest, aWindowsClassRulesOutEntriesWhoseClassItIsNot)
{
    put("home", "kw-notes.desktop",
        "[Desktop Entry]\nType=Application\nName=Notes\nExec=xterm -class KwNotes\nStartupWMClass=KwNotes\n");
    // Names no window class, so it can be judged only by its other names. It fits a window of
    // class xterm through its program, but not one of class KwOther.
    put("home", "kw-shell.desktop", "[Desktop Entry]\nType=Application\nName=Shell\nExec=xterm -e bash\n");
    put("sys", "debian-xterm.desktop",
        "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n");
    put("sys", "org.xfce.mousepad.desktop",
        "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\n");
    put("sys", "org.kde.kate.desktop",
        "[Desktop Entry]\nType=Application\nName=Kate\nExec=flatpak run org.kde.kate\n");
    // For class xterm both kw-shell and debian-xterm would fit, and the entry from the earlier
    // folder is expected.
    const auto entries = DesktopEntries::load({root + "/home", root + "/sys"}, "C");
    const struct {
        const char* process;
        const char* windowClass;
        const char* id; // empty: none
    } cases[] = {
        {"xterm", "KwNotes", "kw-notes"}, {"xterm", "KwOther", ""},
        {"xterm", "xterm", "kw-shell"},   {"mousepad", "Mousepad", "org.xfce.mousepad"},
        {"kate", "kate", "org.kde.kate"},
    };
    for (const auto& c : cases) {
        const QString exe = QStringLiteral("/usr/bin/") + QString::fromUtf8(c.process);
        // The executable alone would fit three entries in the xterm rows; the class given as third
        // argument decides which of them remain. For kate the program is flatpak, so the match
        // rests on the last part of the id.
        const DesktopEntries::Entry* e = entries.byProcess(QString::fromUtf8(c.process), exe, c.windowClass);
        EXPECT_EQ(e ? e->id : QString(), QString::fromUtf8(c.id))
            << c.process << " of class " << c.windowClass;
    }
}

} // namespace
