#pragma once

#include "KettlewingKit/Feedback/FeedbackKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One bug report or feature request as the endpoint receives it. Encoded with the keys of every
// object sorted and absent optionals left out (never null), so the same report always gives the
// same bytes.
struct FeedbackPayload {
    struct App {
        QString name;
        QString version;
        QString build;
        // Empty when the build has none.
        QString bundleId;
        friend bool operator==(const App&, const App&) = default;
    };

    struct System {
        // "major.minor.patch".
        QString macos;
        QString model;
        QString arch;
        qint64 memoryGB = 0;
        QString locale;
        QString language;
        friend bool operator==(const System&, const System&) = default;
    };

    struct Crash {
        QString time;
        QString appVersion;
        QString exception;
        // At most 40 lines of the crashed thread's stack.
        QStringList frames;
        friend bool operator==(const Crash&, const Crash&) = default;
    };

    struct Diagnostics {
        QStringList toolsOn;
        QStringList permissions;
        QString options;
        std::optional<Crash> crash;
        friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
    };

    qint64 schema = 1;
    // A lower-case UUID; the outbox names the report's file after it.
    QString id;
    FeedbackKind type = FeedbackKind::bug;
    QString title;
    QString description;
    std::optional<QString> email;
    App app;
    std::optional<System> system;
    std::optional<Diagnostics> diagnostics;
    // "YYYY-MM-DDTHH:MM:SSZ".
    QString createdAt;
    // "settings", "menu", a tool's raw value or "new-tool"; none for the app as a whole.
    std::optional<QString> area;

    friend bool operator==(const FeedbackPayload&, const FeedbackPayload&) = default;

    QJsonObject toJson() const;
    // Compact: no whitespace between tokens, keys sorted, UTF-8 as it is. What is posted and stored.
    QByteArray encode() const;
    // The same document indented, for the preview.
    QByteArray encodeIndented() const;
    // Keys matched exactly, other keys ignored, optionals may be missing or null; a missing
    // required key or a value of the wrong type fails the whole report.
    static std::optional<FeedbackPayload> decode(const QByteArray& json);
};

namespace FeedbackTime {
// Seconds since 1970 in UTC as "YYYY-MM-DDTHH:MM:SSZ", whole seconds.
QString iso8601(qint64 secondsSince1970);
} // namespace FeedbackTime

// A fresh random UUID in lower case, 36 characters.
QString newReportId();
// Whether `id` is written as newReportId writes one.
bool isReportId(const QString& id);
