#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

// One lesson tape: what "tape.json" in its folder holds and the panel lists.
struct TapeInfo {
    struct Version {
        int number = 1; // 1 for the recording, then growing
        QDateTime made;
        QString note; // "Recorded", or "Stepped in at <clock>"

        friend bool operator==(const Version&, const Version&) = default;
    };

    QUuid id; // also the name of the tape's folder
    QString name;
    QDateTime made;      // when the recording began
    double duration = 0; // seconds of the movie
    // The recorded display in global top-left points: every point of the track lies in it.
    QRectF displayFrame;
    QList<Version> versions;
    int current = 1; // the version that plays and exports

    TapeInfo() = default;
    // One version: 1, made at `made`, "Recorded", current.
    TapeInfo(const QUuid& id, const QString& name, const QDateTime& made, double duration,
             const QRectF& displayFrame);

    // Appends a version numbered one above the largest (1 with none), makes it current and
    // answers its number.
    int addVersion(const QString& note, const QDateTime& made);
    const Version* version(int number) const;

    // A point of a picture of the movie of `size` to screen points, and back. A picture or
    // display without area leaves the point as it is.
    QPointF fromVideo(QPointF point, QSizeF size) const;
    QPointF toVideo(QPointF point, QSizeF size) const;

    // "m:ss" below an hour, "h:mm:ss" from one on; whole seconds rounded down, at least 0.
    static QString clock(double seconds);
    static inline const QString movieFile = QStringLiteral("movie.mov");
    static inline const QString infoFile = QStringLiteral("tape.json");
    // The description of a recording that has not finished yet, written by the recorder at
    // its start in the tape.json form and removed once "tape.json" is written. A folder with
    // this file and no "tape.json" was left by a recording that never stopped.
    static inline const QString unfinishedFile = QStringLiteral("unfinished.json");
    // "track-<n>.json"
    static QString trackFile(int version);
    // The folder's name: the id as upper-case 8-4-4-4-12 text.
    static QString folderName(const QUuid& id);
    static constexpr std::array<double, 6> speeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
    // "0.5×", "1×", "2.0×" as the speed menu shows them.
    static QString speedName(double speed);

    // Every key required, unknown keys ignored; dates as "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole
    // seconds; a written date drops its milliseconds).
    QJsonObject toJson() const;
    static std::optional<TapeInfo> fromJson(const QJsonValue& json);
    // "tape.json": compact, keys sorted.
    QByteArray encoded() const;
    static std::optional<TapeInfo> decoded(const QByteArray& bytes);

    friend bool operator==(const TapeInfo&, const TapeInfo&) = default;
};

// Dates in the tape files.
namespace TapeDate {
// "2026-12-16T21:03:18Z": UTC, milliseconds dropped.
QString text(const QDateTime& date);
// That form, or with "+hh:mm"/"-hh:mm" in place of "Z"; nothing else (no fractions).
std::optional<QDateTime> fromText(const QString& text);
} // namespace TapeDate
