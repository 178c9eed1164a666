#pragma once

#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>

class QDebug;
class QJsonValue;

// A snapshot of what the decision step looks at. Dates are seconds since 1970-01-01 UTC.
struct AwakeWorld {
    double now = 0;
    // Ids of the applications running now; applications without one are left out.
    QSet<QString> runningBundleIDs;
    // When the watched path was last seen to change; absent means the path is gone.
    std::optional<double> lastChange;
};

// Whether a plan still holds: keep awake, or end with a reason.
class AwakeDecision {
public:
    static AwakeDecision keepAwake() { return AwakeDecision({}); }
    static AwakeDecision end(const QString& reason) { return AwakeDecision(reason); }

    bool isKeepAwake() const { return !m_reason.has_value(); }
    bool isEnd() const { return m_reason.has_value(); }
    // The reason of an `end`; empty for `keepAwake`.
    QString reason() const { return m_reason.value_or(QString()); }

    friend bool operator==(const AwakeDecision&, const AwakeDecision&) = default;

private:
    explicit AwakeDecision(std::optional<QString> reason) : m_reason(std::move(reason)) {}
    std::optional<QString> m_reason;
};

// How long the computer stays awake: until a moment, while an application runs, while a file
// or folder keeps changing, or until the user turns it off. A plain value; dates are seconds
// since 1970-01-01 UTC at the interface and kept as the stored number (seconds since
// 2001-01-01) inside, so a plan read from JSON writes back the very same number.
class AwakePlan {
public:
    enum class Kind { Indefinitely, Until, WhileApp, WhileChanging };

    AwakePlan() = default; // indefinitely
    static AwakePlan indefinitely() { return AwakePlan(); }
    static AwakePlan until(double end);
    static AwakePlan whileApp(const QString& bundleID, const QString& name);
    static AwakePlan whileChanging(const QString& path, double quietSeconds);
    // The plan `until` start plus `seconds`.
    static AwakePlan duration(double seconds, double from);

    Kind kind() const { return m_kind; }
    // `until`: the end moment.
    double end() const;
    // `whileApp`: the application's id and display name (the name is used only in texts).
    QString bundleID() const { return m_bundleID; }
    QString name() const { return m_name; }
    // `whileChanging`: the absolute path watched and its quiet time.
    QString path() const { return m_path; }
    double quietSeconds() const { return m_quietSeconds; }

    // The one-line status text at `now`, with times in the given locale and time zone.
    QString describe(double now, const QLocale& locale = QLocale(),
                     const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // A short duration text: "45 s", "2 min", "1 h 05 min".
    static QString remaining(double seconds);

    AwakeDecision decide(const AwakeWorld& world) const;

    // The stored form: {"until":{"_0":<seconds since 2001>}}, {"whileApp":{"bundleID","name"}},
    // {"whileChanging":{"path","quietSeconds"}}, {"indefinitely":{}}.
    QJsonObject toJson() const;
    // Reads the stored form; on failure yields nothing and, when asked, says why.
    static std::optional<AwakePlan> fromJson(const QJsonValue& json, QString* error = nullptr);

    // The final name of a path, the file's or folder's own; a trailing slash is not a component.
    static QString lastPathComponent(const QString& path);

    friend bool operator==(const AwakePlan& a, const AwakePlan& b);

private:
    Kind m_kind = Kind::Indefinitely;
    double m_endSinceReference = 0;
    QString m_bundleID;
    QString m_name;
    QString m_path;
    double m_quietSeconds = 0;
};

QDebug operator<<(QDebug debug, const AwakePlan& plan);
QDebug operator<<(QDebug debug, const AwakeDecision& decision);
