/*
 * Drives HostsEditor through load, edit, save and restore against a fake writer and a fake clock.
 * load() takes its bytes from writer->bytes; a save or restore copies the loaded bytes into the
 * backups folder, then hands the new and the loaded bytes to the writer. The answer comes in
 * through the event loop, so tests run waitUntilSaved() before they look at the outcome. Refusals
 * made before anything is written show in note() at once.
 */
#include "Kettlewing/Hosts/HostsEditor.h"

#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeHostsWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as empty, so a missing backup shows as a mismatch in the
// comparison.
QByteArray readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The temporary stream closes at the end of the statement, so the bytes are on disk for the next
// line. No folder is created: the parent must exist.
void writeFile(const fs::path& p, const QByteArray& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
}

class HostsEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Processes events until the answer to a save has come in. A lost answer fails the test after
    // five seconds instead of hanging it. The ASSERT leaves just this helper; the calling test
    // goes on.
    void waitUntilSaved()
    {
        QDeadlineTimer deadline(5000);
        while (editor.saving() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(editor.saving());
    }

    // Members are built in this order and destroyed in reverse: the editor needs the writer, clock
    // and path above it, and the folder on disk outlives the editor.
    QTemporaryDir dir;
    std::shared_ptr<FakeHostsWriter> writer = std::make_shared<FakeHostsWriter>();
    // 2027-01-15T08:00:00Z
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1799999999.0 + 1);
    // Not created here. A save creates it; a test that plants files before any save has to create
    // it itself.
    fs::path backups = fs::path(dir.path().toStdString()) / "Hosts Backups";
    HostsEditor editor{writer, clock, backups};
};

} // namespace

TEST_F(HostsEditorTest, shouldLoadTheFileAndTellWhetherItWasChanged)
{
    writer->bytes = "127.0.0.1\tlocalhost\n# note";
    editor.load();
    EXPECT_TRUE(editor.isLoaded());
    EXPECT_EQ(editor.original(), "127.0.0.1\tlocalhost\n# note");
    EXPECT_EQ(editor.file().entries().size(), 1u);
    EXPECT_FALSE(editor.note());
    EXPECT_FALSE(editor.changed()) << "a missing final line feed is no change";

    // Lines are written back as they were read, however they are spaced, until one is changed.
    writer->bytes = "127.0.0.1\tlocalhost\n::1             localhost\n";
    editor.load();
    EXPECT_FALSE(editor.changed()) << "entries spaced otherwise are kept as they are";
    auto e = std::get<HostsFile::Entry>(editor.file().lines[1]);
    e.names << QStringLiteral("ip6-localhost");
    std::vector<HostsFile::Line> line{e};
    editor.replaceLines(1, 1, std::move(line));
    EXPECT_TRUE(editor.changed());
    EXPECT_EQ(editor.file().text(), "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n");
}

TEST_F(HostsEditorTest, shouldRefuseToEditAFileThatIsNotUtf8)
{
    // 0xE9 opens a three-byte UTF-8 sequence, but a line feed follows it, so the bytes don't
    // decode.
    writer->bytes = "127.0.0.1 localhost\n# caf\xE9\n";
    editor.load();
    EXPECT_FALSE(editor.isLoaded());
    EXPECT_TRUE(editor.file().lines.empty());
    ASSERT_TRUE(editor.note());
    EXPECT_EQ(*editor.note(), "/etc/hosts isn't UTF-8 text, so it can't be edited here.");

    // Without loaded bytes there is nothing to back up or to compare with, so the save ends before
    // either and replaces the note.
    editor.save("127.0.0.1\tlocalhost\n");
    EXPECT_TRUE(writer->writes.empty());
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(*editor.note(), "Not saved: /etc/hosts couldn't be read, so it can't be replaced safely.");
    EXPECT_TRUE(editor.backupList().empty());
}

TEST_F(HostsEditorTest, shouldSayWhyTheFileCouldNotBeRead)
{
    writer->readError = "Couldn't read /etc/hosts: Permission denied.";
    editor.load();
    EXPECT_FALSE(editor.isLoaded());
    EXPECT_EQ(editor.note(), writer->readError);
}

TEST_F(HostsEditorTest, shouldBackUpTheLoadedBytesThenSaveAndReload)
{
    const QByteArray loaded = writer->bytes;
    editor.load();
    writer->bytes = "changed on disk after loading\n"; // the backup is of what was loaded
    writer->answer = PrivilegedHostsWriter::Result{PrivilegedHostsWriter::Outcome::Saved, {}};
    const QString text = "127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.5\tnas\n";
    editor.save(text);
    EXPECT_TRUE(editor.saving());
    waitUntilSaved();

    ASSERT_EQ(writer->writes.size(), 1u);
    EXPECT_EQ(writer->writes[0].first, text.toUtf8());
    // The loaded bytes go along with the new ones, which lets the writer notice a file that
    // changed in between.
    EXPECT_EQ(writer->writes[0].second, loaded);
    const auto list = editor.backupList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename(), "hosts-2027-01-15T08-00-00");
    EXPECT_EQ(readFile(list[0]), loaded);
    EXPECT_EQ(editor.note(), HostsEditor::savedNote);
    EXPECT_EQ(editor.original(), text);
    EXPECT_FALSE(editor.changed());
}

TEST_F(HostsEditorTest, shouldWordEachFailureAndKeepTheEdits)
{
    using Outcome = PrivilegedHostsWriter::Outcome;
    const struct {
        PrivilegedHostsWriter::Result result;
        const char* note;
    } cases[] = {
        {{Outcome::Cancelled, {}}, "Not saved: the password prompt was cancelled."},
        {{Outcome::Failed, "/etc/hosts changed since it was loaded; revert to see it"},
         "Not saved: /etc/hosts changed since it was loaded; revert to see it."},
        {{Outcome::Unavailable,
          "Saving needs pkexec, which isn't installed. As root, run: apt-get install pkexec"},
         "Saving needs pkexec, which isn't installed. As root, run: apt-get install pkexec"},
    };
    editor.load();
    for (const auto& c : cases) {
        writer->answer = c.result;
        HostsFile edited = editor.file();
        edited.lines.emplace_back(HostsFile::Entry(true, "10.0.0.9", {"x"}));
        editor.setFile(edited);
        editor.save(edited.text());
        waitUntilSaved();
        EXPECT_EQ(editor.note(), QString(c.note));
        EXPECT_EQ(editor.file(), edited);
        EXPECT_TRUE(editor.changed());
        clock->advance(1);
    }
    // Three failed saves leave three backups, because the copy is made before the writer answers.
    EXPECT_EQ(editor.backupList().size(), 3u);
}

TEST_F(HostsEditorTest, shouldRefuseWhenTheFileChangedSinceLoading)
{
    editor.load();
    writer->bytes = "127.0.0.1\tlocalhost\n# someone else\n";
    editor.save("127.0.0.1\tlocalhost\n");
    waitUntilSaved();
    EXPECT_EQ(writer->bytes, "127.0.0.1\tlocalhost\n# someone else\n");
    EXPECT_EQ(editor.note(), "Not saved: /etc/hosts changed since it was loaded; revert to see it.");
}

TEST_F(HostsEditorTest, shouldKeepEveryBackupOfOneSecondAndListNewestFirst)
{
    editor.load();
    const QByteArray first = writer->bytes;
    editor.save("127.0.0.1\tlocalhost\n::1\tlocalhost\n# one\n");
    waitUntilSaved();
    editor.save("127.0.0.1\tlocalhost\n::1\tlocalhost\n# two\n");
    waitUntilSaved();
    writeFile(backups / "notes.txt", "x");
    writeFile(backups / "hosts-zzz", "x");
    // The expected order is that of the names from high to low: "z" sorts above "2", and the name
    // with the "-2" suffix above the bare one. notes.txt lacks the "hosts-" prefix and is left
    // out.
    const auto list = editor.backupList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].filename(), "hosts-zzz");
    EXPECT_EQ(list[1].filename(), "hosts-2027-01-15T08-00-00-2");
    EXPECT_EQ(list[2].filename(), "hosts-2027-01-15T08-00-00");
    EXPECT_EQ(readFile(list[2]), first);
    // The second backup holds the first save's text: a finished save becomes the loaded state for
    // the next one.
    EXPECT_EQ(readFile(list[1]), "127.0.0.1\tlocalhost\n::1\tlocalhost\n# one\n");
}

TEST_F(HostsEditorTest, shouldRestoreABackupThroughTheSameSave)
{
    editor.load();
    fs::create_directories(backups);
    writeFile(backups / "hosts-old", "127.0.0.1\tlocalhost\n# old\n");
    writeFile(backups / "hosts-bad", "# caf\xE9\n");
    // A backup that can't be read says why, and saves nothing.
    EXPECT_FALSE(editor.restore(backups / "hosts-bad"));
    EXPECT_EQ(editor.note(), "Not restored: hosts-bad isn't UTF-8 text.");
    EXPECT_FALSE(editor.restore(backups / "hosts-missing"));
    EXPECT_EQ(editor.note(), "Not restored: hosts-missing couldn't be read (No such file or directory).");
    fs::create_symlink(backups / "hosts-old", backups / "hosts-link");
    EXPECT_FALSE(editor.restore(backups / "hosts-link"));
    EXPECT_EQ(editor.note(), "Not restored: hosts-link couldn't be read (it isn't a regular file).");
    EXPECT_TRUE(writer->writes.empty());
    EXPECT_FALSE(editor.saving());

    EXPECT_TRUE(editor.restore(backups / "hosts-old"));
    waitUntilSaved();
    ASSERT_EQ(writer->writes.size(), 1u);
    EXPECT_EQ(writer->writes[0].first, "127.0.0.1\tlocalhost\n# old\n");
    EXPECT_EQ(editor.note(), HostsEditor::savedNote);
    // The four are hosts-old, hosts-bad, hosts-link and the new backup. A link is listed even
    // though restoring it is refused.
    EXPECT_EQ(editor.backupList().size(), 4u) << "the file as it was is backed up first";
}

TEST_F(HostsEditorTest, shouldIgnoreASaveWhileOneRuns)
{
    editor.load();
    editor.save("127.0.0.1\tlocalhost\n# a\n");
    // No events ran since the first save, so it is still under way. This call is dropped, not
    // queued: one write is recorded.
    editor.save("127.0.0.1\tlocalhost\n# b\n");
    waitUntilSaved();
    ASSERT_EQ(writer->writes.size(), 1u);
    EXPECT_EQ(writer->writes[0].first, "127.0.0.1\tlocalhost\n# a\n");
}

TEST_F(HostsEditorTest, shouldShowWhatToRunWhenSavingCannotWork)
{
    writer->setup = "Saving needs Kettlewing's hosts helper, which isn't installed. As root, run: x";
    editor.load();
    EXPECT_TRUE(editor.isLoaded());
    EXPECT_EQ(editor.note(), writer->setup);
}
