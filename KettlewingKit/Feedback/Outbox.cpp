/*
 * Finds, counts and reads the report files waiting in the outbox folder, and decides where a new
 * one may go. place only hands back a path or an error; it writes nothing itself. waiting and
 * count apply the same file test, so the limit counts just the files that would be listed for
 * sending.
 */
#include "KettlewingKit/Feedback/Outbox.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <algorithm>
#include <system_error>

namespace {
// Named as the writer names a report ("<id>.json") and a file of its own, not a link to another.
bool isReportFile(const std::filesystem::directory_entry& entry)
{
    const std::filesystem::path name = entry.path().filename();
    if (name.extension() != ".json" || !isReportId(QString::fromStdString(name.stem().native())))
        return false;
    std::error_code ec;
    // symlink_status looks at the entry itself without following it, so a link to a regular file
    // is still seen as a link and refused.
    return entry.symlink_status(ec).type() == std::filesystem::file_type::regular && !ec;
}

} // namespace

namespace Outbox {

std::filesystem::path defaultFolder()
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored like an unset one; it would make the folder depend on
    // the working directory.
    if (!data.isEmpty() && data.startsWith('/'))
        base = data.toStdString();
    else
        base = std::filesystem::path(qgetenv("HOME").toStdString()) / ".local" / "share";
    return base / "Kettlewing" / "outbox";
}

Place place(const std::filesystem::path& folder, const QString& id)
{
    // The id names a file: only our own UUID form may, so no report lands outside the folder.
    if (!isReportId(id)) return {{}, writeFailure(QStringLiteral("its id isn't valid"))};
    const auto file = folder / (id.toStdString() + ".json");
    std::error_code ec;
    // A file already there skips the limit, since replacing it adds nothing. For a new id, 199
    // waiting files still leave room and 200 don't. A folder that can't be listed counts as 0 and
    // so gives a path.
    if (!std::filesystem::exists(file, ec) && count(folder) >= capacity)
        return {{},
                QStringLiteral("Couldn't save the report: %1 reports are already waiting to send.")
                    .arg(capacity)};
    return {file, {}};
}

QString writeFailure(const QString& reason)
{
    return QStringLiteral("Couldn't save the report (") + reason + QStringLiteral(").");
}

std::vector<std::filesystem::path> waiting(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return {};
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    // The error_code form of increment doesn't throw. If the listing fails midway, the loop ends
    // and the files found so far are kept.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!isReportFile(*it)) continue;
        std::error_code timeError;
        const auto when = it->last_write_time(timeError);
        // A file whose time can't be read gets the smallest time and sorts first, so it stays in
        // the list.
        files.emplace_back(timeError ? std::filesystem::file_time_type::min() : when, it->path());
    }
    // Pairs compare by time first and by path on a tie, which keeps the order stable between
    // calls.
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> out;
    out.reserve(files.size());
    for (auto& f : files)
        out.push_back(std::move(f.second));
    return out;
}

int count(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        n += isReportFile(*it) ? 1 : 0;
    }
    return n;
}

std::optional<QByteArray> read(const std::filesystem::path& file)
{
    const StoredFile::Read stored = StoredFile::read(file, fileLimit);
    // Every failed read gives the same none, so a caller can't tell an oversized file from an
    // unreadable one.
    if (!stored.ok()) return std::nullopt;
    return QByteArray::fromStdString(stored.bytes);
}

} // namespace Outbox
