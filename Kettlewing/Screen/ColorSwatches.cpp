/*
 * Keeps a row of small color buttons in step with the history in ScreenTools by building the whole
 * row anew whenever the history or the format changes. The buttons and their colors are stored in
 * two lists filled in the same loop, so one index fits both, and the context menu finds its color
 * that way. Clicks and menu items copy through ScreenTools.
 */
#include "Kettlewing/Screen/ColorSwatches.h"

#include "Kettlewing/Screen/ScreenTools.h"
#include "KettlewingKit/Screen/ColorFormat.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
class Swatch : public QAbstractButton {
public:
    Swatch(RGB8 color, QWidget* parent) : QAbstractButton(parent), m_color(color) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-wide border inside the widget and on whole pixels.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(path, QColor(m_color.r, m_color.g, m_color.b));
        QColor border = palette().color(QPalette::WindowText);
        // A faint line in the text color keeps a swatch visible when its color matches the
        // background.
        border.setAlphaF(0.2f);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }

private:
    RGB8 m_color;
};
} // namespace

ColorSwatches::ColorSwatches(ScreenTools& tools, QWidget* parent) : QWidget(parent), m_tools(tools)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    connect(&tools, &ScreenTools::colorHistoryChanged, this, &ColorSwatches::rebuild);
    connect(&tools, &ScreenTools::colorFormatChanged, this, &ColorSwatches::rebuild);
    rebuild();
}

void ColorSwatches::rebuild()
{
    auto* sl = layout();
    while (auto* item = sl->takeAt(0)) {
        // A swatch may still be inside its own click or menu handler when the row is rebuilt, so
        // it is deleted later. The closing stretch has no widget, and the layout item doesn't own
        // the one it holds.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_swatches.clear();
    m_colors.clear();

    const auto& history = m_tools.colorHistory();
    for (int i = 0; i < std::min<int>(maxSwatches, int(history.size())); ++i) {
        const RGB8 c = history[i];
        auto* s = new Swatch(c, this);
        // This text depends on the format, which is why a format change rebuilds the row.
        s->setToolTip(QStringLiteral("Copy ") + m_tools.colorFormat().text(c));
        connect(s, &QAbstractButton::clicked, this, [this, c] { m_tools.copy(c); });
        s->setContextMenuPolicy(Qt::CustomContextMenu);
        const int index = i;
        connect(s, &QWidget::customContextMenuRequested, this, [this, s, index](const QPoint& pos) {
            // exec() runs an event loop in which this widget, the menu's parent, could be
            // destroyed. The guarded pointer is then null and the delete does nothing.
            QPointer<QMenu> menu = swatchMenu(index);
            menu->exec(s->mapToGlobal(pos));
            delete menu;
        });
        sl->addWidget(s);
        m_swatches << s;
        m_colors << c;
    }
    static_cast<QHBoxLayout*>(sl)->addStretch(1);
    // Shown only inside the card: a widget without a parent would become a window of its own.
    if (m_swatches.isEmpty())
        hide();
    else if (isHidden() && parentWidget())
        show();
}

// The caller deletes the menu, or else it lives as long as this widget. Each item holds its color
// by value, so a rebuild while the menu is open doesn't change what it copies. An index out of
// range gives a default RGB8.
QMenu* ColorSwatches::swatchMenu(int index)
{
    auto* menu = new QMenu(this);
    const RGB8 c = m_colors.value(index);
    for (ColorFormat format : ColorFormat::allCases()) {
        const QString text = format.text(c);
        menu->addAction(QStringLiteral("Copy ") + text, this, [this, c, format] { m_tools.copy(c, format); });
    }
    return menu;
}
