/*
 * Shows the closed-window list in two places: a settings pane with a row for each entry, and a
 * single menu row for the newest. Neither changes the list itself: a click calls the tool, the
 * tool saves the list and emits closedChanged, and both views rebuild from closed(). A rebuild can
 * therefore start inside the click of a button it is about to replace, which is why old widgets
 * are hidden at once but deleted later, and why click handlers keep their own copy of the entry.
 */
#include "Kettlewing/Reopen/ReopenViews.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Reopen/ReopenWindows.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "Platform/AppCatalog.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString toolSymbol()
{
    return Catalog::info(ToolID::reopenWindow).symbol;
}

// The icon of the app installed under the entry's id, as the menus show it; none without one.
QIcon closedAppIcon(const QString& id)
{
    const QString icon = Platform::get<AppCatalog>().iconOf(id);
    if (icon.isEmpty()) return {};
    // The icon is either a file path or a theme name. A QIcon made from a missing file isn't null,
    // so the file is checked first; otherwise the row would keep an empty image.
    if (QDir::isAbsolutePath(icon)) return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

} // namespace

// The document is checked before the menu item, so an entry with both reads as reopening its
// document. A web address doesn't count as one. An item path of File, Reopen Closed Window gives
// "through Reopen Closed Window".
QString closedRowHow(const ClosedWindow& entry)
{
    if (entry.document && entry.document->startsWith(QLatin1String("file://")))
        return QStringLiteral("reopens its document");
    if (!entry.reopenItem) return QStringLiteral("can't come back");
    // A path that is present but empty still means the menu; this check also keeps last() off an
    // empty list.
    if (entry.reopenItem->isEmpty()) return QStringLiteral("through the app's menu");
    return QStringLiteral("through ") + entry.reopenItem->last();
}

ClosedRow::ClosedRow(const ClosedWindow& entry, ReopenWindows& tool, QWidget* parent) : QWidget(parent)
{
    // The buttons at the row's end, or under the words where the row is too narrow for both.
    auto* row = new FormRow(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* l = new QHBoxLayout;
    row->addLayout(l);
    const QIcon icon = closedAppIcon(entry.bundleID);
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(24, 24));
        l->addWidget(image);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = Look::wrapped(entry.title.isEmpty() ? QStringLiteral("Untitled") : entry.title, this);
    // The title comes from another app. Left to detect the format itself, the label could render a
    // title containing tags as rich text instead of showing it as it is.
    m_title->setTextFormat(Qt::PlainText);
    // The stored time is in seconds, cut to whole ones here, and shown as local time of day
    // without a date.
    const QString time = shortTime(QDateTime::fromSecsSinceEpoch(qint64(entry.closed)).time());
    m_detail = Look::caption(
        entry.appName + QStringLiteral(" · ") + time + QStringLiteral(" · ") + closedRowHow(entry), this);
    m_detail->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    l->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    row->addLayout(buttons);
    m_reopen = new WrapButton(QStringLiteral("Reopen"), this);
    // A row with no route back stays in the list with Reopen disabled; it can still be forgotten.
    m_reopen->setEnabled(!std::holds_alternative<ClosedWindow::NoRoute>(entry.route()));
    buttons->addWidget(m_reopen);
    auto* forget = new QToolButton(this);
    forget->setText(QStringLiteral("✕"));
    forget->setAutoRaise(true);
    forget->setToolTip(QStringLiteral("Forget it"));
    m_forget = forget;
    buttons->addWidget(forget);
    // The entry parameter may refer straight into the tool's list, which reopen() and remove()
    // change, so both handlers capture a copy. The QPointer turns a click into nothing once the
    // tool is gone.
    QPointer<ReopenWindows> t(&tool);
    connect(m_reopen, &QPushButton::clicked, this, [t, entry] {
        if (t) t->reopen(entry);
    });
    connect(forget, &QToolButton::clicked, this, [t, entry] {
        if (t) t->remove(entry);
    });
}

QString ClosedRow::titleText() const
{
    return m_title->text();
}
QString ClosedRow::detailText() const
{
    return m_detail->text();
}

ReopenOptions::ReopenOptions(ReopenWindows& tool, QWidget* parent) : QWidget(parent), m_tool(tool)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* how = new Card(this);
    how->addWidget(Look::headline(QStringLiteral("How to use it"), how));
    how->addWidget(Look::wrapped(
        QStringLiteral(
            "Close a window by mistake, press the shortcut above (⌃⌥⌘R to start with), and it "
            "comes back where it was. Press it again for the one closed before. A window that showed a "
            "document reopens that document; a browser window comes back through the browser's own "
            "Reopen Closed Window. A window that showed neither can't come back, and Kettlewing says so."),
        how, Look::Font::callout));
    outer->addWidget(how);

    auto* list = new Card(this);
    auto* header = new QWidget(list);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* hl = new FormRow(header);
    hl->addWidget(Look::headline(QStringLiteral("Recently closed"), header));
    m_clear = new WrapButton(QStringLiteral("Clear"), header);
    hl->addWidget(m_clear);
    list->addWidget(header);
    m_empty = Look::wrapped(QStringLiteral("Nothing closed yet."), list, Look::Font::callout, true);
    list->addWidget(m_empty);
    auto* rows = new QWidget(list);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    list->addWidget(rows);
    list->addWidget(Look::caption(
        QStringLiteral("The list keeps the last 20 windows: each one's app, title, document and "
                       "place, in Kettlewing's settings on this computer. Windows of an app that "
                       "quit aren't added."),
        list));
    outer->addWidget(list);

    // No rebuild is asked for here: clear() ends in closedChanged, which the next connection picks
    // up.
    connect(m_clear, &QPushButton::clicked, &tool, &ReopenWindows::clear);
    connect(&tool, &ReopenWindows::closedChanged, this, &ReopenOptions::rebuild);
    // The signal reports later changes, so this call shows what the tool already holds. It has to
    // follow the creation of m_clear, m_empty and m_rows, which rebuild() uses without checking.
    rebuild();
}

void ReopenOptions::rebuild()
{
    // The signal may come from a click in one of these rows. Deleting that row directly would
    // destroy the button while it is still emitting, so deletion waits for the event loop and
    // hide() takes the row off the screen meanwhile.
    for (ClosedRow* row : m_rowWidgets) {
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    const auto& closed = m_tool.closed();
    m_clear->setEnabled(!closed.isEmpty());
    m_empty->setVisible(closed.isEmpty());
    for (const ClosedWindow& entry : closed) {
        auto* row = new ClosedRow(entry, m_tool, this);
        m_rows->addWidget(row);
        m_rowWidgets << row;
    }
}

ReopenMenuRows::ReopenMenuRows(ReopenWindows& tool, Caddow& caddow, QWidget* parent)
    : QWidget(parent), m_tool(tool), m_caddow(caddow)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    connect(&tool, &ReopenWindows::closedChanged, this, &ReopenMenuRows::rebuild);
    // The button shows the shortcut beside its title, so a changed shortcut needs a new row even
    // when the list is the same.
    connect(&caddow, &Caddow::shortcutsChanged, this, &ReopenMenuRows::rebuild);
    rebuild();
}

// Reads the button when there is an entry and the label when the list is empty; rebuild() sets one
// of them and leaves the other null.
QString ReopenMenuRows::text() const
{
    if (m_button) return m_button->text();
    return m_label ? m_label->text() : QString();
}

void ReopenMenuRows::rebuild()
{
    // takeAt() hands over the layout item but not the widget in it, so the item is deleted here
    // and the widget separately, once the event loop gets to it.
    while (auto* item = layout()->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets still exist at this point but are on their way out. Clearing both pointers
    // first keeps text() and button() from reaching them, whichever branch follows.
    m_button = nullptr;
    m_label = nullptr;
    const auto& closed = m_tool.closed();
    if (closed.isEmpty()) {
        auto* row = new QWidget(this);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 2, 0, 2);
        rl->setSpacing(10);
        rl->addWidget(new ToolTile(toolSymbol(), 24, true, row));
        m_label = new QLabel(QStringLiteral("No closed windows yet"), row);
        m_label->setForegroundRole(QPalette::PlaceholderText);
        rl->addWidget(m_label);
        rl->addStretch(1);
        layout()->addWidget(row);
        return;
    }
    // Copied so that the click reopens the window named on the button, even if the list has
    // changed by the time the action runs.
    const ClosedWindow newest = closed.first();
    const auto shortcut = m_caddow.workingShortcut(ToolID::reopenWindow);
    // An untitled window goes by its app: with the name Files, the row reads "Reopen Files
    // window". Without a working shortcut the key text is empty.
    auto* button = new RowButton(new ToolTile(toolSymbol(), 24),
                                 QStringLiteral("Reopen ") + (newest.title.isEmpty()
                                                                  ? newest.appName + QStringLiteral(" window")
                                                                  : newest.title),
                                 shortcut ? shortcut->display() : QString(), this);
    // The panel goes first so it doesn't cover the window that comes back.
    button->runOnClick(100, [t = QPointer<ReopenWindows>(&m_tool), newest] {
        if (t) t->reopen(newest);
    });
    m_button = button;
    layout()->addWidget(button);
}
