#pragma once

#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Where reports go and what the app says about itself. The endpoint and the key are deployment
// settings: the preference wins when it exists (even blank), else the value the build was made
// with; nothing is built in. The callers read the sources afresh each time.
namespace FeedbackConfig {

inline constexpr const char* endpointKey = "FeedbackURL";
inline constexpr const char* appKeyKey = "FeedbackKey";

// Without the spaces and tabs at either end; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// A preference as text: text as it is, a number as its text form, anything else none.
std::optional<QString> preferenceText(const QJsonValue& value);

// https anywhere, or plain http to "localhost" or "127.0.0.1" (any port and path); anything
// else, and blank text, gives none. `built` empty counts as not set.
std::optional<QUrl> endpoint(const std::optional<QString>& preference, const QString& built);
// Untrimmed; empty gives none.
std::optional<QString> appKey(const std::optional<QString>& preference, const QString& built);
// The build's values; "dev" and "0" when the build names none.
QString version(const QString& built);
QString build(const QString& built);

// The address to connect to: "localhost" becomes 127.0.0.1, so the hosts file never decides
// where a report goes. Any other endpoint is returned as it is.
QUrl connectionUrl(const QUrl& endpoint);
// "Kettlewing/<version> (<system name>)"; the system's pretty name, "Linux" when unknown.
QString userAgent(const QString& version, const QString& systemName);

} // namespace FeedbackConfig

// What the system snapshot is made of, as the platform reads it.
struct SystemFacts {
    // os-release's VERSION_ID ("12", "22.04"); empty when unknown.
    QString osVersion;
    // The hardware's product name; empty when unreadable.
    QString model;
    qint64 memoryBytes = 0;
    // "en_US"
    QString locale;
    // The preferred languages, first first ("en-US").
    QStringList languages;
    // os-release's PRETTY_NAME ("Debian GNU/Linux 12 (bookworm)"); empty when unknown.
    QString prettyName;
};

namespace Diagnostics {
// "12" → "12.0.0", "22.04" → "22.4.0"; parts that aren't numbers count as 0.
QString versionTriple(const QString& version);
// Whole GiB, halves away from zero: 12.5 GiB → 13.
qint64 memoryGiB(qint64 bytes);
// The snapshot a report carries when the user includes system details.
FeedbackPayload::System system(const SystemFacts& facts);
} // namespace Diagnostics
