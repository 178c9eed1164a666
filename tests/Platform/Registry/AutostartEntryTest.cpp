#include "Platform/Linux/AutostartEntry.h"

#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct ExecCase {
    const char* name;
    const char* program;
    const char* exec;
};

class AutostartExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(AutostartExec, quotesAndEscapesThePath)
{
    EXPECT_EQ(AutostartEntry::execValue(QString::fromUtf8(GetParam().program)),
              QString::fromUtf8(GetParam().exec));
}

// Reserved characters take a backslash inside the quotes, and the string rule then doubles
// every backslash: a literal backslash is four of them, a dollar sign is \\$.
const ExecCase execCases[] = {
    {"plainPath", "/usr/bin/kettlewing", R"("/usr/bin/kettlewing")"},
    {"spaces", "/opt/My Apps/kettlewing", R"("/opt/My Apps/kettlewing")"},
    {"doubleQuotes", R"(/opt/say "hi"/kw)", R"("/opt/say \\"hi\\"/kw")"},
    {"dollarSign", "/opt/$HOME/kw", R"("/opt/\\$HOME/kw")"},
    {"backslash", R"(/opt/back\slash/kw)", R"("/opt/back\\\\slash/kw")"},
    {"percentIsNotAFieldCode", "/opt/100%u/kw", R"("/opt/100%%u/kw")"},
    {"backtick", "/opt/`id`/kw", R"("/opt/\\`id\\`/kw")"},
    {"singleQuoteAndShellWords", "/opt/it's; rm -rf ~ &/kw", R"("/opt/it's; rm -rf ~ &/kw")"},
};

INSTANTIATE_TEST_SUITE_P(AutostartEntry, AutostartExec, ::testing::ValuesIn(execCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AutostartEntryFile : public ::testing::Test {
protected:
    std::filesystem::path dir = TestEnvironment::freshFolder("autostart-case");
    std::filesystem::path file = dir / "autostart" / "kettlewing.desktop";

    QByteArray contents() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(AutostartEntryFile, registerWritesTheEntryAndUnregisterRemovesIt)
{
    AutostartEntry entry(QStringLiteral("/opt/Kettle Wing/kettlewing"), file);
    EXPECT_EQ(entry.status(), LoginItem::Status::NotRegistered);
    EXPECT_EQ(entry.registerApp(), QString());
    EXPECT_EQ(entry.status(), LoginItem::Status::Enabled);
    EXPECT_TRUE(contents().startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(contents().contains("\nExec=\"/opt/Kettle Wing/kettlewing\"\n"));
    EXPECT_TRUE(contents().contains("\nType=Application\n"));

    EXPECT_EQ(entry.unregisterApp(), QString());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(entry.status(), LoginItem::Status::NotRegistered);
    EXPECT_EQ(entry.unregisterApp(), QString()) << "removing what is gone is not an error";
}

TEST_F(AutostartEntryFile, anEntryTheUserHidIsNotEnabled)
{
    std::filesystem::create_directories(file.parent_path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nExec=kettlewing\nHidden=true\n");
    f.close();
    EXPECT_EQ(AutostartEntry(QStringLiteral("/usr/bin/kettlewing"), file).status(),
              LoginItem::Status::NotRegistered);
}

// Under umask 000, as a user who is not root: the folders made for the entry are that user's
// alone, so no one else can drop an entry that runs at this user's login.
TEST_F(AutostartEntryFile, theFoldersItMakesAreNeverOpenToOthers)
{
    // The test's own folder is closed to other users: this one lives beside it.
    std::string home = dir.native();
    if (::geteuid() == 0) {
        home = (std::filesystem::temp_directory_path() / "kettlewing-user-XXXXXX").native();
        ASSERT_NE(::mkdtemp(home.data()), nullptr);
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        std::error_code ec;
        if (home != dir.native()) std::filesystem::remove_all(home, ec);
    });
    const std::filesystem::path config = std::filesystem::path(home) / "config";
    const std::filesystem::path entry = config / "autostart" / "kettlewing.desktop";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::umask(0);
        ::_exit(AutostartEntry(QStringLiteral("/usr/bin/kettlewing"), entry).registerApp().isEmpty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const auto& folder : {config, config / "autostart"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 022, 0u)
            << folder << " is writable by others: " << std::oct << (st.st_mode & 0777);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the entry itself is read by the session";
}

TEST_F(AutostartEntryFile, refusalsAreWorded)
{
    EXPECT_FALSE(AutostartEntry(QStringLiteral("kettlewing"), file).registerApp().isEmpty());
    EXPECT_FALSE(AutostartEntry(QStringLiteral("/opt/kw\n/evil"), file).registerApp().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(file));

    // The autostart folder can't be made: a file stands where it should be.
    QFile blocker(file.parent_path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString error = AutostartEntry(QStringLiteral("/usr/bin/kettlewing"), file).registerApp();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't create "))) << error.toStdString();
    EXPECT_EQ(AutostartEntry(QStringLiteral("/usr/bin/kettlewing"), file).status(),
              LoginItem::Status::NotRegistered);
}

// The desktop's own launcher must read the Exec line as exactly our one path. (GLib looks the
// program up before it turns %% back into %, so a % in the path is left to the table above.)
TEST_F(AutostartEntryFile, theDesktopLauncherRunsAPathFullOfReservedCharacters)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) KW_UNAVAILABLE() << "gio (libglib2.0-bin) is not installed";
    const std::filesystem::path programDir = dir / "we \"q\" $HOME \\back `tick` it's; &";
    std::filesystem::create_directories(programDir);
    const std::filesystem::path program = programDir / "kettle wing";
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    }
    ::chmod(program.c_str(), 0700);

    AutostartEntry entry(QFile::decodeName(program.c_str()), file);
    ASSERT_EQ(entry.registerApp(), QString());
    QProcess launch;
    launch.start(gio, {QStringLiteral("launch"), QFile::decodeName(file.c_str())});
    ASSERT_TRUE(launch.waitForFinished(10000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();

    // The launched program runs on its own; nothing tells us when it has.
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(programDir / "ran") && waited.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_TRUE(std::filesystem::exists(programDir / "ran"));
}
} // namespace
