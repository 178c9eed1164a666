#include "KettlewingKit/Feedback/CrashReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

namespace {
std::optional<QJsonObject> parseObject(QByteArrayView text)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QString> text(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9e15) return std::nullopt;
    return qint64(d);
}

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
        if (!e.isObject()) return std::nullopt;
    }
    return a;
}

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
    for (const auto& part :
         {text(exception, "type"), text(exception, "signal"), text(termination, "indicator")}) {
        if (part) parts << *part;
    }
    QString line = parts.join(QStringLiteral(" \u00B7 "));
    if (const auto message = text(exception, "message")) line += QStringLiteral(" \u2014 ") + *message;
    return line;
}

QStringList frameLines(const QJsonObject& body)
{
    const auto threads = objects(body, "threads");
    const auto images = objects(body, "usedImages");
    if (!threads || !images) return {};
    const qint64 index = integer(body, "faultingThread").value_or(0);
    if (index < 0 || index >= threads->size()) return {};
    const auto frames = objects(threads->at(index).toObject(), "frames");
    if (!frames) return {};
    QStringList lines;
    for (qsizetype i = 0; i < frames->size() && i < Diagnostics::crashFramesKept; ++i) {
        const QJsonObject frame = frames->at(i).toObject();
        QString name = QStringLiteral("?");
        if (const auto image = integer(frame, "imageIndex");
            image && *image >= 0 && *image < images->size()) {
            if (const auto n = text(images->at(*image).toObject(), "name")) name = *n;
        }
        QString line = name + QStringLiteral("  ") + text(frame, "symbol").value_or(QString());
        const auto file = text(frame, "sourceFile");
        const auto number = integer(frame, "sourceLine");
        if (file && number)
            line += QStringLiteral("  (") + lastComponent(*file) + QLatin1Char(':') +
                    QString::number(*number) + QLatin1Char(')');
        lines << line;
    }
    return lines;
}

std::optional<double> modificationTime(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto sys = std::chrono::file_clock::to_sys(when);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}
} // namespace

namespace Diagnostics {

std::filesystem::path crashFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    std::filesystem::path base;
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
    return std::filesystem::path(name).extension() == ".ips";
}

std::optional<FeedbackPayload::Crash> condenseCrash(const QByteArray& bytes, double modified)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString all = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0) return std::nullopt;
    const auto metadata = parseObject(QByteArrayView(bytes).first(newline));
    if (!metadata) return std::nullopt;
    const auto body = parseObject(QByteArrayView(bytes).sliced(newline + 1));
    if (!body) return std::nullopt;

    FeedbackPayload::Crash crash;
    crash.time = FeedbackTime::iso8601(qint64(std::floor(modified)));
    crash.appVersion = text(*metadata, "app_version").value_or(QStringLiteral("?"));
    crash.exception = exceptionLine(*body);
    crash.frames = frameLines(*body);
    return crash;
}

std::optional<FeedbackPayload::Crash> latestCrash(const std::filesystem::path& folder, double now)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::pair<std::filesystem::path, double>> reports;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto& path = it->path();
        if (!isCrashReportName(path.filename().string())) continue;
        const auto modified = modificationTime(path);
        if (modified && now - *modified < crashAgeLimit) reports.emplace_back(path, *modified);
    }
    if (reports.empty()) return std::nullopt;
    std::stable_sort(reports.begin(), reports.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    const auto& [path, modified] = reports.front();
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    if (sizeError || size > crashFileLimit) return std::nullopt;
    QFile file(QFile::decodeName(QByteArray(path.c_str())));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(qint64(crashFileLimit) + 1);
    if (qsizetype(bytes.size()) > qsizetype(crashFileLimit)) return std::nullopt;
    return condenseCrash(bytes, modified);
}

} // namespace Diagnostics
