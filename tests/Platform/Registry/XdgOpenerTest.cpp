/*
 * Checks what reaches the program that opens links and files, and what is refused before that.
 * SetUp writes a small shell script in place of the real opener, the XdgOpener under test starts
 * it, and arguments() waits for the file in which the script recorded what it got. Refusals are
 * read from the return value.
 */
#include "Platform/Linux/XdgOpener.h"

#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// A stand-in for xdg-open that writes each argument it got on its own line.
class XdgOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The list is written under a temporary name and then renamed, so a reader that sees the
        // .args file sees it complete.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                     "mv \"$0.args.tmp\" \"$0.args\"\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
        ::chmod(program.c_str(), 0700);
    }

    // Gives an empty list if nothing appears within ten seconds, so a caller's size check fails
    // instead of hanging. The last newline leaves an empty piece after the split, which is
    // removed.
    QList<QByteArray> arguments()
    {
        const std::filesystem::path args = program.string() + ".args";
        // The opener is started detached; its output appears when it has run.
        QElapsedTimer waited;
        waited.start();
        while (!std::filesystem::exists(args) && waited.elapsed() < 10000)
            QThread::msleep(10);
        QFile f(args);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    std::filesystem::path dir = TestEnvironment::freshFolder("opener");
    // Built from dir, which therefore has to be declared before it.
    std::filesystem::path program = dir / "fake-xdg-open";
};

TEST_F(XdgOpenerTest, passesTheUrlAsItsOneArgument)
{
    XdgOpener opener(QFile::decodeName(program.c_str()));
    // The space becomes %20, while $(id) and the semicolon arrive as they are. A shell in between
    // would have run or split them.
    ASSERT_TRUE(opener.openUrl(QUrl(QStringLiteral("https://example.org/a b?x=$(id);y"))));
    const auto args = arguments();
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(args[0], "https://example.org/a%20b?x=$(id);y");
}

TEST_F(XdgOpenerTest, opensAFileWithAwkwardNameAsAFileUrl)
{
    XdgOpener opener(QFile::decodeName(program.c_str()));
    // A bare name with a leading dash could be read as an option; as a file URL it can't. The file
    // is never made, so openFile doesn't depend on its existence.
    ASSERT_TRUE(opener.openFile(dir / "-rf my file.txt"));
    const auto args = arguments();
    ASSERT_EQ(args.size(), 1);
    EXPECT_TRUE(args[0].startsWith("file:///")) << args[0].toStdString();
    EXPECT_TRUE(args[0].endsWith("/-rf%20my%20file.txt")) << args[0].toStdString();
}

TEST_F(XdgOpenerTest, refusesWhatIsNotAUrl)
{
    XdgOpener opener(QFile::decodeName(program.c_str()));
    EXPECT_FALSE(opener.openUrl(QUrl()));
    EXPECT_FALSE(opener.openUrl(QUrl(QStringLiteral("no-scheme-here"))));
    EXPECT_FALSE(opener.openFile({}));
}

TEST_F(XdgOpenerTest, neverPassesOnAnotherSystemsSettingsAddress)
{
    XdgOpener opener(QFile::decodeName(program.c_str()));
    // Unlike no-scheme-here above, these addresses do have a scheme, so it is the scheme itself
    // that is refused.
    EXPECT_FALSE(opener.openUrl(QUrl(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"))));
    EXPECT_FALSE(opener.openUrl(QUrl(QStringLiteral("ms-settings:privacy"))));
    EXPECT_FALSE(std::filesystem::exists(program.string() + ".args")) << "the opener was started";
}

TEST_F(XdgOpenerTest, aMissingOpenerIsReportedAsFailure)
{
    XdgOpener opener(QFile::decodeName((dir / "not-there").c_str()));
    // The opener runs detached, yet a program that can't be started still has to show in the
    // return value.
    EXPECT_FALSE(opener.openUrl(QUrl(QStringLiteral("https://example.org/"))));
}
} // namespace

TEST_F(XdgOpenerTest, revealsItemsTogetherInTheirFolderWithoutAFileManagerOnTheBus)
{
    XdgOpener opener(QFile::decodeName(program.c_str()));
    EXPECT_FALSE(opener.revealAll({}));
    // Two items in one folder lead to a single argument, the folder itself, and not to one call
    // for each item.
    ASSERT_TRUE(opener.revealAll({dir / "a (Small).jpg", dir / "b (Small).jpg"}));
    const auto args = arguments();
    ASSERT_EQ(args.size(), 1);
    // Decoded back to a local path, so the comparison doesn't depend on how the URL was escaped.
    EXPECT_EQ(QUrl(QString::fromUtf8(args[0])).toLocalFile().toStdString(), dir.string());
}
