/*
 * Keeps the order, visibility and look of the palette's buttons, and turns them into stored text
 * and back. A table ties each button to its stored name, title and symbol. Decoding checks only
 * that the JSON is well formed; normalized() is the step that removes repeated buttons, adds
 * absent ones and keeps the close button visible. The palette's position has a text form of its
 * own, apart from the JSON.
 */
#include "KettlewingKit/Stage/PaletteLayout.h"

#include "KettlewingKit/Stage/StageJson.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {
struct ButtonRow {
    PaletteLayout::Button button;
    const char* raw;
    const char* title;
    const char* symbol;
};
using B = PaletteLayout::Button;
// row() uses the button's numeric value as the index, so each entry must stand at the position of
// its enumerator. A new button needs its row in the matching place, or names and titles shift to
// the wrong buttons.
constexpr std::array<ButtonRow, 14> buttonRows{{
    {B::pointer, "pointer", "Pointer", "circle.dotted.circle"},
    {B::pen, "pen", "Pen", "pencil.tip"},
    {B::highlighter, "highlighter", "Highlighter", "highlighter"},
    {B::line, "line", "Line and Shapes", "line.diagonal.arrow"},
    {B::stamp, "stamp", "Stamps", "seal"},
    {B::eraser, "eraser", "Eraser", "eraser"},
    {B::pin, "pin", "Pin to Window", "pin"},
    {B::passThrough, "passThrough", "Draw or Pass Through", "cursorarrow.motionlines"},
    {B::undo, "undo", "Undo", "arrow.uturn.backward"},
    {B::clear, "clear", "Clear", "trash"},
    {B::colour, "colour", "Colour", "paintpalette"},
    {B::record, "record", "Lesson Tape", "record.circle"},
    {B::guests, "guests", "Guests", "person.2.wave.2"},
    {B::close, "close", "Close Stage", "xmark.circle"},
}};

const ButtonRow& row(B b)
{
    return buttonRows[size_t(b)];
}
} // namespace

QString PaletteLayout::rawValue(Button button)
{
    return QString::fromLatin1(row(button).raw);
}

std::optional<PaletteLayout::Button> PaletteLayout::buttonFromRaw(QStringView raw)
{
    // The match is exact, including case: "passthrough" does not find "passThrough".
    for (const ButtonRow& r : buttonRows)
        if (raw == QLatin1String(r.raw)) return r.button;
    return std::nullopt;
}

QString PaletteLayout::title(Button button)
{
    return QString::fromLatin1(row(button).title);
}

QString PaletteLayout::symbol(Button button)
{
    return QString::fromLatin1(row(button).symbol);
}

QString PaletteLayout::rawValue(Size size)
{
    switch (size) {
    case Size::small:
        return QStringLiteral("small");
    case Size::medium:
        return QStringLiteral("medium");
    case Size::large:
        return QStringLiteral("large");
    }
    return {};
}

std::optional<PaletteLayout::Size> PaletteLayout::sizeFromRaw(QStringView raw)
{
    for (Size s : {Size::small, Size::medium, Size::large})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

double PaletteLayout::icon(Size size)
{
    switch (size) {
    case Size::small:
        return 16;
    case Size::large:
        return 30;
    case Size::medium:
        // Medium leaves the switch and takes the value returned at the end.
        break;
    }
    return 22;
}

double PaletteLayout::button(Size size)
{
    switch (size) {
    case Size::small:
        return 34;
    case Size::large:
        return 48;
    case Size::medium:
        break;
    }
    return 40;
}

PaletteLayout PaletteLayout::standard()
{
    PaletteLayout l;
    l.buttons = {B::pointer, B::pen,         B::highlighter, B::line,  B::stamp,  B::eraser, B::colour,
                 B::pin,     B::passThrough, B::undo,        B::clear, B::record, B::guests, B::close};
    return l;
}

QList<PaletteLayout::Button> PaletteLayout::shown() const
{
    QList<Button> out;
    // Walking the arranged list, not the set, keeps the buttons in the user's order.
    for (Button b : buttons)
        if (!hidden.contains(b)) out.append(b);
    return out;
}

void PaletteLayout::setShown(Button button, bool shown)
{
    // The close button can't be hidden: a request to hide it clears any hidden mark instead.
    if (button == Button::close || shown)
        hidden.remove(button);
    else
        hidden.insert(button);
}

void PaletteLayout::move(Button button, int offset)
{
    const qsizetype index = buttons.indexOf(button);
    if (index < 0) return;
    const qsizetype count = buttons.size();
    buttons.removeAt(index);
    // The index refers to the list after removal, where count - 1 means the end. Moving the second
    // of four buttons by 1 makes it third, and an offset of -5 puts it first. The sum is made in
    // qsizetype, so a large offset does not overflow int.
    const qsizetype target = std::clamp<qsizetype>(index + qsizetype(offset), 0, count - 1);
    buttons.insert(target, button);
}

PaletteLayout PaletteLayout::normalized(const std::optional<PaletteLayout>& layout)
{
    if (!layout) return standard();
    // The copy carries over size, tint, direction and hidden marks; only the order is rebuilt.
    PaletteLayout out = *layout;
    out.buttons.clear();
    // Of a repeated button, the first place counts.
    for (Button b : layout->buttons)
        if (!out.buttons.contains(b)) out.buttons.append(b);
    // A button the layout does not mention goes to the end and is hidden, so the visible palette
    // does not change but the button can still be switched on.
    for (Button b : allButtons) {
        if (!out.buttons.contains(b)) {
            out.buttons.append(b);
            out.hidden.insert(b);
        }
    }
    // This must follow the loop above, which hides the close button too when the layout lacks it.
    out.hidden.remove(Button::close);
    return out;
}

QJsonObject PaletteLayout::toJson() const
{
    QJsonArray order, hide;
    for (Button b : buttons)
        order.append(rawValue(b));
    // A set: sorted only so that the same arrangement always writes the same bytes.
    for (Button b : allButtons)
        if (hidden.contains(b)) hide.append(rawValue(b));
    return {{QStringLiteral("buttons"), order},
            {QStringLiteral("hidden"), hide},
            {QStringLiteral("size"), rawValue(size)},
            {QStringLiteral("tint"), tint.toJson()},
            {QStringLiteral("vertical"), vertical}};
}

std::optional<PaletteLayout> PaletteLayout::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto readButtons = [](const QJsonValue& v) -> std::optional<QList<Button>> {
        if (!v.isArray()) return std::nullopt;
        QList<Button> out;
        for (const QJsonValue& item : v.toArray()) {
            const auto b = item.isString() ? buttonFromRaw(item.toString()) : std::nullopt;
            // One unknown name fails the whole list, and with it the layout.
            if (!b) return std::nullopt;
            out.append(*b);
        }
        return out;
    };
    const auto order = readButtons(o.value(QStringLiteral("buttons")));
    const auto hide = readButtons(o.value(QStringLiteral("hidden")));
    const auto sizeText = StageJson::string(o, QStringLiteral("size"));
    const auto size = sizeText ? sizeFromRaw(*sizeText) : std::nullopt;
    const auto tint = StageColor::fromJson(o.value(QStringLiteral("tint")));
    const auto vertical = StageJson::boolean(o, QStringLiteral("vertical"));
    // All five members are required; there is no fallback to defaults for a single one.
    if (!order || !hide || !size || !tint || !vertical) return std::nullopt;
    PaletteLayout l;
    l.buttons = *order;
    // The set drops repeated names, while the order above keeps them as stored.
    l.hidden = QSet<Button>(hide->begin(), hide->end());
    l.size = *size;
    l.tint = *tint;
    l.vertical = *vertical;
    return l;
}

QString PaletteLayout::originText(QPointF origin)
{
    // Seventeen significant digits are enough for a double to read back exactly: 0.1 is written as
    // 0.10000000000000001, and 12.5 stays 12.5.
    return QStringLiteral("{%1, %2}").arg(origin.x(), 0, 'g', 17).arg(origin.y(), 0, 'g', 17);
}

std::optional<QPointF> PaletteLayout::originFromText(const QString& text)
{
    const QString t = text.trimmed();
    // Two numbers of at most 24 characters each, with braces, comma and space, make 52, so what
    // originText() writes fits within 64.
    if (t.size() > 64 || !t.startsWith(u'{') || !t.endsWith(u'}')) return std::nullopt;
    const QStringList parts = t.mid(1, t.size() - 2).split(u',');
    if (parts.size() != 2) return std::nullopt;
    double xy[2];
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        xy[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(xy[i]) || std::abs(xy[i]) > 1.0e6) return std::nullopt;
    }
    return QPointF(xy[0], xy[1]);
}
