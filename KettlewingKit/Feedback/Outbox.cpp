#include "KettlewingKit/Feedback/Outbox.h"

#include "KettlewingKit/Core/AtomicFile.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace {
bool isReportFile(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    return entry.path().extension() == ".json" && !entry.is_directory(ec);
}

// mkdir with 0700 for each missing folder down to `folder`; folders that exist stay as they are.
QString makeFolders(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}
} // namespace

namespace Outbox {

std::filesystem::path defaultFolder()
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (!data.isEmpty() && data.startsWith('/'))
        base = data.toStdString();
    else
        base = std::filesystem::path(qgetenv("HOME").toStdString()) / ".local" / "share";
    return base / "Kettlewing" / "outbox";
}

QString queue(const std::filesystem::path& folder, const QString& id, const QByteArray& bytes)
{
    // The id names a file: only our own UUID form may, so no report writes outside the folder.
    if (!isReportId(id)) return QStringLiteral("Couldn't save the report (its id isn't valid).");
    const auto file = folder / (id.toStdString() + ".json");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && count(folder) >= capacity)
        return QStringLiteral("Couldn't save the report: %1 reports are already waiting to send.")
            .arg(capacity);
    if (const QString error = makeFolders(folder); !error.isEmpty())
        return QStringLiteral("Couldn't save the report (") + error + QStringLiteral(").");
    const std::string error =
        AtomicFile::write(file, std::string_view(bytes.constData(), size_t(bytes.size())), 0600);
    if (!error.empty())
        return QStringLiteral("Couldn't save the report (") + QString::fromLocal8Bit(error.c_str()) +
               QStringLiteral(").");
    return {};
}

std::vector<std::filesystem::path> waiting(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return {};
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!isReportFile(*it)) continue;
        std::error_code timeError;
        const auto when = it->last_write_time(timeError);
        files.emplace_back(timeError ? std::filesystem::file_time_type::min() : when, it->path());
    }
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
    QFile f(QFile::decodeName(QByteArray(file.c_str())));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.read(qint64(fileLimit) + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > qsizetype(fileLimit)) return std::nullopt;
    return bytes;
}

bool remove(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::remove(file, ec) && !ec;
}

} // namespace Outbox
