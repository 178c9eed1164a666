/*
 * Draws a card that is torn down and built again whenever the switches, shortcuts, colour history
 * or colour format change. Clicking a tool row hides the window around the card, waits runDelayMs,
 * then hands the tool to a runner shared by the whole process, which setRunner can swap. Below the
 * rows, a strip of recent colours copies on a click. m_swatches and m_colors are filled in step,
 * so one index serves both.
 */
#include "Kettlewing/Menu/ScreenCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Screen/ColorFormat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
void runTool(ToolID tool)
{
    auto& tools = ScreenTools::shared();
    if (tool == ToolID::colorPicker)
        tools.pickColor();
    else if (tool == ToolID::textExtractor)
        tools.extractText();
    else if (tool == ToolID::screenRuler)
        tools.measure();
}

ScreenCard::Runner& runner()
{
    static ScreenCard::Runner r = runTool;
    return r;
}

class ToolRow : public QAbstractButton {
public:
    ToolRow(ToolID tool, const QString& title, const QString& shortcut, QWidget* parent)
        : QAbstractButton(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 2, 0, 2);
        l->setSpacing(10);
        auto* tile = new ToolTile(Catalog::info(tool).symbol, 24, false, this);
        // The tile and labels let the mouse through, so a press anywhere on the row lands on the
        // button itself.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(tile);
        auto* label = new QLabel(title, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(label);
        l->addStretch(1);
        if (!shortcut.isEmpty()) {
            auto* keys = new QLabel(shortcut, this);
            keys->setObjectName(QStringLiteral("shortcut"));
            keys->setForegroundRole(QPalette::PlaceholderText);
            keys->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->addWidget(keys);
        }
        setText(title);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!isDown()) return;
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.06f);
        p.fillRect(rect(), c);
    }
};

class Swatch : public QAbstractButton {
public:
    Swatch(RGB8 color, QWidget* parent) : QAbstractButton(parent), m_color(color) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-wide outline inside the widget: at 20 by 20 the path
        // runs from 0.5 to 19.5, so the pen covers 0 to 20.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(path, QColor(m_color.r, m_color.g, m_color.b));
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.2f);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }

private:
    RGB8 m_color;
};
} // namespace

ScreenCard::ScreenCard(Caddow& caddow, QWidget* parent) : ScreenCard(caddow, ScreenTools::shared(), parent) {}

ScreenCard::ScreenCard(Caddow& caddow, ScreenTools& tools, QWidget* parent)
    : Card(parent), m_caddow(caddow), m_tools(tools)
{
    connect(&caddow, &Caddow::enabledChanged, this, &ScreenCard::rebuild);
    connect(&caddow, &Caddow::shortcutsChanged, this, &ScreenCard::rebuild);
    connect(&tools, &ScreenTools::colorHistoryChanged, this, &ScreenCard::rebuild);
    connect(&tools, &ScreenTools::colorFormatChanged, this, &ScreenCard::rebuild);
    rebuild();
}

void ScreenCard::setRunner(Runner r)
{
    // Calling an empty std::function throws, so an empty argument puts runTool back and the stored
    // runner stays callable.
    runner() = r ? std::move(r) : Runner(runTool);
}

void ScreenCard::rebuild()
{
    auto* layout = contentLayout();
    while (auto* item = layout->takeAt(0)) {
        // deleteLater, not delete: this can run inside a click of one of these widgets, for
        // example if copying a swatch changes the history. The layout item is ours after takeAt
        // and can go at once.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_swatches.clear();
    m_colors.clear();

    auto* title = new QLabel(QStringLiteral("Screen"), this);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    addWidget(title);

    const struct {
        ToolID tool;
        const char* title;
    } table[] = {{ToolID::colorPicker, "Pick a Color"},
                 {ToolID::textExtractor, "Copy Text from the Screen"},
                 {ToolID::screenRuler, "Measure the Screen"}};
    for (const auto& r : table) {
        if (!m_caddow.isOn(r.tool)) continue;
        const auto shortcut = m_caddow.shortcut(r.tool);
        auto* row = new ToolRow(r.tool, QString::fromLatin1(r.title),
                                shortcut ? shortcut->display() : QString(), this);
        // window() is the card itself when it has no panel around it, and then nothing is hidden.
        connect(row, &QAbstractButton::clicked, this, [this, tool = r.tool] {
            // The panel goes first so it is not in the still the tool takes; only the panel:
            // the active window behind a popup is Settings or the welcome, which stay.
            if (QWidget* panel = window(); panel && panel != this) panel->hide();
            // The timer hangs on qApp and captures just the tool, so the run still happens if the
            // card is rebuilt or destroyed in the meantime. The runner is looked up when the timer
            // fires, not at the click.
            QTimer::singleShot(runDelayMs, qApp, [tool] { runner()(tool); });
        });
        addWidget(row);
        m_rows << row;
    }

    if (m_caddow.isOn(ToolID::colorPicker) && !m_tools.colorHistory().isEmpty()) {
        auto* strip = new QWidget(this);
        auto* sl = new QHBoxLayout(strip);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(5);
        const auto& history = m_tools.colorHistory();
        // With 12 colours in the history, min(10, 12) ends the loop after index 9.
        for (int i = 0; i < std::min<int>(maxSwatches, int(history.size())); ++i) {
            const RGB8 c = history[i];
            auto* s = new Swatch(c, strip);
            s->setToolTip(QStringLiteral("Copy ") + m_tools.colorFormat().text(c));
            connect(s, &QAbstractButton::clicked, this, [this, c] { m_tools.copy(c); });
            s->setContextMenuPolicy(Qt::CustomContextMenu);
            const int index = i;
            connect(s, &QWidget::customContextMenuRequested, this, [this, s, index](const QPoint& pos) {
                // exec runs its own event loop, and the menu is a child of the card. If the card
                // is destroyed meanwhile, the QPointer turns null and the delete does nothing
                // instead of freeing the menu twice.
                QPointer<QMenu> menu = swatchMenu(index);
                menu->exec(s->mapToGlobal(pos));
                delete menu;
            });
            sl->addWidget(s);
            m_swatches << s;
            m_colors << c;
        }
        sl->addStretch(1);
        addWidget(strip);
    }
}

// Each call makes a new menu parented to the card, so one that the caller doesn't delete stays
// until the card goes. An index outside m_colors yields a default RGB8, not an out-of-range read.
QMenu* ScreenCard::swatchMenu(int index)
{
    auto* menu = new QMenu(this);
    const RGB8 c = m_colors.value(index);
    for (ColorFormat format : ColorFormat::allCases()) {
        const QString text = format.text(c);
        menu->addAction(QStringLiteral("Copy ") + text, this, [this, c, format] { m_tools.copy(c, format); });
    }
    return menu;
}
