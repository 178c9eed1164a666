/*
 * Builds the app's type: fonts scaled from the application font, text colours taken from a palette
 * at reduced opacity, and widgets that combine the two. The wrapping builders all end in label(),
 * which sets font, plain text, wrapping and grey in one place. Text kept to one line goes through
 * a label class of its own, which shortens the string while painting and keeps a tooltip in step
 * with what is shown. Greys are worked out when a widget is built and stay fixed values in its
 * palette from then on.
 */
#include "Kettlewing/Look/Text.h"

#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Keeps the full string as the label's text and shortens only what is painted, so text() still
// answers the whole and a label made wider shows more again.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QString& text, const QString& shortest, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(text, parent), m_shortest(shortest), m_mode(mode)
    {
        setTextFormat(Qt::PlainText);
    }
    QSize minimumSizeHint() const override
    {
        // With no shortest text a layout may squeeze the label to zero width; the height stays
        // what QLabel asks for.
        const int across = m_shortest.isEmpty() ? 0 : fontMetrics().horizontalAdvance(m_shortest);
        return {across, QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // This role is normally WindowText, the one Theme::setTextColor() writes, so a colour set
        // there reaches this hand-painted text too.
        p.setPen(palette().color(foregroundRole()));
        const QRect box = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), m_mode, box.width());
        // Checked here as well as on resize, because a new text or font repaints the label without
        // changing its size.
        sayWhole(shown != text());
        p.drawText(box, int(alignment()), shown);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        sayWhole(fontMetrics().elidedText(text(), m_mode, contentsRect().width()) != text());
    }

private:
    // A shortened text says itself whole in the tooltip, unless the label was given one of its own.
    void sayWhole(bool shortened)
    {
        // A tooltip that is neither empty nor the last one set here was given by the caller and is
        // left alone; m_saidWhole is what tells the two apart.
        if (!toolTip().isEmpty() && toolTip() != m_saidWhole) return;
        m_saidWhole = shortened ? text() : QString();
        if (toolTip() != m_saidWhole) setToolTip(m_saidWhole);
    }

    QString m_shortest;
    Qt::TextElideMode m_mode;
    QString m_saidWhole;
};
} // namespace

namespace Look {

QFont font(Font kind, bool bold)
{
    QFont f = QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels; 10 points are used then, so the scaled sizes
    // stay positive.
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    qreal scale = 1;
    switch (kind) {
    case Font::largeTitle:
        scale = 2.0;
        bold = true;
        break;
    case Font::title:
        scale = 1.6;
        break;
    case Font::title2:
        scale = 1.4;
        break;
    case Font::title3:
        scale = 1.2;
        break;
    case Font::headline:
        scale = 1.0;
        f.setWeight(QFont::DemiBold);
        break;
    case Font::body:
        scale = 1.0;
        break;
    case Font::callout:
        scale = 0.95;
        break;
    case Font::caption:
        scale = 0.85;
        break;
    case Font::caption2:
        scale = 0.78;
        break;
    }
    // On a base of 10 points, title comes to 16 and caption to 8.5.
    f.setPointSizeF(base * scale);
    // Applied only on request: setBold(true) would replace the DemiBold of a headline, and a false
    // `bold` leaves the kind's own weight.
    if (bold) f.setBold(true);
    return f;
}

QFont digitsFont(Font kind)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size is taken from font(); family and weight remain those of the system's fixed
    // font.
    f.setPointSizeF(font(kind).pointSizeF());
    return f;
}

QColor secondary(const QWidget* w)
{
    const QPalette p = w ? w->palette() : QApplication::palette();
    QColor c = p.color(QPalette::WindowText);
    // Taking the text colour and thinning it, instead of naming a grey, keeps it readable in light
    // and dark palettes alike.
    c.setAlphaF(0.6f);
    return c;
}

QColor tertiary(const QWidget* w)
{
    const QPalette p = w ? w->palette() : QApplication::palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.4f);
    return c;
}

QColor systemGreen()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor systemOrange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QLabel* label(const QString& text, Font kind, bool secondaryColour, bool wrap, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font(kind));
    // Keeps characters such as < in a string from being read as markup.
    l->setTextFormat(Qt::PlainText);
    if (wrap) {
        l->setWordWrap(true);
        // Keeps the height-for-width the label set for itself when wrapping was turned on.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        l->setSizePolicy(policy);
    }
    // The label already has its parent here, so the grey derives from the palette it inherits.
    if (secondaryColour) Theme::setTextColor(l, secondary(l));
    return l;
}

QLabel* oneLine(const QString& text, const QString& shortest, QWidget* parent, Qt::TextElideMode mode)
{
    return new OneLineLabel(text, shortest, mode, parent);
}

QLabel* headline(const QString& text, QWidget* parent)
{
    // On more lines in a column narrower than it.
    return label(text, Font::headline, false, true, parent);
}

QLabel* wrapped(const QString& text, QWidget* parent, Font kind, bool secondaryColour)
{
    return label(text, kind, secondaryColour, true, parent);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return label(text, Font::caption, true, true, parent);
}

QLabel* keyLegend(QWidget* parent)
{
    QLabel* l = caption(
        QStringLiteral("⌘ is the Super key (often marked with a logo), ⌥ Alt, ⌃ Control, ⇧ Shift."), parent);
    l->setObjectName(QStringLiteral("keyLegend"));
    return l;
}

QVBoxLayout* keyTable(const std::vector<std::pair<QString, QString>>& rows, QWidget* parent)
{
    // Handed back without being installed anywhere: the caller puts it in a widget or layout,
    // while the labels already belong to `parent`.
    auto* table = new QVBoxLayout;
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(4);
    const QFont keys = digitsFont(Font::callout);
    // Measured over all rows before the first is built, since every key label takes the widest as
    // its least width.
    int widest = 0;
    for (const auto& row : rows)
        widest = std::max(widest, QFontMetrics(keys).horizontalAdvance(row.first));
    for (const auto& [key, what] : rows) {
        auto* row = new FormRow(nullptr, FormRow::Grows::trailing);
        row->setSpacing(14);
        table->addLayout(row);
        auto* k = new QLabel(key, parent);
        k->setTextFormat(Qt::PlainText);
        k->setFont(keys);
        // One column for every row's keys.
        k->setMinimumWidth(widest);
        k->setObjectName(QStringLiteral("keys"));
        row->addWidget(k);
        row->setAlignment(k, Qt::AlignTop);
        row->addWidget(label(what, Font::callout, false, true, parent));
    }
    return table;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Across all the width it is given, and so across what holds it: a list's lines span the card.
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QWidget* symbolLabel(const QString& symbol, const QString& text, Font kind, const QColor& color,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    const QFont f = font(kind);
    // The symbol is as high as one line of the text's font, and its top alignment keeps it beside
    // the first line when the words wrap.
    const int side = QFontMetrics(f).height();
    // An invalid colour gives a grey symbol, while the words keep the normal text colour.
    icon->setPixmap(Symbols::pixmap(symbol, side, color.isValid() ? color : secondary(row)));
    icon->setObjectName(QStringLiteral("symbol:") + symbol);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* words = label(text, kind, false, true, row);
    if (color.isValid()) Theme::setTextColor(words, color);
    words->setObjectName(QStringLiteral("text"));
    h->addWidget(words, 1);
    return row;
}

} // namespace Look
