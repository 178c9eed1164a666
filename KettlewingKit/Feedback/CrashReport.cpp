/*
 * Finds the newest recent crash and condenses it into the short form that feedback carries.
 * latestCrash lists the app's report files, drops core dumps whose pid a report already covers,
 * and compares the newest of each kind by time. The winner goes through condenseCrash, which reads
 * a line of JSON metadata followed by a JSON body, or through condenseCoredump, which reads a
 * printed stack. Damaged input gives no crash, or one with fewer details, so missing fields must
 * stay acceptable throughout.
 */
#include "KettlewingKit/Feedback/CrashReport.h"

#include "KettlewingKit/Core/StoredFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <system_error>
#include <vector>

namespace {
std::optional<QJsonObject> parseObject(QByteArrayView json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QString> crashText(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

// JSON numbers are read as doubles, so 12.5 is refused. The limit of 9e15 lies just below 2^53, up
// to which a double holds whole numbers exactly, and it keeps the cast in range.
std::optional<qint64> crashInteger(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9e15) return std::nullopt;
    return qint64(d);
}

// A missing or wrongly typed value becomes an empty object, so later lookups in it simply find
// nothing.
QJsonObject objectOrEmpty(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toObject();
}

// An array whose every element is an object.
std::optional<QJsonArray> objects(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    for (const auto& e : a) {
        // One bad element rejects the whole array. Skipping it would shift the later ones, and
        // threads and images are referred to by position.
        if (!e.isObject()) return std::nullopt;
    }
    return a;
}

// "/a/b/File.cpp" gives "File.cpp". A path with nothing but slashes has no parts and comes back
// whole.
QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QString exceptionLine(const QJsonObject& body)
{
    const QJsonObject exception = objectOrEmpty(body, "exception");
    const QJsonObject termination = objectOrEmpty(body, "termination");
    QStringList parts;
    for (const auto& part : {crashText(exception, "type"), crashText(exception, "signal"),
                             crashText(termination, "indicator")}) {
        if (part) parts << *part;
    }
    QString line = parts.join(QStringLiteral(" \u00B7 "));
    if (const auto message = crashText(exception, "message")) line += QStringLiteral(" \u2014 ") + *message;
    return line;
}

QStringList frameLines(const QJsonObject& body)
{
    const auto threads = objects(body, "threads");
    const auto images = objects(body, "usedImages");
    if (!threads || !images) return {};
    // A report that doesn't name the faulting thread is read as thread 0.
    const qint64 index = crashInteger(body, "faultingThread").value_or(0);
    if (index < 0 || index >= threads->size()) return {};
    const auto frames = objects(threads->at(index).toObject(), "frames");
    if (!frames) return {};
    QStringList lines;
    for (qsizetype i = 0; i < frames->size() && i < Diagnostics::crashFramesKept; ++i) {
        const QJsonObject frame = frames->at(i).toObject();
        QString name = QStringLiteral("?");
        // The index comes from the file, so it is checked against the image list before use; a
        // frame that fails keeps its line, with "?" as the image name.
        if (const auto image = crashInteger(frame, "imageIndex");
            image && *image >= 0 && *image < images->size()) {
            if (const auto n = crashText(images->at(*image).toObject(), "name")) name = *n;
        }
        QString line = name + QStringLiteral("  ") + crashText(frame, "symbol").value_or(QString());
        const auto file = crashText(frame, "sourceFile");
        const auto number = crashInteger(frame, "sourceLine");
        // The place is added only when file and line number are both known, as in "
        // (File.cpp:12)", and without the folders of the path.
        if (file && number)
            line += QStringLiteral("  (") + lastComponent(*file) + QLatin1Char(':') +
                    QString::number(*number) + QLatin1Char(')');
        lines << line;
    }
    return lines;
}

std::optional<QByteArray> readReport(const std::filesystem::path& path)
{
    const StoredFile::Read read = StoredFile::read(path, Diagnostics::crashFileLimit);
    if (!read.ok()) return std::nullopt;
    return QByteArray::fromStdString(read.bytes);
}

// The pid in a report's metadata line.
std::optional<qint64> reportPid(const std::filesystem::path& path)
{
    const auto bytes = readReport(path);
    if (!bytes) return std::nullopt;
    const qsizetype newline = bytes->indexOf('\n');
    const qsizetype line = newline < 0 ? bytes->size() : newline + 1;
    // Only the metadata is parsed, at most 64 KiB of it. A longer line is cut, fails to parse, and
    // the report counts as having no pid.
    const auto metadata = parseObject(bytes->left(std::min<qsizetype>(line, 64 * 1024)));
    return metadata ? crashInteger(*metadata, "pid") : std::nullopt;
}

QString signalName(int number)
{
    // These are Linux numbers; 7 is SIGBUS there but not on every Unix. Others keep their number:
    // 5 gives "signal 5".
    switch (number) {
    case 4:
        return QStringLiteral("SIGILL");
    case 6:
        return QStringLiteral("SIGABRT");
    case 7:
        return QStringLiteral("SIGBUS");
    case 8:
        return QStringLiteral("SIGFPE");
    case 11:
        return QStringLiteral("SIGSEGV");
    }
    return QStringLiteral("signal ") + QString::number(number);
}

std::optional<double> modificationTime(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The file clock may count from another epoch. Converting to system time gives seconds since
    // 1970, which can be compared with `now` and with core dump times.
    const auto sys = std::chrono::file_clock::to_sys(when);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}
} // namespace

namespace Diagnostics {

std::filesystem::path crashFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is ignored, as the XDG rules ask, and the default below HOME is
    // used.
    if (!state.isEmpty() && state.startsWith('/'))
        base = state.toStdString();
    else
        base = std::filesystem::path(qgetenv("HOME").toStdString()) / ".local" / "state";
    return base / "Kettlewing" / "DiagnosticReports";
}

bool isCrashReportName(const std::string& name)
{
    static const std::string prefix = "Kettlewing-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    // Only the last extension counts, so "Kettlewing-1.ips.tmp" is not a report.
    return std::filesystem::path(name).extension() == ".ips";
}

std::optional<FeedbackPayload::Crash> condenseCrash(const QByteArray& bytes, double modified)
{
    // Stateless makes a character cut off at the end of the data an error, where the decoder would
    // otherwise wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text itself isn't needed, but hasError has nothing to tell until the bytes have been
    // decoded.
    [[maybe_unused]] const QString all = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0) return std::nullopt;
    const auto metadata = parseObject(QByteArrayView(bytes).first(newline));
    if (!metadata) return std::nullopt;
    // The body is everything after the first newline and may itself span many lines.
    const auto body = parseObject(QByteArrayView(bytes).sliced(newline + 1));
    if (!body) return std::nullopt;

    FeedbackPayload::Crash crash;
    crash.time = FeedbackTime::iso8601(qint64(std::floor(modified)));
    crash.appVersion = crashText(*metadata, "app_version").value_or(QStringLiteral("?"));
    crash.exception = exceptionLine(*body);
    crash.frames = frameLines(*body);
    return crash;
}

std::optional<FeedbackPayload::Crash> latestCrash(const std::filesystem::path& folder, double now)
{
    return latestCrash(folder, now, {});
}

std::optional<FeedbackPayload::Crash> latestCrash(const std::filesystem::path& folder, double now,
                                                  const std::vector<CoredumpEntry>& coredumps)
{
    // Our own reports; a folder that can't be listed just has none.
    std::vector<std::pair<std::filesystem::path, double>> reports;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // An error part-way through ends the loop, and the reports found so far are still used.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (!isCrashReportName(path.filename().string())) continue;
        const auto modified = modificationTime(path);
        // A report exactly crashAgeLimit old is already too old. A modification time in the future
        // gives a negative age and counts as recent.
        if (modified && now - *modified < crashAgeLimit) reports.emplace_back(path, *modified);
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // Points into the caller's vector, so it is valid only during this call.
    const CoredumpEntry* newestDump = nullptr;
    if (!coredumps.empty()) {
        // One crash can leave both a report and a core dump. The pids found in the reports mark
        // such dumps as known, and the report is kept. This opens each recent report, so it is
        // done only when there are dumps to compare.
        std::set<qint64> ours;
        for (const auto& [path, modified] : reports) {
            if (const auto pid = reportPid(path)) ours.insert(*pid);
        }
        for (const auto& dump : coredumps) {
            if (now - dump.time >= crashAgeLimit || ours.count(dump.pid)) continue;
            if (!newestDump || dump.time > newestDump->time) newestDump = &dump;
        }
    }
    // With equal times the report wins. front() is the newest report because of the sort above,
    // and it is touched only when the list isn't empty.
    if (newestDump && (reports.empty() || newestDump->time > reports.front().second))
        return condenseCoredump(*newestDump);
    if (reports.empty()) return std::nullopt;

    const auto& [path, modified] = reports.front();
    const auto bytes = readReport(path);
    if (!bytes) return std::nullopt;
    return condenseCrash(*bytes, modified);
}

QStringList coredumpFrames(const QString& stackText)
{
    // "#0  0x00007f12 raise (libc.so.6 + 0x3ebc0)" gives the symbol "raise", the image "libc.so.6"
    // and the offset "0x3ebc0".
    static const QRegularExpression frame(
        QStringLiteral(R"(^\s*#\d+\s+0x[0-9a-fA-F]+\s+(.*?)\s+\((.*) \+ (0x[0-9a-fA-F]+)\)\s*$)"));
    QStringList frames;
    bool inThread = false;
    for (const QString& line : stackText.split(QLatin1Char('\n'))) {
        if (!inThread) {
            inThread = line.trimmed().startsWith(QLatin1String("Stack trace of thread"));
            continue;
        }
        // Only the first thread's stack is taken; a blank line or the next thread's heading ends
        // it. Other lines that aren't frames are skipped without ending it.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1String("Stack trace of thread")))
            break;
        const auto m = frame.match(line);
        if (!m.hasMatch()) continue;
        const QString symbol = m.captured(1);
        const QString image = m.captured(2);
        // Without a symbol the offset stands in, as in "libc.so.6  0x3ebc0", so the frame still
        // points to a place in its image.
        frames << (image == QLatin1String("n/a") ? QStringLiteral("?") : image) + QStringLiteral("  ") +
                      (symbol == QLatin1String("n/a") ? m.captured(3) : symbol);
        if (frames.size() == crashFramesKept) break;
    }
    return frames;
}

FeedbackPayload::Crash condenseCoredump(const CoredumpEntry& entry)
{
    FeedbackPayload::Crash crash;
    crash.time = FeedbackTime::iso8601(qint64(std::floor(entry.time)));
    crash.appVersion = QStringLiteral("?");
    // The entry's own signal name is preferred; the number is translated only when that name is
    // empty.
    crash.exception = !entry.signalName.isEmpty() ? entry.signalName : signalName(entry.signalNumber);
    crash.frames = coredumpFrames(entry.stackText);
    return crash;
}

} // namespace Diagnostics
