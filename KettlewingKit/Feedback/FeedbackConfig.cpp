/*
 * Turns raw settings and system facts into the values a report is sent with. The endpoint and the
 * key share one choice between preference and build value, and each then applies its own test to
 * the winner. An endpoint must pass as a URL and by its scheme and host as typed; connectionUrl
 * then changes only the host that is dialled. The Diagnostics functions reduce platform facts to
 * the system snapshot.
 */
#include "KettlewingKit/Feedback/FeedbackConfig.h"

#include <QSysInfo>
#include <cmath>

namespace {

std::optional<QString> candidate(const std::optional<QString>& preference, const QString& built)
{
    // An empty preference still hides the build's value: "" here makes endpoint and appKey give
    // none, even when the build names both.
    if (preference) return preference;
    if (built.isEmpty()) return std::nullopt;
    return built;
}
} // namespace

namespace FeedbackConfig {

// Spaces and tabs only: line breaks stay, so an endpoint with one is refused by the URL parser.
QString trimSpacesAndTabs(const QString& text)
{
    // Tab is a control character, not a space separator, so it needs its own test. The separator
    // category also takes in the no-break space.
    const auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    // Stopping at from keeps blank text in range: three spaces end with from and to both 3, and
    // the result is empty.
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

std::optional<QString> preferenceText(const QJsonValue& value)
{
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 9e15 a double holds whole numbers exactly and the cast is in range, so 8080.0
        // becomes "8080" with no exponent. Other numbers get 17 significant digits: 0.1 becomes
        // "0.10000000000000001".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return std::nullopt;
}

std::optional<QUrl> endpoint(const std::optional<QString>& preference, const QString& built)
{
    const auto text = candidate(preference, built);
    if (!text) return std::nullopt;
    const QString trimmed = trimSpacesAndTabs(*text);
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // QUrl lower-cases the scheme and host it shows; the rule compares them as written.
    const QString scheme = trimmed.section(QLatin1Char(':'), 0, 0);
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && url.userInfo().isEmpty()) {
        const QString rest = trimmed.mid(7);
        for (const char* host : {"localhost", "127.0.0.1"}) {
            const QLatin1String h(host);
            // The parsed host and the typed text must both agree, so "Localhost" fails on its
            // capital letter. The size test comes first so that rest[h.size()] is read only when a
            // character follows the host, as the ':' does in "localhost:8080".
            if (url.host() == h && rest.startsWith(h) &&
                (rest.size() == h.size() || QStringLiteral(":/?#").contains(rest[h.size()])))
                return url;
        }
    }
    return std::nullopt;
}

std::optional<QString> appKey(const std::optional<QString>& preference, const QString& built)
{
    const auto text = candidate(preference, built);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

QString version(const QString& built)
{
    return built.isEmpty() ? QStringLiteral("dev") : built;
}

QString build(const QString& built)
{
    return built.isEmpty() ? QStringLiteral("0") : built;
}

QUrl connectionUrl(const QUrl& endpoint)
{
    QUrl url = endpoint;
    if (url.host() == QLatin1String("localhost")) url.setHost(QStringLiteral("127.0.0.1"));
    return url;
}

QString userAgent(const QString& version, const QString& systemName)
{
    return QStringLiteral("Kettlewing/") + version + QStringLiteral(" (") +
           (systemName.isEmpty() ? QStringLiteral("Linux") : systemName) + QLatin1Char(')');
}

} // namespace FeedbackConfig

namespace Diagnostics {

QString versionTriple(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    QStringList out;
    // Exactly three parts come out: a fourth is dropped and a missing one is 0. Parsing to a
    // number also removes leading zeros, so "22.04" gives 22, 4 and 0.
    for (int i = 0; i < 3; ++i) {
        qint64 n = 0;
        if (i < parts.size()) {
            bool ok = false;
            n = parts[i].toLongLong(&ok);
            if (!ok || n < 0) n = 0;
        }
        out << QString::number(n);
    }
    return out.join(QLatin1Char('.'));
}

qint64 memoryGiB(qint64 bytes)
{
    // The divisor is 1024 cubed. 13421772800 bytes are 12.5 GiB, which llround takes to 13.
    return qint64(std::llround(double(bytes) / 1073741824.0));
}

FeedbackPayload::System system(const SystemFacts& facts)
{
    FeedbackPayload::System s;
    s.macos = versionTriple(facts.osVersion);
    s.model = facts.model;
    // The architecture the program was built for, which can differ from that of the running
    // machine.
    s.arch = QSysInfo::buildCpuArchitecture();
    s.memoryGB = memoryGiB(facts.memoryBytes);
    s.locale = facts.locale;
    // value(0) gives empty text for an empty list, where indexing would be out of range.
    s.language = facts.languages.value(0);
    return s;
}

} // namespace Diagnostics
