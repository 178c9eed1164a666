#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <variant>

class QDebug;

// A colour as text: "#" and six or eight upper-case hexadecimal digits, alpha last. Colours the
// app makes are always in that form; a colour read from a file keeps its text exactly as stored.
struct StageColor {
    QString hex;

    StageColor() : hex(QString::fromLatin1(fallback)) {}
    // The canonical form of `text`, or the first pen colour when it has none.
    explicit StageColor(const QString& text);
    // Takes `hex` as given, unchecked (what the JSON reader does).
    static StageColor raw(const QString& hex);

    static constexpr const char* fallback = "#E5484D";

    // Spaces and tabs trimmed, upper-cased, one leading "#" optional, then exactly six or eight
    // hexadecimal digits; nothing otherwise.
    static std::optional<QString> normalized(const QString& text);

    struct RGBA {
        double red = 0, green = 0, blue = 0, alpha = 1;
        friend bool operator==(const RGBA&, const RGBA&) = default;
    };
    // Components from 0 to 1; a pair that is missing or not hexadecimal reads as 0.
    RGBA rgba() const;

    struct Pen;
    // The eight pen colours in keyboard order: r o y g b p k w.
    static const std::array<Pen, 8>& pens();

    QJsonObject toJson() const;
    static std::optional<StageColor> fromJson(const QJsonValue& json);

    friend bool operator==(const StageColor&, const StageColor&) = default;
};

struct StageColor::Pen {
    QChar key;
    QString name;
    StageColor color;
};

// Who made a mark: the presenter or a numbered browser guest.
struct StageAuthor {
    std::optional<qint64> guest; // none: the host

    static StageAuthor host() { return {}; }
    static StageAuthor guestNumber(qint64 n) { return {n}; }
    bool isHost() const { return !guest.has_value(); }

    // {"host":{}} or {"guest":{"_0":n}}
    QJsonObject toJson() const;
    static std::optional<StageAuthor> fromJson(const QJsonValue& json);

    friend bool operator==(const StageAuthor&, const StageAuthor&) = default;
};

// What a mark's points are relative to: the screen (global top-left points) or the top-left
// corner of one window's frame.
struct StageAnchor {
    std::optional<quint32> window; // none: the screen

    static StageAnchor screen() { return {}; }
    static StageAnchor windowID(quint32 id) { return {id}; }
    bool isScreen() const { return !window.has_value(); }

    // {"screen":{}} or {"window":{"id":n}}
    QJsonObject toJson() const;
    static std::optional<StageAnchor> fromJson(const QJsonValue& json);

    friend bool operator==(const StageAnchor&, const StageAnchor&) = default;
};

struct InkStroke {
    enum class Kind { pen, highlighter, line, arrow, box };
    static constexpr std::array<Kind, 5> allKinds{Kind::pen, Kind::highlighter, Kind::line, Kind::arrow,
                                                  Kind::box};
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(QStringView raw);

    Kind kind = Kind::pen;
    StageColor color;
    double width = 4;
    // Every sampled point for pen and highlighter; start and end for line, arrow and box.
    QList<QPointF> points;

    // A highlighter strokes max(16, 4 × width) at 0.35 of its alpha; the rest as chosen.
    double drawnWidth() const;
    double drawnAlpha() const;

    QJsonObject toJson() const;
    static std::optional<InkStroke> fromJson(const QJsonValue& json);

    friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

struct StampMark {
    QString stampID;
    QPointF center;
    double size = 64; // the side of the square the stamp fills
    double angle = 0; // degrees, clockwise on screen
    StageColor color;

    QJsonObject toJson() const;
    static std::optional<StampMark> fromJson(const QJsonValue& json);

    friend bool operator==(const StampMark&, const StampMark&) = default;
};

// One finished thing on the Stage. The one mark format of the app: the board, the guests and
// the lesson tape's track files all use it.
struct StageMark {
    using Content = std::variant<InkStroke, StampMark>;

    QUuid id;
    StageAuthor author;
    StageAnchor anchor;
    Content content;

    // A new id, the host as author, the screen as anchor.
    static StageMark make(Content content);

    bool isInk() const { return std::holds_alternative<InkStroke>(content); }
    bool isStamp() const { return std::holds_alternative<StampMark>(content); }
    const InkStroke* ink() const { return std::get_if<InkStroke>(&content); }
    const StampMark* stamp() const { return std::get_if<StampMark>(&content); }

    // The stamp's centre, or the stroke's points.
    QList<QPointF> points() const;
    // A copy with every point moved by `delta`; id, author and anchor stay.
    StageMark offset(QPointF delta) const;
    // The area the mark covers: a stamp's square (rotation ignored), or the points' box grown by
    // half the drawn width plus 4. None (covers nothing) for ink without points.
    std::optional<QRectF> bounds() const;

    // Upper-case hyphenated UUID; read in either case, exactly 36 characters.
    static QString idText(const QUuid& id);
    static std::optional<QUuid> idFromText(const QString& text);

    // {"id":..., "author":..., "anchor":..., "content":{"ink"|"stamp":{"_0":...}}}
    QJsonObject toJson() const;
    static std::optional<StageMark> fromJson(const QJsonValue& json);

    friend bool operator==(const StageMark&, const StageMark&) = default;
};

// Half-open containment: left and top edges inside, right and bottom edges outside.
bool stageRectContains(const QRectF& rect, QPointF point);

QDebug operator<<(QDebug debug, const StageColor& color);
QDebug operator<<(QDebug debug, const StageMark& mark);
