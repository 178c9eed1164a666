/*
 * Reads the core dumps that systemd-coredump logged for one executable and one user, newest first.
 * Each call opens the journal, narrows it with matches, walks back from the end and closes it
 * again, so no journal handle is kept between calls. A journal that can't be opened or searched
 * gives an empty list, the same as having no crashes.
 */
#include "Platform/Linux/SdJournalCoredumps.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {
// systemd-coredump's message id for "dumped core".
constexpr const char* coredumpMessage = "MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1";
// A stack text is a few KiB; this is far above it and still bounded.
constexpr size_t fieldLimit = 256 * 1024;

// The journal hands out "NAME=value" in memory that is good only until the next read, so the value
// is copied. For COREDUMP_PID the prefix is 12 + 1 characters, and "COREDUMP_PID=1234" gives
// "1234".
std::optional<QByteArray> field(sd_journal* journal, const char* name)
{
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
    const size_t prefix = std::strlen(name) + 1;
    if (length < prefix) return std::nullopt;
    return QByteArray(static_cast<const char*>(data) + prefix, qsizetype(length - prefix));
}

std::filesystem::path ownExecutable()
{
    // With the error code, a failed read gives an empty path and not an exception; coredumps then
    // returns nothing.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}
} // namespace

SdJournalCoredumps::SdJournalCoredumps(std::vector<std::filesystem::path> files,
                                       std::optional<std::filesystem::path> executable,
                                       std::optional<uid_t> uid)
    : m_files(std::move(files)), m_executable(std::move(executable)), m_uid(uid)
{
}

std::vector<CoredumpEntry> SdJournalCoredumps::coredumps(double since, int limit) const
{
    sd_journal* journal = nullptr;
    int opened;
    if (m_files.empty()) {
        opened = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
    } else {
        std::vector<const char*> paths;
        for (const auto& f : m_files)
            paths.push_back(f.c_str());
        // sd_journal_open_files takes no count and reads up to a null pointer. The other pointers
        // borrow from m_files, which outlives the call.
        paths.push_back(nullptr);
        opened = sd_journal_open_files(&journal, paths.data(), 0);
    }
    if (opened < 0 || !journal) return {};
    std::unique_ptr<sd_journal, decltype(&sd_journal_close)> closer(journal, &sd_journal_close);

    const std::filesystem::path executable = m_executable.value_or(ownExecutable());
    if (executable.empty()) return {};
    const QByteArray exeMatch = "COREDUMP_EXE=" + QByteArray(executable.c_str());
    const QByteArray uidMatch = "COREDUMP_UID=" + QByteArray::number(qulonglong(m_uid.value_or(::getuid())));
    // Matches on different fields must all hold for an entry to be seen. A length of 0 tells the
    // journal to measure the string itself.
    if (sd_journal_add_match(journal, coredumpMessage, 0) < 0 ||
        sd_journal_add_match(journal, uidMatch.constData(), 0) < 0 ||
        sd_journal_add_match(journal, exeMatch.constData(), 0) < 0)
        return {};
    // Set before the first read, since larger fields may come back cut to this size.
    sd_journal_set_data_threshold(journal, fieldLimit);

    // Newest first, back to `since`.
    std::vector<CoredumpEntry> out;
    // Seeking places the cursor behind the last entry; the first step back lands on it. A limit of
    // zero or less reads no entry.
    if (sd_journal_seek_tail(journal) < 0) return {};
    while (int(out.size()) < limit && sd_journal_previous(journal) > 0) {
        uint64_t usec = 0;
        if (sd_journal_get_realtime_usec(journal, &usec) < 0) continue;
        CoredumpEntry e;
        e.time = double(usec) / 1e6;
        // The entry is logged after the crash, so the dump's own stamp replaces the journal's time
        // when it reads as a number. Both are in microseconds: 1700000000500000 becomes
        // 1700000000.5 seconds.
        if (const auto stamp = field(journal, "COREDUMP_TIMESTAMP")) {
            bool ok = false;
            const qulonglong t = stamp->toULongLong(&ok);
            if (ok) e.time = double(t) / 1e6;
        }
        // Ends the walk instead of skipping, as what follows lies further back. A crash exactly at
        // `since` is still listed.
        if (e.time < since) break;
        // A number that is absent or unreadable becomes 0, so an incomplete entry is still listed.
        e.pid = field(journal, "COREDUMP_PID").value_or("0").toLongLong();
        e.signalNumber = field(journal, "COREDUMP_SIGNAL").value_or("0").toInt();
        e.signalName = QString::fromUtf8(field(journal, "COREDUMP_SIGNAL_NAME").value_or(QByteArray()));
        e.stackText = QString::fromUtf8(field(journal, "MESSAGE").value_or(QByteArray()));
        out.push_back(std::move(e));
    }
    return out;
}
