/*
 * Runs PkexecHostsWriter and its helper program against a hosts file in a temporary folder. A test
 * puts text in the file, hands the writer the new text together with the text it claims to have
 * loaded, and waits on the Qt event loop for the answer. A save needs the loaded text to match
 * what the file holds, so tests that save several times pass each saved text on to the next write.
 * Refusals are checked by outcome, message and an unchanged file, and many also by the absence of
 * temporary files. The two tests that go through the real pkexec skip unless KW_POLKIT_READY is
 * set.
 */
#include "Platform/Linux/PkexecHostsWriter.h"

#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two texts differ in every line, if only by a tab for a space, so a file that holds one can't
// be taken for the other. `old` is what SetUp puts in the file.
const QByteArray good = "127.0.0.1\tlocalhost\n::1\tlocalhost\n# note\n10.0.0.5\tnas\n";
const QByteArray old = "127.0.0.1 localhost\n::1 localhost\n";

using Outcome = PrivilegedHostsWriter::Outcome;

// Each test gets its own folder and its own target, which starts out holding `old`. If SetUp fails
// an assertion, gtest doesn't run the test body.
class HostsWriterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("hosts");
        put(old);
    }

    void put(const QByteArray& bytes)
    {
        // The file is flushed and closed when `f` goes out of scope, so another process started
        // later reads the whole text.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QByteArray contents() const
    {
        QFile f(target);
        // The marker stands for a file that can't be opened, so that it isn't mistaken for an
        // empty one and can't equal an expected text.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    // An empty launcher has the helper run directly, without pkexec and its prompt. The test build
    // of the helper is used because the target is passed to it; the HostsWriterProgram test shows
    // the other build refusing --target.
    PkexecHostsWriter writer(QString launcher = {}) const
    {
        PkexecHostsWriter::Config c;
        c.target = target;
        c.helper = QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-hosts-writer-test"));
        c.launcher = std::move(launcher);
        c.passTarget = true;
        c.checkInstall = false;
        return PkexecHostsWriter(c);
    }

    // Turns the writer's callback into a return value. If no answer comes within 20 seconds the
    // check fails, but a default Result is returned, so the calling test goes on without reading
    // an empty optional.
    static PrivilegedHostsWriter::Result write(PrivilegedHostsWriter& w, const QByteArray& text,
                                               const QByteArray& loaded)
    {
        std::optional<PrivilegedHostsWriter::Result> result;
        w.write(text, loaded, [&](const PrivilegedHostsWriter::Result& r) { result = r; });
        QDeadlineTimer deadline(20000);
        // The answer comes through the event loop, and no application loop is running in these
        // tests, so it has to be turned here until the callback has filled `result`.
        while (!result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(result) << "the writer never answered";
        return result.value_or(PrivilegedHostsWriter::Result{});
    }

    // Lists names that contain ".hosts.", which is how a temporary file left by a broken-off save
    // would show. Hidden is needed because names starting with a dot are otherwise left out. The
    // target "hosts" has no dots around it and so isn't counted.
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".hosts.");
    }

    QTemporaryDir dir;
    QString target;
};

struct Refusal {
    const char* name;
    QByteArray text;
    // When true, the test claims to have loaded some other text than the file holds, so the write
    // must be refused even though the new text is fine.
    bool staleHash;
    // Null where the exact message isn't compared: it holds the target's path, which is known only
    // at run time. shouldNameTheChangedFile checks that one.
    const char* message;
};

class HostsWriterRefuses : public HostsWriterFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HostsWriterRefuses, shouldLeaveTheFileAsItWasAndSayWhy)
{
    auto w = writer();
    const QByteArray loaded = GetParam().staleHash ? QByteArray("something else") : old;
    const auto result = write(w, GetParam().text, loaded);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    if (GetParam().message) {
        EXPECT_EQ(result.message, QString::fromUtf8(GetParam().message));
    }
    EXPECT_EQ(contents(), old);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// \xC3 opens a two-byte sequence and \x28 can't continue it, so the first text isn't UTF-8. The
// second needs its length given, because a NUL would otherwise end it: 20 bytes for the first
// line, then the NUL and a newline, make 22. The large text is one byte over 32 MiB. In the last,
// the vertical tab sits inside what looks like one name.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostsWriterRefuses,
    ::testing::Values(Refusal{"notUtf8", "127.0.0.1 localhost\n\xC3\x28\n", false,
                              "the new text isn't UTF-8"},
                      Refusal{"withNul", QByteArray("127.0.0.1 localhost\n\0\n", 22), false,
                              "the new text holds a NUL character"},
                      Refusal{"changedSinceLoaded", good, true, nullptr},
                      Refusal{"tooLarge", QByteArray(32 * 1024 * 1024 + 1, '#'), false,
                              "the new text is larger than 32 MiB"},
                      // What the editor's check shows as a problem, the helper refuses: a line in force the
                      // resolver reads otherwise than the editor shows it.
                      Refusal{"nameTheResolverSplits", good + "10.0.0.1 bad\vname\n", false,
                              "bad\vname isn't a valid host name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostsWriterFixture, shouldNameTheChangedFile)
{
    auto w = writer();
    const auto result = write(w, good, "something else");
    EXPECT_EQ(result.message, target + " changed since it was loaded; revert to see it");
}

TEST_F(HostsWriterFixture, shouldReplaceTheFileWholeWithModeAndOwner)
{
    ::chmod(QFile::encodeName(target).constData(), 0600);
    // The file was just set to 0600, so finding 0644 afterwards shows that the mode is set by the
    // save and not carried over from the old file.
    auto w = writer();
    const auto result = write(w, good, old);
    ASSERT_EQ(result.outcome, Outcome::Saved) << result.message.toStdString();
    EXPECT_EQ(contents(), good);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 0u : ::geteuid());
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(w.read().bytes, good);
    // Blank lines, comments of any kind and lines the resolver ignores stay allowed.
    const QByteArray kept = good + "\n \t\n# anything: 1.2.3.999 bad!name\n# 10.0.0.7\tnas\n"
                                   "1.2.3.999 bad\nthis is garbage\n10.0.0.9 # nothing\n";
    // `good` is passed as the loaded text because the first save left it there; passing `old`
    // again would be refused as a change since loading.
    ASSERT_EQ(write(w, kept, good).outcome, Outcome::Saved);
    EXPECT_EQ(contents(), kept);
    // What the editor saves, the helper writes: every name the resolver reads.
    const QByteArray names = kept + "1.2.3.4\texample.com. bad!name " + QByteArray(300, 'a') + "\n";
    // The added line has a name with a trailing dot, one with an exclamation mark and one of 300
    // characters. None of them stops the save, unlike the name with a vertical tab in the refusals
    // above.
    const auto saved = write(w, names, kept);
    ASSERT_EQ(saved.outcome, Outcome::Saved) << saved.message.toStdString();
    EXPECT_EQ(contents(), names);
}

TEST_F(HostsWriterFixture, shouldRefuseASymlinkInPlaceOfTheFile)
{
    const QString real = dir.filePath("real");
    QFile::rename(target, real);
    ASSERT_TRUE(QFile::link(real, target));
    auto w = writer();
    // Read through the link, the file still holds `old`, so the loaded text would match. The link
    // itself is the only thing left to refuse.
    const auto result = write(w, good, old);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // Only the start is compared, which leaves the reason that follows the path open.
    EXPECT_TRUE(result.message.startsWith("couldn't open " + target)) << result.message.toStdString();
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

// A FIFO in place of the file would wait for a writer for ever: the helper refuses it at once,
// and so does loading it.
TEST_F(HostsWriterFixture, shouldRefuseAFifoInPlaceOfTheFileAtOnce)
{
    QFile::remove(target);
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    auto w = writer();
    const auto result = write(w, good, old);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.message, target + " isn't a regular file");
    // lstat is used in place of contents(), since opening the FIFO for reading would block the
    // test itself.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left in place";
    EXPECT_TRUE(leftovers().isEmpty());

    const auto loaded = w.read();
    EXPECT_TRUE(loaded.bytes.isEmpty());
    EXPECT_EQ(loaded.error, "Couldn't read " + target + ": it isn't a regular file.");
}

// The time the helper may take starts when it says it runs: the password prompt before that takes
// as long as the user takes, a helper stuck after it is given up on with a note.
TEST_F(HostsWriterFixture, shouldGiveUpOnAHelperThatDoesNotFinish)
{
    // Writes a small shell script that stands in for the helper and returns its path. The file is
    // closed before the script is run, since its text must be on disk and Linux can refuse to
    // execute a file still open for writing.
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    };
    PkexecHostsWriter::Config c;
    c.target = target;
    c.launcher.clear();
    c.checkInstall = false;
    // The limit is 300 ms, which the message below gives as 0.3 seconds. The same config, and so
    // the same limit, serves both scripts.
    c.helperTimeoutMs = 300;
    // cat takes in everything sent to the script before it says "started". exec then puts sleep in
    // the shell's own process, so ending that process leaves no sleep behind.
    c.helper = script("stuck", "cat >/dev/null\necho started\nexec sleep 60\n");
    PkexecHostsWriter stuck(c);
    QElapsedTimer took;
    took.start();
    const auto result = write(stuck, good, old);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.message,
              "the hosts helper didn't finish within 0.3 seconds; revert to see the file as it is now");
    // The bound lies well under both the 60 seconds the script sleeps and the 20 seconds write()
    // waits, so passing it shows that the writer itself gave up.
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(contents(), old);

    // The script waits 1000 ms before "started", more than three times the limit, so this can only
    // succeed if that wait isn't counted. It doesn't touch the target: Saved here rests on what
    // the helper reports, not on a look at the file.
    c.helper = script("slowPrompt", "cat >/dev/null\nsleep 1\necho started\nexit 0\n");
    PkexecHostsWriter prompt(c);
    EXPECT_EQ(write(prompt, good, old).outcome, Outcome::Saved) << "the wait before it starts isn't timed";
}

// A file past the helper's cap read without an error: said as too large, not with an errno.
TEST_F(HostsWriterFixture, shouldRefuseAFileTooLargeToCheckSayingSo)
{
    // One byte over the limit, made by extending the file and not by writing 64 MiB. The loaded
    // text doesn't match the file any more either, so the message shows that the size is reported
    // ahead of a changed file. This limit for the file in place is twice the 32 MiB allowed for
    // new text.
    ASSERT_TRUE(QFile::resize(target, 64 * 1024 * 1024 + 1));
    auto w = writer();
    const auto result = write(w, good, old);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.message, target + " is larger than 64 MiB");
    EXPECT_EQ(QFileInfo(target).size(), 64 * 1024 * 1024 + 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(HostsWriterFixture, shouldSayWhyAFileCannotBeRead)
{
    PkexecHostsWriter::Config c;
    c.target = dir.filePath("missing");
    // Reading needs neither a helper nor a launcher to be set up: the config names just the
    // target.
    const auto loaded = PkexecHostsWriter(c).read();
    EXPECT_TRUE(loaded.bytes.isEmpty());
    EXPECT_TRUE(loaded.error.startsWith("Couldn't read " + c.target + ": ")) << loaded.error.toStdString();
}

TEST(HostsWriterProgram, shouldRefuseWrongArgumentsAndIgnoreTargetInTheInstalledBuild)
{
    const QByteArray hash(64, 'a');
    const auto B = [](const char* name) {
        return QString::fromStdString(TestEnvironment::besideThisBinary(name));
    };
    const QString testWriter = B("kettlewing-hosts-writer-test");
    // The argument lists are none at all, a short word, the 64 characters in upper case, and
    // --target given to the installed build. Each must end with exit code 2.
    for (const auto& [program, args] : std::vector<std::pair<QString, QStringList>>{
             {testWriter, {}},
             {testWriter, {"ABC"}},
             {testWriter, {QString(hash).toUpper()}},
             {B("kettlewing-hosts-writer"), {"--target", "/tmp/x", QString(hash)}}}) {
        QProcess p;
        p.start(program, args);
        // Closing the input lets a helper that reads it see the end at once, instead of waiting
        // for text until the timeout.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    }
}

TEST(HostsWriterSetup, shouldSayWhatToRunWhenTheHelperIsMissing)
{
    PkexecHostsWriter::Config c;
    c.helper = "/nonexistent/kettlewing-hosts-writer";
    // /bin/sh merely stands for a launcher that exists, so the note is about the missing helper.
    // With both missing, below, the note speaks of pkexec, so the launcher comes first.
    c.launcher = "/bin/sh";
    EXPECT_TRUE(PkexecHostsWriter(c).setupNote().contains("scripts/install-hosts-helper.sh"));
    c.launcher = "/nonexistent/pkexec";
    EXPECT_TRUE(PkexecHostsWriter(c).setupNote().startsWith("Saving needs pkexec"));
}

// Run by with-polkit.sh inside a mount namespace of its own, with a system bus and polkitd that
// only this test sees; elsewhere it skips, saying why.
TEST_F(HostsWriterFixture, shouldSaveThroughPkexec)
{
    const QByteArray why = qgetenv("KW_POLKIT_SKIP");
    // KW_POLKIT_READY decides whether the test runs; KW_POLKIT_SKIP only carries the reason to
    // show when it doesn't.
    if (!qEnvironmentVariableIsSet("KW_POLKIT_READY"))
        GTEST_SKIP() << (why.isEmpty() ? "needs the private system bus and polkitd of with-polkit.sh"
                                       : why.constData());
    auto w = writer(QStringLiteral("/usr/bin/pkexec"));
    const auto result = write(w, good, old);
    ASSERT_EQ(result.outcome, Outcome::Saved) << result.message.toStdString();
    EXPECT_EQ(contents(), good);
    // The file holds `good` by now, so claiming to have loaded `old` is out of date and must be
    // refused, with pkexec in between as without it.
    const auto stale = write(w, old, old);
    EXPECT_EQ(stale.outcome, Outcome::Failed);
    EXPECT_EQ(contents(), good);
}

// pkexec's 127 has several causes; each gets its own words. The messages are those the real
// pkexec gave as an unprivileged user: polkitd up but no agent, with and without the textual
// agent tried, and no system bus at all.
TEST(HostsWriterPkexec, shouldTellWhyPkexecCouldNotAsk)
{
    struct Case {
        const char* name;
        QByteArray message;
        Outcome outcome;
        const char* says;
    };
    // Unavailable marks the cases where nobody could be asked for approval, Failed those where
    // polkit said no or the text isn't known. For unknown text, pkexec's own first line has to
    // appear in the message.
    for (const Case& c : std::initializer_list<Case>{
             {"noAgent", "Error executing command as another user: No authentication agent found.\n",
              Outcome::Unavailable, "A polkit agent must run"},
             {"noTerminalForTheTextualAgent",
              "Error creating textual authentication agent: Error opening current controlling terminal for "
              "the process (`/dev/tty'): No such device or address\n",
              Outcome::Unavailable, "A polkit agent must run"},
             {"noService",
              "Error getting authority: Error initializing authority: Could not connect: No such file or "
              "directory\n",
              Outcome::Unavailable, "no polkit service answered"},
             {"refused",
              "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
              Outcome::Failed, "polkit refused"},
             {"other", "pkexec: something new\nmore\n", Outcome::Failed, "pkexec: something new"},
         }) {
        const auto r = PkexecHostsWriter::noApproval(c.message);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_TRUE(r.message.contains(QLatin1String(c.says))) << c.name << ": " << r.message.toStdString();
    }
    // The text names the textual agent but no terminal. It must not be put down to a missing
    // polkit service just because it too begins with "Error".
    EXPECT_FALSE(PkexecHostsWriter::noApproval("Error creating textual authentication agent: x")
                     .message.contains("no polkit service"));
}

// The real pkexec, run by an unprivileged user beside the polkitd of with-polkit.sh with no agent
// in the session, and once more where no system bus answers.
TEST_F(HostsWriterFixture, shouldTellNoAgentFromNoServiceThroughPkexec)
{
    const QByteArray why = qgetenv("KW_POLKIT_SKIP");
    if (!qEnvironmentVariableIsSet("KW_POLKIT_READY"))
        GTEST_SKIP() << (why.isEmpty() ? "needs the private system bus and polkitd of with-polkit.sh"
                                       : why.constData());
    // The launcher comes from the environment here, in place of the fixed pkexec path, so that the
    // call is made as an unprivileged user.
    auto w = writer(qEnvironmentVariable("KW_PKEXEC_AS_USER"));
    const auto noAgent = write(w, good, old);
    EXPECT_EQ(noAgent.outcome, Outcome::Unavailable);
    EXPECT_TRUE(noAgent.message.contains("A polkit agent must run")) << noAgent.message.toStdString();
    EXPECT_EQ(contents(), old);

    // The variable is in the environment only around the second write, so the first launch isn't
    // affected and later tests don't see it. The checks in between don't return early, so it is
    // removed even when the write goes unanswered.
    qputenv("KW_PKEXEC_NO_BUS", "1");
    const auto noService = write(w, good, old);
    qunsetenv("KW_PKEXEC_NO_BUS");
    EXPECT_EQ(noService.outcome, Outcome::Unavailable);
    EXPECT_TRUE(noService.message.contains("no polkit service answered")) << noService.message.toStdString();
    EXPECT_EQ(contents(), old);
}

} // namespace
