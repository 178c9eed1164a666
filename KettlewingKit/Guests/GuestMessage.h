#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"
#include "KettlewingKit/Stage/StageMark.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <variant>

// What a guest's browser sends. Board points are fractions of the Stage display, x and y from 0
// to 1, y downwards.
struct GuestMessage {
    struct Hello {
        QString name; // already cleaned (GuestRules::cleanName)
        QString token;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Stroke {
        InkStroke::Kind kind = InkStroke::Kind::pen; // pen, highlighter or arrow
        QList<QPointF> points;                       // 1 to maxPoints, each within 0...1
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };
    struct Stamp {
        QString id; // a plain stamp id; whether it is allowed is the room's question
        QPointF at;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Pointer {
        std::optional<QPointF> at; // none: lifted
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    struct Undo {
        friend bool operator==(const Undo&, const Undo&) = default;
    };
    using Value = std::variant<Hello, Stroke, Stamp, Pointer, Undo>;

    Value value;

    static constexpr qsizetype maxBytes = 65536;
    static constexpr qsizetype maxPoints = 2000;

    // None for anything that is not one well-formed guest message; never throws.
    static std::optional<GuestMessage> parse(const QByteArray& data);
    // The message as the page would send it (a hello carries its cleaned name).
    QByteArray json() const;

    friend bool operator==(const GuestMessage&, const GuestMessage&) = default;
};

// What the host sends to a guest (and turnedAway to a refused phone).
struct HostMessage {
    struct Approved {
        StageColor color;
        QStringList stamps;
        double aspect = 16.0 / 10.0; // the display's width over its height
        bool preview = true;
        friend bool operator==(const Approved&, const Approved&) = default;
    };
    struct Screen {
        QString jpegBase64;
        friend bool operator==(const Screen&, const Screen&) = default;
    };
    struct Held {
        QString reason;
        friend bool operator==(const Held&, const Held&) = default;
    };
    enum class Plain { waiting, turnedAway, shown, bye, replaced };
    using Value = std::variant<Approved, Screen, Held, Plain>;

    Value value;

    static HostMessage waiting() { return {Plain::waiting}; }
    static HostMessage turnedAway() { return {Plain::turnedAway}; }
    static HostMessage shown() { return {Plain::shown}; }
    static HostMessage bye() { return {Plain::bye}; }
    // To the phone that held the remote when a newer phone with the code takes it over.
    static HostMessage replaced() { return {Plain::replaced}; }
    static HostMessage approved(StageColor color, QStringList stamps, double aspect, bool preview)
    {
        return {Approved{std::move(color), std::move(stamps), aspect, preview}};
    }
    static HostMessage screen(QString jpegBase64) { return {Screen{std::move(jpegBase64)}}; }
    static HostMessage held(QString reason) { return {Held{std::move(reason)}}; }

    // Compact JSON with "type" and the members; empty when it cannot be written.
    QByteArray json() const;

    friend bool operator==(const HostMessage&, const HostMessage&) = default;
};

// The phone remote's commands: the fourteen palette buttons in palette order, then open and the
// four tape commands. Raw values are the case names.
enum class RemoteCommand {
    pointer,
    pen,
    highlighter,
    line,
    stamp,
    eraser,
    pin,
    passThrough,
    undo,
    clear,
    colour,
    record,
    guests,
    close,
    open,
    start,
    stop,
    intervene,
    resume
};

namespace RemoteCommands {
const std::array<RemoteCommand, 19>& all();
const std::array<RemoteCommand, 4>& tape();
QString rawValue(RemoteCommand command);
std::optional<RemoteCommand> fromRaw(QStringView raw);
} // namespace RemoteCommands

// What the phone remote page sends.
struct RemoteMessage {
    struct Hello {
        QString token;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    using Value = std::variant<Hello, RemoteCommand>;

    Value value;

    static constexpr qsizetype maxBytes = 4096;

    static std::optional<RemoteMessage> parse(const QByteArray& data);
    QByteArray json() const;

    friend bool operator==(const RemoteMessage&, const RemoteMessage&) = default;
};

// What the phone is told about Stage and the lesson tape.
struct RemoteState {
    bool open = false;
    bool drawing = false;
    QString tool;
    bool pin = false;
    bool recording = false;
    bool playing = false;
    bool intervening = false;
    QStringList buttons; // the palette's shown buttons without close, as raw values
    QString tint;
    QString color;

    RemoteState() = default;
    RemoteState(bool open, bool drawing, QString tool, bool pin, bool recording, bool playing,
                bool intervening, const PaletteLayout& layout, const StageColor& color);

    // {"type":"state", and the ten fields under their own names}
    QByteArray json() const;

    friend bool operator==(const RemoteState&, const RemoteState&) = default;
};
