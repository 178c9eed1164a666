/*
 * Turns the JSON exchanged with guests' browsers and the phone remote into typed values and back.
 * Incoming bytes pass a shared check for size, syntax and a string "type", which then selects the
 * branch that validates the other members; a failure anywhere yields no message rather than a
 * partial one. Outgoing messages are written by asking which alternative the variant holds. The
 * member names and "type" strings are the protocol, so those used in both parse and json must
 * agree, and the pages at the other end rely on them too.
 */
#include "KettlewingKit/Guests/GuestMessage.h"

#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingKit/Stage/StampPack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// The top-level object of a message, or none. Qt's reader refuses nesting deeper than its own
// limit, so hostile brackets cost no stack.
std::optional<QJsonObject> object(const QByteArray& data, qsizetype maxBytes)
{
    // The size is tested before parsing, so an oversized message costs no parsing work. Each
    // message type passes its own limit.
    if (data.size() > maxBytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QJsonObject o = document.object();
    // With this settled, the parsers can read "type" as a string without checking again.
    if (!o.value(QLatin1String("type")).isString()) return std::nullopt;
    return o;
}

std::optional<double> coordinate(const QJsonValue& v)
{
    double d = 0;
    // A JSON true or false is taken as 1 or 0. Strings, null and missing values are refused.
    if (v.isDouble())
        d = v.toDouble();
    else if (v.isBool())
        d = v.toBool() ? 1 : 0;
    else
        return std::nullopt;
    // This has to come before the clamp, which would let NaN through and turn infinity into an
    // edge of the board.
    if (!std::isfinite(d)) return std::nullopt;
    // Numbers outside the range are pulled to the edge, not refused: 1.3 becomes 1 and -0.2
    // becomes 0.
    return std::clamp(d, 0.0, 1.0);
}

std::optional<QPointF> point(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    // Exactly two numbers are needed. [0.25, 1.3] gives the point (0.25, 1), while a third element
    // makes the value invalid.
    if (a.size() != 2) return std::nullopt;
    const auto x = coordinate(a[0]);
    const auto y = coordinate(a[1]);
    if (!x || !y) return std::nullopt;
    return QPointF(*x, *y);
}

QJsonArray pointJson(QPointF p)
{
    return QJsonArray{p.x(), p.y()};
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString type(const char* name)
{
    return QString::fromLatin1(name);
}
} // namespace

namespace {
// A string of whole characters: JSON's escapes can carry half of a surrogate pair, which writing
// out again turns into another character.
bool isText(const QJsonValue& value)
{
    return value.isString() && value.toString().isValidUtf16();
}
} // namespace

std::optional<GuestMessage> GuestMessage::parse(const QByteArray& data)
{
    const auto o = object(data, maxBytes);
    if (!o) return std::nullopt;
    const QString t = o->value(QLatin1String("type")).toString();
    if (t == QLatin1String("hello")) {
        const QJsonValue token = o->value(QLatin1String("token"));
        // The token is required, but the name is not: a missing or non-string name is cleaned as
        // an empty string instead of failing the message.
        if (!isText(token)) return std::nullopt;
        const QJsonValue name = o->value(QLatin1String("name"));
        return GuestMessage{
            Hello{GuestRules::cleanName(name.isString() ? name.toString() : QString()), token.toString()}};
    }
    if (t == QLatin1String("stroke")) {
        const QJsonValue pointsValue = o->value(QLatin1String("points"));
        if (!pointsValue.isArray()) return std::nullopt;
        const QJsonArray points = pointsValue.toArray();
        if (points.isEmpty() || points.size() > maxPoints) return std::nullopt;
        const QJsonValue kindValue = o->value(QLatin1String("kind"));
        InkStroke::Kind kind = InkStroke::Kind::pen;
        // A missing, non-string or unknown kind becomes the pen. A kind that is known but not open
        // to guests is refused by the next test, so the two cases end differently.
        if (kindValue.isString())
            kind = InkStroke::kindFromRaw(kindValue.toString()).value_or(InkStroke::Kind::pen);
        if (kind != InkStroke::Kind::pen && kind != InkStroke::Kind::highlighter &&
            kind != InkStroke::Kind::arrow)
            return std::nullopt;
        Stroke stroke{kind, {}};
        stroke.points.reserve(points.size());
        for (const QJsonValue& v : points) {
            const auto p = point(v);
            // One bad point discards the whole stroke, so a stroke never arrives with gaps.
            if (!p) return std::nullopt;
            stroke.points.append(*p);
        }
        return GuestMessage{std::move(stroke)};
    }
    if (t == QLatin1String("stamp")) {
        const QJsonValue id = o->value(QLatin1String("id"));
        if (!id.isString() || !StampPack::isPlainID(id.toString())) return std::nullopt;
        const auto at = point(o->value(QLatin1String("at")));
        if (!at) return std::nullopt;
        return GuestMessage{Stamp{id.toString(), *at}};
    }
    if (t == QLatin1String("pointer")) {
        const QJsonValue at = o->value(QLatin1String("at"));
        // Null or no position means the pointer was lifted. A position that is present but
        // malformed is an error and must not be read as lifting.
        if (at.isNull() || at.isUndefined()) return GuestMessage{Pointer{}};
        const auto p = point(at);
        if (!p) return std::nullopt;
        return GuestMessage{Pointer{*p}};
    }
    if (t == QLatin1String("undo")) return GuestMessage{Undo{}};
    return std::nullopt;
}

QByteArray GuestMessage::json() const
{
    QJsonObject o;
    if (const auto* h = std::get_if<Hello>(&value)) {
        o.insert(QLatin1String("type"), type("hello"));
        o.insert(QLatin1String("name"), h->name);
        o.insert(QLatin1String("token"), h->token);
    } else if (const auto* s = std::get_if<Stroke>(&value)) {
        o.insert(QLatin1String("type"), type("stroke"));
        o.insert(QLatin1String("kind"), InkStroke::rawValue(s->kind));
        QJsonArray points;
        for (QPointF p : s->points)
            points.append(pointJson(p));
        o.insert(QLatin1String("points"), points);
    } else if (const auto* st = std::get_if<Stamp>(&value)) {
        o.insert(QLatin1String("type"), type("stamp"));
        o.insert(QLatin1String("id"), st->id);
        o.insert(QLatin1String("at"), pointJson(st->at));
    } else if (const auto* p = std::get_if<Pointer>(&value)) {
        o.insert(QLatin1String("type"), type("pointer"));
        // A lifted pointer is written as null, which parse reads back as lifted.
        o.insert(QLatin1String("at"), p->at ? QJsonValue(pointJson(*p->at)) : QJsonValue(QJsonValue::Null));
    } else {
        // The other four alternatives have been ruled out, so this is an undo. A new alternative
        // needs its own branch above, or it would be sent as an undo.
        o.insert(QLatin1String("type"), type("undo"));
    }
    return compact(o);
}

QByteArray HostMessage::json() const
{
    QJsonObject o;
    if (const auto* a = std::get_if<Approved>(&value)) {
        o.insert(QLatin1String("type"), type("approved"));
        o.insert(QLatin1String("color"), a->color.hex);
        o.insert(QLatin1String("stamps"), QJsonArray::fromStringList(a->stamps));
        // JSON has no form for NaN or infinity, so such a ratio is replaced by the default of 1.6.
        o.insert(QLatin1String("aspect"), std::isfinite(a->aspect) ? a->aspect : 16.0 / 10.0);
        o.insert(QLatin1String("preview"), a->preview);
    } else if (const auto* s = std::get_if<Screen>(&value)) {
        o.insert(QLatin1String("type"), type("screen"));
        o.insert(QLatin1String("jpeg"), s->jpegBase64);
    } else if (const auto* h = std::get_if<Held>(&value)) {
        o.insert(QLatin1String("type"), type("held"));
        o.insert(QLatin1String("reason"), h->reason);
    } else {
        // Only the plain enum is left here. There is no default case, so a new enumerator without
        // a case of its own would produce an object with no "type".
        switch (std::get<Plain>(value)) {
        case Plain::waiting:
            o.insert(QLatin1String("type"), type("waiting"));
            break;
        case Plain::turnedAway:
            o.insert(QLatin1String("type"), type("turnedAway"));
            break;
        case Plain::shown:
            o.insert(QLatin1String("type"), type("shown"));
            break;
        case Plain::bye:
            o.insert(QLatin1String("type"), type("bye"));
            break;
        case Plain::replaced:
            o.insert(QLatin1String("type"), type("replaced"));
            break;
        }
    }
    return compact(o);
}

namespace RemoteCommands {
const std::array<RemoteCommand, 19>& all()
{
    using C = RemoteCommand;
    // This list is what fromRaw searches. A command missing from it could be written but not read
    // back.
    static const std::array<RemoteCommand, 19> list{C::pointer, C::pen,    C::highlighter, C::line,  C::stamp,
                                                    C::eraser,  C::pin,    C::passThrough, C::undo,  C::clear,
                                                    C::colour,  C::record, C::guests,      C::close, C::open,
                                                    C::start,   C::stop,   C::intervene,   C::resume};
    return list;
}

const std::array<RemoteCommand, 4>& tape()
{
    static const std::array<RemoteCommand, 4> list{RemoteCommand::start, RemoteCommand::stop,
                                                   RemoteCommand::intervene, RemoteCommand::resume};
    return list;
}

QString rawValue(RemoteCommand command)
{
    // Indexed by the enumerator's number, so the order must match the enum's declaration: stamp is
    // 4 and picks the fifth name. An enumerator inserted without its name here would shift all
    // that follow it.
    static const char* const names[] = {"pointer", "pen",    "highlighter", "line",  "stamp",
                                        "eraser",  "pin",    "passThrough", "undo",  "clear",
                                        "colour",  "record", "guests",      "close", "open",
                                        "start",   "stop",   "intervene",   "resume"};
    return QString::fromLatin1(names[int(command)]);
}

std::optional<RemoteCommand> fromRaw(QStringView raw)
{
    for (RemoteCommand c : all())
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}
} // namespace RemoteCommands

std::optional<RemoteMessage> RemoteMessage::parse(const QByteArray& data)
{
    // The limit here is this type's own 4096 bytes, not the larger one for guests.
    const auto o = object(data, maxBytes);
    if (!o) return std::nullopt;
    const QString t = o->value(QLatin1String("type")).toString();
    if (t == QLatin1String("remote-hello")) {
        const QJsonValue token = o->value(QLatin1String("token"));
        if (!isText(token)) return std::nullopt;
        return RemoteMessage{Hello{token.toString()}};
    }
    if (t == QLatin1String("remote")) {
        const QJsonValue command = o->value(QLatin1String("do"));
        if (!command.isString()) return std::nullopt;
        // An unknown command name fails the whole message, unlike a stroke's unknown kind, which
        // has a default. {"type":"remote","do":"pen"} yields the pen command.
        const auto c = RemoteCommands::fromRaw(command.toString());
        if (!c) return std::nullopt;
        return RemoteMessage{*c};
    }
    return std::nullopt;
}

QByteArray RemoteMessage::json() const
{
    QJsonObject o;
    if (const auto* h = std::get_if<Hello>(&value)) {
        o.insert(QLatin1String("type"), type("remote-hello"));
        o.insert(QLatin1String("token"), h->token);
    } else {
        o.insert(QLatin1String("type"), type("remote"));
        // The hello was ruled out above, so the variant must hold a command.
        o.insert(QLatin1String("do"), RemoteCommands::rawValue(std::get<RemoteCommand>(value)));
    }
    return compact(o);
}

// Takes a snapshot: the colours are stored as their hex strings and the buttons as raw names, so
// later changes to the layout do not show in it. In the initialisers the name in brackets is the
// parameter; the tool parameter is moved from and must not be used in the body.
RemoteState::RemoteState(bool open, bool drawing, QString tool, bool pin, bool recording, bool playing,
                         bool intervening, const PaletteLayout& layout, const StageColor& color)
    : open(open), drawing(drawing), tool(std::move(tool)), pin(pin), recording(recording), playing(playing),
      intervening(intervening), tint(layout.tint.hex), color(color.hex)
{
    // The buttons keep the order in which the layout shows them.
    for (PaletteLayout::Button b : layout.shown())
        if (b != PaletteLayout::Button::close) buttons.append(PaletteLayout::rawValue(b));
}

QByteArray RemoteState::json() const
{
    QJsonObject o;
    // The fields are written whatever their values, so a default state still carries each one,
    // with empty strings and an empty button list.
    o.insert(QLatin1String("type"), type("state"));
    o.insert(QLatin1String("open"), open);
    o.insert(QLatin1String("drawing"), drawing);
    o.insert(QLatin1String("tool"), tool);
    o.insert(QLatin1String("pin"), pin);
    o.insert(QLatin1String("recording"), recording);
    o.insert(QLatin1String("playing"), playing);
    o.insert(QLatin1String("intervening"), intervening);
    o.insert(QLatin1String("buttons"), QJsonArray::fromStringList(buttons));
    o.insert(QLatin1String("tint"), tint);
    o.insert(QLatin1String("color"), color);
    return compact(o);
}
