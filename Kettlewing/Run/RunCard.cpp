#include "Kettlewing/Run/RunCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Run/RunTool.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using Look::Font;

RunCard::RunCard(Caddow& caddow, QWidget* parent) : Card(parent)
{
    addWidget(Look::label(tr("Launcher"), Font::headline, false, false, this));
    m_open = new QPushButton(this);
    m_open->setFlat(true);
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    auto* row = new QHBoxLayout(m_open);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ToolTile(Catalog::info(ToolID::run).symbol, 24, false, m_open));
    row->addWidget(new QLabel(tr("Run…"), m_open));
    row->addStretch(1);
    if (const auto shortcut = caddow.workingShortcut(ToolID::run))
        row->addWidget(Look::label(shortcut->display(), Font::callout, true, false, m_open));
    m_open->setMinimumSize(row->sizeHint().expandedTo(QSize(0, 28)));
    addWidget(m_open);
    connect(m_open, &QPushButton::clicked, this, [] {
        // The panel goes first, so the launcher takes the keyboard from the app below it.
        if (QWidget* window = QApplication::activeWindow()) window->hide();
        QTimer::singleShot(150, qApp, [] { RunTool::shared().open({}); });
    });
}
