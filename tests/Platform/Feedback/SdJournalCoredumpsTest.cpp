/*
 * Builds a journal file from hand-written export text with systemd-journal-remote, then checks
 * which entries SdJournalCoredumps takes from it. entry() puts fields into the export format and
 * coredump() fills in those of a dump. One entry matches in full; the others each miss on one
 * point: time, user, program, or being a dump at all. The tool must be installed, as the test
 * fails without it and does not skip.
 */
#include "Platform/Linux/SdJournalCoredumps.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// One entry in the journal export format; a value with a line break is written in its binary form.
QByteArray entry(const std::vector<std::pair<QByteArray, QByteArray>>& fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields) {
        // In the text form a line break ends the field, so a value such as a stack trace would be
        // cut after its first line.
        if (value.contains('\n')) {
            out += key + '\n';
            // The format wants the length as 64 bits, little-endian on any host. Passing the size
            // to QByteArray keeps its zero bytes, where reading it as a C string would stop at the
            // first.
            const quint64 size = qToLittleEndian(quint64(value.size()));
            out += QByteArray(reinterpret_cast<const char*>(&size), sizeof size) + value + '\n';
        } else {
            out += key + '=' + value + '\n';
        }
    }
    // The empty line ends the entry, so results can be written to the file one after another.
    return out + '\n';
}

// `usec` serves as both the entry's time and the dump's, so the two agree whichever one a reader
// goes by.
QByteArray coredump(const QByteArray& usec, const QByteArray& pid, const QByteArray& uid,
                    const QByteArray& exe, const QByteArray& message)
{
    return entry({{"__REALTIME_TIMESTAMP", usec},
                  {"__MONOTONIC_TIMESTAMP", "1000"},
                  {"_BOOT_ID", "0123456789abcdef0123456789abcdef"},
                  {"MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1"},
                  {"COREDUMP_PID", pid},
                  {"COREDUMP_UID", uid},
                  {"COREDUMP_SIGNAL", "11"},
                  {"COREDUMP_SIGNAL_NAME", "SIGSEGV"},
                  {"COREDUMP_EXE", exe},
                  {"COREDUMP_TIMESTAMP", usec},
                  {"MESSAGE", message}});
}
} // namespace

// A journal file made here from export text, never the machine's journal.
TEST(SdJournalCoredumps, readsThisUsersDumpsOfThisExecutableFromAJournalFile)
{
    QString remote;
    for (const char* p : {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
        if (QFile::exists(p)) remote = p;
    }
    ASSERT_FALSE(remote.isEmpty()) << "systemd-journal-remote is in the project's packages";
    QTemporaryDir dir;
    // Its line breaks send MESSAGE through the binary form of entry().
    const QByteArray stack =
        "Process 4242 (kettlewing) of user 1000 dumped core.\n\nStack trace of thread 4242:\n"
        "#0  0x00007f0000001000 raise (libc.so.6 + 0x3c0ab)\n";
    QFile exported(dir.filePath("in.export"));
    ASSERT_TRUE(exported.open(QIODevice::WriteOnly));
    exported.write(
        coredump("1797000000000000", "4000", "1000", "/usr/bin/kettlewing", stack)); // before `since`
    exported.write(coredump("1797429000000000", "4242", "1000", "/usr/bin/kettlewing", stack));
    exported.write(
        coredump("1797429100000000", "4300", "1001", "/usr/bin/kettlewing", stack));       // another user
    exported.write(coredump("1797429200000000", "4400", "1000", "/usr/bin/other", stack)); // another program
    // Right user, right program and late enough, but without the message id, pid and signal fields
    // of a dump.
    exported.write(entry({{"__REALTIME_TIMESTAMP", "1797429300000000"},
                          {"__MONOTONIC_TIMESTAMP", "2000"},
                          {"_BOOT_ID", "0123456789abcdef0123456789abcdef"},
                          {"MESSAGE", "not a core dump"},
                          {"COREDUMP_UID", "1000"},
                          {"COREDUMP_EXE", "/usr/bin/kettlewing"}}));
    // Closing flushes what is still buffered, so the other process reads the whole text.
    exported.close();
    const QString journal = dir.filePath("coredumps.journal");
    QProcess make;
    make.start(remote, {"--output=" + journal, exported.fileName()});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const SdJournalCoredumps reader({journal.toStdString()}, std::filesystem::path("/usr/bin/kettlewing"),
                                    uid_t(1000));
    // The limit is in seconds, the journal's times in microseconds: 1797000000 falls before
    // 1797400000 and is left out, 1797429000 falls after it.
    const auto dumps = reader.coredumps(1797400000.0);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].pid, 4242);
    EXPECT_EQ(dumps[0].signalName, "SIGSEGV");
    EXPECT_EQ(dumps[0].signalNumber, 11);
    EXPECT_DOUBLE_EQ(dumps[0].time, 1797429000.0);
    EXPECT_EQ(Diagnostics::coredumpFrames(dumps[0].stackText), QStringList{"libc.so.6  raise"});

    // With no lower limit the dump of pid 4000 joins that of 4242; the other three entries stay
    // out.
    EXPECT_EQ(reader.coredumps(0).size(), 2u);
    // A journal that does not exist gives an empty list.
    EXPECT_TRUE(SdJournalCoredumps({dir.filePath("missing.journal").toStdString()},
                                   std::filesystem::path("/usr/bin/kettlewing"), uid_t(1000))
                    .coredumps(0)
                    .empty());
}
