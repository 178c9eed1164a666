/*
 * Gives push buttons and check boxes text that breaks onto more lines when they are narrower than
 * it. linesAt() turns a width into the text with its line breaks, and height, painting and click
 * area compare that with the plain text to choose between the base class's way and their own. The
 * room for text is worked out from the current style and font, so the breaks follow both.
 */
#include "Kettlewing/Look/WrapButton.h"

#include <QStringList>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <type_traits>

namespace {
template <class Button> constexpr QStyle::ContentsType contentsType()
{
    return std::is_base_of_v<QCheckBox, Button> ? QStyle::CT_CheckBox : QStyle::CT_PushButton;
}

template <class Button> constexpr QStyle::ControlElement controlElement()
{
    return std::is_base_of_v<QCheckBox, Button> ? QStyle::CE_CheckBox : QStyle::CE_PushButton;
}

int textWidth(const QFontMetrics& fm, const QString& text)
{
    // Measured with the mnemonic flag, so the & that marks a shortcut adds no width.
    return fm.size(Qt::TextShowMnemonic, text).width();
}
} // namespace

template <class Button> Wrapping<Button>::Wrapping(QWidget* parent) : Wrapping(QString(), parent) {}

template <class Button>
Wrapping<Button>::Wrapping(const QString& text, QWidget* parent) : Button(text, parent)
{
    // Never wider than its line; taller where its text takes more lines.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // A layout asks heightForWidth() only of widgets whose policy has this flag.
    policy.setHeightForWidth(true);
    this->setSizePolicy(policy);
}

template <class Button> int Wrapping<Button>::chrome() const
{
    QStyleOptionButton option;
    this->initStyleOption(&option);
    // Wide enough that no least width of the style's counts.
    constexpr int wide = 1000;
    const QFontMetrics fm = this->fontMetrics();
    int icon = 0;
    if (!option.icon.isNull()) icon = option.iconSize.width() + 4;
    const QSize contents(wide + icon, fm.height());
    // If the style answers 1024 for 1000 of text, everything around the text, icon included, takes
    // 24.
    return this->style()->sizeFromContents(contentsType<Button>(), &option, contents, this).width() - wide;
}

template <class Button> QSize Wrapping<Button>::sizeFor(const QString& text) const
{
    QStyleOptionButton option;
    this->initStyleOption(&option);
    option.text = text;
    const QFontMetrics fm = this->fontMetrics();
    // Line breaks count here: the width is that of the longest line, the height that of all lines.
    QSize contents = fm.size(Qt::TextShowMnemonic, text);
    if (!option.icon.isNull())
        contents = QSize(contents.width() + option.iconSize.width() + 4,
                         std::max(contents.height(), option.iconSize.height()));
    return this->style()->sizeFromContents(contentsType<Button>(), &option, contents, this);
}

template <class Button> QString Wrapping<Button>::linesAt(int width) const
{
    const QString whole = this->text();
    const QFontMetrics fm = this->fontMetrics();
    const int room = width - chrome();
    if (whole.isEmpty() || textWidth(fm, whole) <= room) return whole;
    QStringList lines;
    QString line;
    for (const QString& word : whole.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // With room for 100, spaces of 5 and words of 60, 30 and 50, the first two share a line
        // (95) and the third starts another. A word wider than the room still gets a line to
        // itself.
        if (!line.isEmpty() && textWidth(fm, longer) > room) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines.join(QLatin1Char('\n'));
}

template <class Button> int Wrapping<Button>::heightForWidth(int width) const
{
    const QString lines = linesAt(width);
    // Also true for a single word that is too wide, as there is nowhere to break it.
    if (lines == this->text()) return this->sizeHint().height();
    return std::max(this->sizeHint().height(), sizeFor(lines).height());
}

template <class Button> QSize Wrapping<Button>::minimumSizeHint() const
{
    const QFontMetrics fm = this->fontMetrics();
    int longest = 0;
    for (const QString& word : this->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, textWidth(fm, word));
    const QSize own = this->sizeHint();
    // The widest word sets the least width, but never more than the preferred one.
    return {std::min(own.width(), chrome() + longest), own.height()};
}

template <class Button> void Wrapping<Button>::paintEvent(QPaintEvent* event)
{
    const QString lines = linesAt(this->width());
    if (lines == this->text()) return Button::paintEvent(event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    this->initStyleOption(&option);
    // Only the style option gets the broken text; text() keeps the original, which the comparisons
    // rely on.
    option.text = lines;
    painter.drawControl(controlElement<Button>(), option);
}

template <class Button> bool Wrapping<Button>::hitButton(const QPoint& pos) const
{
    // The style's click area is worked out for one line.
    if (linesAt(this->width()) != this->text()) return this->rect().contains(pos);
    return Button::hitButton(pos);
}

// The template's bodies are in this source file, so each button type used elsewhere needs its
// instantiation here.
template class Wrapping<QPushButton>;
template class Wrapping<QCheckBox>;
