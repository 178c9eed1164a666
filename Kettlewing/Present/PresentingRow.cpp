#include "Kettlewing/Present/PresentingRow.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Present/PresentTools.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

PresentingRow::PresentingRow(const QString& symbol, ToolID tileOf, const QString& title, const QString& keys,
                             std::function<void()> action, QWidget* parent)
    : RowButton(parent), m_symbol(symbol), m_keys(keys)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 2, 0, 2);
    l->setSpacing(10);
    auto* tile = new ToolTile(symbol, 24, false, this);
    // The tool's colour, whatever symbol the row shows.
    tile->setColor(IconTheme::shared().tileColor(Catalog::info(tileOf).symbol, {}));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(tile);
    m_title = new QLabel(title, this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(m_title);
    l->addStretch(1);
    auto* reminder = new QLabel(keys, this);
    reminder->setObjectName(QStringLiteral("shortcut"));
    reminder->setForegroundRole(QPalette::PlaceholderText);
    reminder->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(reminder);
    setText(title);
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (QWidget* panel = window(); panel && panel != this) panel->hide();
        QTimer::singleShot(runDelayMs, qApp, action);
    });
}

void PresentingRow::setTitle(const QString& title)
{
    m_title->setText(title);
    setText(title);
}

QWidget* PresentingRow::block(const QList<PresentingRow*>& rows)
{
    auto* column = new QWidget;
    // The card's width, so every row's keys end at its right edge.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(Card::spacing);
    for (PresentingRow* row : rows)
        l->addWidget(row);
    return column;
}

QWidget* zoomDrawRows(const Caddow& caddow)
{
    QList<PresentingRow*> rows;
    rows << new PresentingRow(QStringLiteral("plus.magnifyingglass"), ToolID::zoomDraw,
                              QStringLiteral("Zoom"), QStringLiteral("⌃⌥⌘Z"),
                              [] { PresentTools::shared().zoom(); });
    if (!caddow.isOn(ToolID::stage))
        rows << new PresentingRow(QStringLiteral("pencil.tip"), ToolID::zoomDraw,
                                  QStringLiteral("Draw on the Screen"), QStringLiteral("⌃⌥⌘D"),
                                  [] { PresentTools::shared().draw(); });
    rows << new PresentingRow(QStringLiteral("timer"), ToolID::zoomDraw, QStringLiteral("Break Timer"),
                              QStringLiteral("⌃⌥⌘B"), [] { PresentTools::shared().startBreak(); });
    return PresentingRow::block(rows);
}
