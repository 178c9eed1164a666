#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSet>
#include <array>

// The user's arrangement of the Stage palette: which of its 14 buttons show, in which order, at
// which size, in which accent colour, in a column or a row. Stored under "stage.palette".
struct PaletteLayout {
    enum class Button {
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
        close
    };
    static constexpr std::array<Button, 14> allButtons{
        Button::pointer, Button::pen,    Button::highlighter, Button::line, Button::stamp,
        Button::eraser,  Button::pin,    Button::passThrough, Button::undo, Button::clear,
        Button::colour,  Button::record, Button::guests,      Button::close};
    static QString rawValue(Button button);
    static std::optional<Button> buttonFromRaw(QStringView raw);
    static QString title(Button button);
    // The name of the system symbol drawn on the button.
    static QString symbol(Button button);

    enum class Size { small, medium, large };
    static QString rawValue(Size size);
    static std::optional<Size> sizeFromRaw(QStringView raw);
    // The symbol's point size and the square button's side.
    static double icon(Size size);
    static double button(Size size);

    static constexpr const char* defaultTint = "#D99A2B";

    QList<Button> buttons;
    QSet<Button> hidden;
    Size size = Size::medium;
    StageColor tint = StageColor::raw(QString::fromLatin1(defaultTint));
    bool vertical = true;

    // Every button, colour seventh, none hidden, medium, the brass tint, in a column.
    static PaletteLayout standard();

    // `buttons` in order without the hidden ones: what the palette lays out.
    QList<Button> shown() const;
    // Close can never be hidden: asking to hide it shows it.
    void setShown(Button button, bool shown);
    // Moves the button's first occurrence by `offset`, clamped to the ends; a button not in the
    // order is ignored.
    void move(Button button, int offset);

    // What a stored arrangement becomes: standard when absent; duplicates dropped (the first
    // wins); missing buttons appended in declaration order and hidden; close never hidden.
    static PaletteLayout normalized(const std::optional<PaletteLayout>& layout);

    // {"buttons":[...],"hidden":[...],"size":"medium","tint":{"hex":...},"vertical":true}; every
    // key required, and one unknown button or size name fails the whole arrangement.
    QJsonObject toJson() const;
    static std::optional<PaletteLayout> fromJson(const QJsonValue& json);

    friend bool operator==(const PaletteLayout&, const PaletteLayout&) = default;

    // Where the palette was left, stored under "stage.paletteOrigin" as "{x, y}" (its top-left
    // corner, global top-left points). None for any other text, or a value that isn't finite
    // and within a million points.
    static QString originText(QPointF origin);
    static std::optional<QPointF> originFromText(const QString& text);
};

inline size_t qHash(PaletteLayout::Button b, size_t seed = 0)
{
    return ::qHash(int(b), seed);
}
