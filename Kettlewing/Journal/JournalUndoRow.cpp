#include "Kettlewing/Journal/JournalUndoRow.h"

#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Look/Symbols.h"

#include <QToolButton>
#include <QVBoxLayout>

JournalUndoRow::JournalUndoRow(FileJournalTool& tool, QWidget* parent) : QWidget(parent), m_tool(tool)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    connect(&tool, &FileJournalTool::entriesChanged, this, &JournalUndoRow::rebuildUndo);
    rebuildUndo();
}

void JournalUndoRow::rebuildUndo()
{
    if (m_undo) {
        m_undo->hide();
        m_undo->deleteLater();
        m_undo = nullptr;
    }
    const auto& entries = m_tool.entries();
    const auto newest = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e.undone; });
    // Hidden, it takes no room in the card; a row on its own is never shown as a window.
    if (newest == entries.end()) {
        hide();
        return;
    }
    if (parentWidget()) show();
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("undoRow"));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(Symbols::icon(QStringLiteral("arrow.uturn.backward")));
    b->setText(QStringLiteral("Undo: ") + JournalEntry::title(newest->kind) + QLatin1Char(' ') +
               newest->newName());
    const JournalEntry entry = *newest;
    // The row goes away with the change it makes, so the undo runs after the click is done.
    connect(b, &QToolButton::clicked, &m_tool, [tool = &m_tool, entry] {
        QMetaObject::invokeMethod(
            tool, [tool, entry] { tool->undoAndTell(entry); }, Qt::QueuedConnection);
    });
    layout()->addWidget(b);
    m_undo = b;
}
