#include "Kettlewing/MouseTools/MouseMenuRows.h"

#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

MouseActionRow::MouseActionRow(ToolID tool, const QString& keys, std::function<void()> action,
                               QWidget* parent)
    : RowButton(parent), m_tool(tool)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 2, 0, 2);
    l->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(m_title);
    l->addStretch(1);
    auto* k = new QLabel(keys, this);
    k->setObjectName(QStringLiteral("shortcut"));
    k->setForegroundRole(QPalette::PlaceholderText);
    k->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(k);
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // The panel goes first, so the overlays open over what the audience sees.
        if (QWidget* panel = window(); panel && panel != this) panel->hide();
        QTimer::singleShot(SectionCard::runDelayMs, qApp, action);
    });
}

void MouseActionRow::setLook(const QString& symbol, const QString& title)
{
    m_title->setText(title);
    setText(title);
    if (m_tile && m_tile->symbol() == symbol) return;
    // The tile shows the action's symbol in its tool's colour.
    auto* tile = new ToolTile(symbol, 24, false, this);
    tile->setColor(ToolTile(Catalog::info(m_tool).symbol, 24).color());
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = static_cast<QHBoxLayout*>(layout());
    if (m_tile) {
        l->replaceWidget(m_tile, tile);
        m_tile->deleteLater();
    } else {
        l->insertWidget(0, tile);
    }
    m_tile = tile;
}

QString MouseActionRow::symbol() const
{
    return m_tile->symbol();
}

MouseMenuRows::MouseMenuRows(MouseTools& tools, QWidget* parent) : QWidget(parent), m_tools(tools)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QPointer<MouseTools> t(&tools);
    m_highlight = new MouseActionRow(
        ToolID::mouseTools, QStringLiteral("⌃⌥⌘H"),
        [t] {
            if (t) t->toggleHighlight();
        },
        this);
    m_cross = new MouseActionRow(
        ToolID::mouseTools, QStringLiteral("⌃⌥⌘X"),
        [t] {
            if (t) t->toggleCrosshairs();
        },
        this);
    column->addWidget(m_highlight);
    column->addWidget(m_cross);
    connect(&tools, &MouseTools::highlightingChanged, this, &MouseMenuRows::refresh);
    connect(&tools, &MouseTools::crosshairsChanged, this, &MouseMenuRows::refresh);
    refresh();
}

void MouseMenuRows::refresh()
{
    const QString check = QStringLiteral("checkmark.circle.fill");
    if (m_tools.highlighting())
        m_highlight->setLook(check, QStringLiteral("Stop Highlighting Clicks"));
    else
        m_highlight->setLook(QStringLiteral("circle.dashed"), QStringLiteral("Highlight Clicks"));
    if (m_tools.crosshairs())
        m_cross->setLook(check, QStringLiteral("Hide Crosshairs"));
    else
        m_cross->setLook(QStringLiteral("plus"), QStringLiteral("Crosshairs"));
}
