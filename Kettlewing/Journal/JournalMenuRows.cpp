/*
 * Builds the File Journal's menu rows: one opens its window, the other undoes the newest entry not
 * yet undone. The undo row is thrown away and built anew on each entriesChanged, so it follows the
 * journal. Both clicks hand their work to the tool through the event loop, because the menu is
 * hidden or the row replaced as a result of the click.
 */
#include "Kettlewing/Journal/JournalMenuRows.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Child widgets make up the row and let the mouse through, so a click on the icon or a label
// reaches the button. Only the pressed tint is painted here.
class OpenRow : public QAbstractButton {
public:
    OpenRow(const QString& shortcut, QWidget* parent) : QAbstractButton(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 2, 0, 2);
        l->setSpacing(10);
        auto* tile = new ToolTile(Catalog::info(ToolID::fileJournal).symbol, 24, false, this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(tile);
        auto* label = new QLabel(QStringLiteral("File Journal…"), this);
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
        // Not drawn by paintEvent(); Qt offers a button's text to screen readers as its name.
        setText(QStringLiteral("File Journal…"));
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
} // namespace

JournalMenuRows::JournalMenuRows(FileJournalTool& tool, Caddow& caddow, QWidget* parent)
    : QWidget(parent), m_tool(tool), m_caddow(caddow)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(Card::spacing);
    const auto shortcut = caddow.shortcut(ToolID::fileJournal);
    m_open = new OpenRow(shortcut ? shortcut->display() : QString(), this);
    connect(m_open, &QAbstractButton::clicked, this, [&tool] {
        if (auto* key = QApplication::activeWindow()) key->hide();
        if (auto* popup = QApplication::activePopupWidget()) popup->hide();
        // The timer hangs on the tool, not on this widget, so the window still opens if the menu
        // is destroyed during the delay.
        QTimer::singleShot(openDelayMs, &tool, [&tool] { tool.openWindow(); });
    });
    l->addWidget(m_open);
    connect(&tool, &FileJournalTool::entriesChanged, this, &JournalMenuRows::rebuildUndo);
    rebuildUndo();
}

void JournalMenuRows::rebuildUndo()
{
    if (m_undo) {
        // Hidden at once so that the old and new rows don't show together; deleteLater() keeps the
        // button valid until control is back in the event loop.
        m_undo->hide();
        m_undo->deleteLater();
        m_undo = nullptr;
    }
    const auto& entries = m_tool.entries();
    const auto newest = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e.undone; });
    // With nothing left to undo there is no row, and m_undo stays null.
    if (newest == entries.end()) return;
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("undoRow"));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(Symbols::icon(QStringLiteral("arrow.uturn.backward")));
    b->setText(QStringLiteral("Undo: ") + JournalEntry::title(newest->kind) + QLatin1Char(' ') +
               newest->newName());
    // The iterator points into a list that can change before the click, so the lambda keeps a copy
    // and undoes the very entry the row names.
    const JournalEntry entry = *newest;
    // The row goes away with the change it makes, so the undo runs after the click is done.
    connect(b, &QToolButton::clicked, &m_tool, [tool = &m_tool, entry] {
        QMetaObject::invokeMethod(
            tool, [tool, entry] { tool->undoAndTell(entry); }, Qt::QueuedConnection);
    });
    layout()->addWidget(b);
    m_undo = b;
}

QWidget* makeJournalFinderCard(Caddow& caddow)
{
    // The caller must expect null. Returning here also means that a switched-off journal isn't
    // created just for this card.
    if (!caddow.isOn(ToolID::fileJournal)) return nullptr;
    auto* card = new Card;
    auto* title = new QLabel(QStringLiteral("Finder"), card);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    card->addWidget(title);
    card->addWidget(new JournalMenuRows(FileJournalTool::shared(), caddow, card));
    return card;
}
