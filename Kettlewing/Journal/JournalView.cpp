/*
 * Shows the journal as a list of rows under day headings, with a search field, kind buttons and
 * undo. Entries from the tool pass through filtered() and then days(), and the groups are kept so
 * that appendRows() can turn them into widgets a batch at a time as the user scrolls. A change to
 * the entries, the query or the kind goes through rebuild(), which discards the rows and starts
 * again at the top of the groups; a change to the note, keep period or pause only refreshes the
 * labels. Rows act on the tool directly, and its signals bring the result back to the view.
 */
#include "Kettlewing/Journal/JournalView.h"

#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "KettlewingKit/Journal/JournalRules.h"
#include "Platform/Clipboard.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The most rows one appendRows() call makes, so a long journal doesn't create all its widgets at
// once. 400 entries take three calls: 150, 150 and 100.
constexpr size_t rowsPerStep = 150;

// One clock for every view. As a static inside the function it is made on first use, and the
// reference returned lets setNowForTesting() replace it.
std::function<QDateTime()>& nowSource()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

QDateTime dateOf(const JournalEntry& e)
{
    // Entry dates are seconds, with fractions, counted from the reference date. Adding the offset
    // moves them to the Unix epoch, and the factor turns them into milliseconds: half a second
    // becomes 500.
    return QDateTime::fromMSecsSinceEpoch(qint64((e.date + referenceDateOffset) * 1000.0));
}

// The search field keeps Ctrl+Z for its own typing; with nothing of its own to undo, the key
// reaches the window's Undo Latest.
class UndoPassesThrough : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride before it looks for a matching shortcut, and a widget that
        // accepts it keeps the key. Returning true below stops the line edit from seeing the event
        // and accepting it, so the shortcut on Undo Latest can fire. All other events go on to the
        // field.
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        return field && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) &&
               !field->isUndoAvailable();
    }
};

// A one-line label that shortens its text in the middle when it doesn't fit.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
    {
        setToolTip(text);
        setMinimumWidth(40);
        // Ignored keeps the text's length out of the layout's width, so a long path can't widen
        // the row. The label starts without text; the first resize fills it in.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Always shortened from the full text, never from what is showing, so a label made wider
        // gets its letters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};
} // namespace

// The row keeps its own copy of the entry and is never updated in place. When an entry changes,
// for example by being undone, the view makes a new row.
JournalRow::JournalRow(const JournalEntry& entry, FileJournalTool& tool, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_tool(tool)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(10);
    // The kind's symbol in File Journal's colour: a rename's symbol is Glenrow's own.
    auto* tile = new ToolTile(JournalEntry::symbol(entry.kind), 26, entry.undone, this);
    tile->setTool(ToolID::fileJournal);
    row->addWidget(tile);

    auto* text = new QWidget(this);
    auto* lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto* nameLine = new QWidget(text);
    auto* names = new QHBoxLayout(nameLine);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(4);
    // A long name is shortened in its middle, keeping its ending, so the row keeps to the window.
    auto medium = [&](const QString& s) {
        QLabel* l = Look::oneLine(s, {}, nameLine, Qt::ElideMiddle);
        QFont f = l->font();
        f.setWeight(QFont::Medium);
        l->setFont(f);
        l->setObjectName(QStringLiteral("name"));
        return l;
    };
    // Only a rename shows two names with an arrow between them. The other kinds show the new name,
    // and the line below tells the folders.
    if (entry.kind == JournalEntry::Kind::renamed) {
        names->addWidget(medium(entry.oldName()));
        auto* arrow = new QLabel(nameLine);
        // The arrow follows the font: a text height of 16 gives 12 pixels. The device pixel ratio
        // is passed along for the screen's scale.
        const int side = fontMetrics().height() * 3 / 4;
        arrow->setPixmap(Symbols::pixmap(QStringLiteral("arrow.right"), side,
                                         palette().color(QPalette::WindowText), devicePixelRatioF()));
        names->addWidget(arrow);
    }
    names->addWidget(medium(entry.newName()));
    names->addStretch(1);
    lines->addWidget(nameLine);
    auto* detailLabel = new ElidedLabel(detail(entry, tool.places().home), text);
    detailLabel->setObjectName(QStringLiteral("detail"));
    QFont df = detailLabel->font();
    df.setPointSizeF(df.pointSizeF() * 0.85);
    detailLabel->setFont(df);
    detailLabel->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(detailLabel);
    row->addWidget(text, 1);
    if (entry.undone) {
        // The effect sits on the text block alone, so the time and the "Undone" pill keep their
        // full strength.
        auto* faded = new QGraphicsOpacityEffect(text);
        faded->setOpacity(0.55);
        text->setGraphicsEffect(faded);
    }

    auto* time = Look::label(shortTime(dateOf(entry).time()), Look::Font::caption, true, false, this);
    time->setObjectName(QStringLiteral("time"));
    row->addWidget(time);

    if (entry.undone) {
        row->addWidget(new Pill(QStringLiteral("Undone"), palette().color(QPalette::PlaceholderText), this));
    } else {
        m_undo = new QPushButton(QStringLiteral("Undo"), this);
        // The plan is asked for once, when the row is built. If the item can't be moved back, the
        // button is disabled and its tooltip gives the plan's reason. A later change on disk shows
        // here only after the next rebuild.
        const auto plan = tool.plan(entry);
        m_undo->setEnabled(plan.isMove());
        m_undo->setToolTip(plan.isMove() ? QStringLiteral("Put it back where it was") : plan.reason);
        // The row is rebuilt by the change this makes; it must not be deleted under its own click.
        connect(m_undo, &QPushButton::clicked, this, [&tool, e = entry] {
            // The queued call is addressed to the tool and carries its own copy of the entry, so
            // it still runs if the row is gone by then.
            QMetaObject::invokeMethod(
                &tool, [&tool, e] { tool.undo(e); }, Qt::QueuedConnection);
        });
        row->addWidget(m_undo);
    }
    auto* show = new QToolButton(this);
    show->setObjectName(QStringLiteral("reveal"));
    show->setAutoRaise(true);
    show->setIcon(Symbols::icon(QStringLiteral("magnifyingglass")));
    show->setToolTip(QStringLiteral("Show in the file manager"));
    connect(show, &QToolButton::clicked, this, [&tool, e = entry] { tool.reveal(e); });
    row->addWidget(show);
}

// Names folders and not the items themselves, as the row's first line has the names. A file moved
// from Documents to Desktop in the home folder reads "~/Documents → ~/Desktop". Trashed entries
// leave out the destination and restored ones the origin, because the Trash's own path would tell
// the user nothing.
QString JournalRow::detail(const JournalEntry& e, const std::string& home)
{
    const QString from = JournalRules::abbreviate(JournalRules::parentFolder(e.from), home);
    const QString to = JournalRules::abbreviate(JournalRules::parentFolder(e.to), home);
    switch (e.kind) {
    case JournalEntry::Kind::moved:
        return from + QStringLiteral("  \u2192  ") + to;
    case JournalEntry::Kind::renamed:
        return QStringLiteral("In ") + from;
    case JournalEntry::Kind::trashed:
        return QStringLiteral("From ") + from + QStringLiteral(" to the Trash");
    case JournalEntry::Kind::restored:
        return QStringLiteral("From the Trash to ") + to;
    }
    // Reached only by a value outside the four kinds. The switch has no default, so a compiler can
    // warn when a new kind isn't handled.
    return {};
}

void JournalRow::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() waits until the menu closes, so the menu can live on the stack. The actions hold
    // copies of the full paths, not the shortened ones the row shows.
    QMenu menu(this);
    const QString from = QString::fromStdString(m_entry.from);
    const QString to = QString::fromStdString(m_entry.to);
    menu.addAction(QStringLiteral("Copy Old Path"), [from] { Platform::get<Clipboard>().setText(from); });
    menu.addAction(QStringLiteral("Copy New Path"), [to] { Platform::get<Clipboard>().setText(to); });
    menu.exec(event->globalPos());
}

JournalView::JournalView(FileJournalTool& tool, QWidget* parent) : QWidget(parent), m_tool(tool)
{
    setMinimumSize(640, 420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 10);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ToolTile(Catalog::info(ToolID::fileJournal).symbol, 30, false, this), 0,
                      Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("File Journal"), this);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    // On more lines where the search field leaves too little room for one.
    m_subtitle = Look::caption(QString(), this);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search names and folders"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    // The field is the filter's parent, so both go away together.
    m_search->installEventFilter(new UndoPassesThrough(m_search));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& q) {
        m_query = q;
        rebuild();
    });
    header->addWidget(m_search, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(0);
    m_kinds = new QButtonGroup(this);
    m_kinds->setExclusive(true);
    // Id 0 stands for all kinds, and a kind's id is its enum value plus one, so the kind with
    // value 0 gets id 1. The click handler below and setKind() rely on the same shift.
    auto addSegment = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setCheckable(true);
        b->setFlat(false);
        m_kinds->addButton(b, id);
        kinds->addWidget(b);
    };
    addSegment(QStringLiteral("All"), 0);
    for (auto k : JournalEntry::kinds())
        addSegment(JournalEntry::title(k), int(k) + 1);
    m_kinds->button(0)->setChecked(true);
    kinds->addStretch(1);
    connect(m_kinds, &QButtonGroup::idClicked, this, [this](int id) {
        m_kind = id == 0 ? std::nullopt : std::optional<JournalEntry::Kind>(JournalEntry::Kind(id - 1));
        rebuild();
    });
    outer->addLayout(kinds);

    outer->addWidget(Look::divider(this));

    m_stack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_column = new QWidget;
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(2);
    // This stretch stays the last item in the column. It pushes a short list to the top,
    // appendRows() inserts before it, and rebuild() removes everything but it.
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(m_column);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // The next batch is made when the view comes within 200 pixels of the end, before the user
        // reaches it. Once all the groups are used up the call does nothing.
        if (v >= m_scroll->verticalScrollBar()->maximum() - 200) appendRows();
    });
    m_stack->addWidget(m_scroll);

    auto* empty = new QWidget(m_stack);
    auto* el = new QVBoxLayout(empty);
    el->addStretch(1);
    el->addWidget(new ToolTile(QStringLiteral("clock.arrow.circlepath"), 48, true, empty), 0,
                  Qt::AlignHCenter);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setFont(tf);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    el->addWidget(m_emptyTitle);
    m_emptyText = Look::wrapped(QString(), empty, Look::Font::body, true);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setMaximumWidth(380);
    // Centred by the room either side, not by alignment: an aligned item gets its narrow hint's
    // width, too narrow for the height its lines were given.
    auto* emptyRow = new QHBoxLayout;
    emptyRow->addStretch(1);
    // At 100 to 1 against the stretches, the text gets nearly all the width up to its maximum of
    // 380, and the stretches share the rest.
    emptyRow->addWidget(m_emptyText, 100);
    emptyRow->addStretch(1);
    el->addLayout(emptyRow);
    el->addStretch(1);
    m_stack->addWidget(empty);
    outer->addWidget(m_stack, 1);

    outer->addWidget(Look::divider(this));
    auto* footer = new QHBoxLayout;
    m_note = Look::label(QString(), Look::Font::caption, true, false, this);
    m_note->setObjectName(QStringLiteral("note"));
    footer->addWidget(m_note, 1);
    m_undoLatest = new QPushButton(QStringLiteral("Undo Latest"), this);
    m_undoLatest->setShortcut(QKeySequence::Undo);
    connect(m_undoLatest, &QPushButton::clicked, &tool, [&tool] { tool.undoLatest(); });
    // At its own width at the right, with or without a note beside it.
    footer->addWidget(m_undoLatest, 0, Qt::AlignRight);
    outer->addLayout(footer);

    // Only a change to the entries needs new rows. The other three signals touch just the labels,
    // which keeps the list and its scroll position as they are.
    connect(&tool, &FileJournalTool::entriesChanged, this, &JournalView::rebuild);
    connect(&tool, &FileJournalTool::noteChanged, this, &JournalView::updateLabels);
    connect(&tool, &FileJournalTool::keepDaysChanged, this, &JournalView::updateLabels);
    connect(&tool, &FileJournalTool::pausedChanged, this, &JournalView::updateLabels);
    // Comes last because it uses the stack, the column, the note and the undo button made above.
    rebuild();
}

// An empty function brings the system clock back. Views already open keep their headings until
// their next rebuild.
void JournalView::setNowForTesting(std::function<QDateTime()> now)
{
    nowSource() = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
}

// Compares each entry only with the last group, so the entries must come in date order; today,
// yesterday, today would give three groups with "Today" twice. Days are calendar days in local
// time: a change at 23:59 is "Yesterday" two minutes later. A group is made only when an entry
// needs it, so none is empty.
std::vector<JournalView::DayGroup> JournalView::days(const std::vector<JournalEntry>& entries,
                                                     const QDateTime& now, const QLocale& locale)
{
    const QDate today = now.toLocalTime().date();
    std::vector<DayGroup> groups;
    for (const auto& e : entries) {
        const QDate day = dateOf(e).toLocalTime().date();
        QString label;
        if (day == today)
            label = QStringLiteral("Today");
        else if (day == today.addDays(-1))
            label = QStringLiteral("Yesterday");
        else
            label = locale.toString(day, QLocale::LongFormat);
        if (groups.empty() || groups.back().first != label) groups.push_back({label, {}});
        groups.back().second.push_back(e);
    }
    return groups;
}

std::vector<JournalEntry> JournalView::filtered(const std::vector<JournalEntry>& entries,
                                                const QString& query, std::optional<JournalEntry::Kind> kind)
{
    // An entry must pass both the search and the kind. Without a kind the search result is
    // returned as it is; otherwise the entries left keep their order, which days() depends on.
    auto out = JournalRules::search(entries, query);
    if (kind)
        out.erase(std::remove_if(out.begin(), out.end(), [&](const auto& e) { return e.kind != *kind; }),
                  out.end());
    return out;
}

void JournalView::setQuery(const QString& query)
{
    // Goes through the field, whose textChanged handler stores the query and rebuilds. Setting the
    // text it already has emits nothing, so nothing is rebuilt.
    m_search->setText(query);
}

void JournalView::setKind(std::optional<JournalEntry::Kind> kind)
{
    // The group is exclusive, so this also unchecks the previous button. Checking in code doesn't
    // emit idClicked, which is why the kind is stored and the list rebuilt here as well.
    m_kinds->button(kind ? int(*kind) + 1 : 0)->setChecked(true);
    m_kind = kind;
    rebuild();
}

void JournalView::rebuild()
{
    // Read before the rows go, as the scroll range shrinks with them.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Takes from the front until only the closing stretch is left. Removing an item from a layout
    // frees neither the item nor its widget: the item is deleted here, and the widget waits for
    // the event loop in case one of its events is still being handled.
    while (m_columnLayout->count() > 1) {
        auto* item = m_columnLayout->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_titles.clear();
    const auto shown = filtered(m_tool.entries(), m_query, m_kind);
    m_groups = days(shown, nowSource()());
    // The two positions and the groups belong together: new groups with old positions would skip
    // entries or point past the end.
    m_group = 0;
    m_inGroup = 0;
    if (shown.empty()) {
        // An empty list has two causes, and the text tells them apart: the journal holds nothing,
        // or the search and kind filter let nothing through.
        const bool none = m_tool.entries().empty();
        m_emptyTitle->setText(none ? QStringLiteral("Nothing yet") : QStringLiteral("No match"));
        m_emptyText->setText(
            none ? QStringLiteral("Move, rename or trash something in your home folder, in the "
                                  "file manager or any app, and it shows here with an Undo.")
                 : QStringLiteral("Try fewer words, or All."));
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
        appendRows();
        // Makes enough rows to cover the old scroll position, reckoned at 30 pixels a row. At 9000
        // pixels that is 300 rows, so one more batch follows the first 150.
        while (size_t(m_rows.size()) < size_t(scrolled / 30) && m_group < m_groups.size())
            appendRows();
        m_scroll->verticalScrollBar()->setValue(scrolled);
    }
    updateLabels();
}

// Continues where the last call stopped: m_group is the current day and m_inGroup the next entry
// in it. With days of 100 and 120 entries, the first call makes 100 rows and 50 of the second day,
// leaving the positions at 1 and 50; the next makes the remaining 70.
void JournalView::appendRows()
{
    size_t made = 0;
    while (m_group < m_groups.size() && made < rowsPerStep) {
        const auto& [title, entries] = m_groups[m_group];
        // The heading is made only at the start of a day, so a day split between two calls gets
        // one. The loop has room for at least one row here, so no heading ends a batch alone.
        if (m_inGroup == 0) {
            auto* header = new QLabel(title, m_column);
            header->setObjectName(QStringLiteral("section"));
            header->setContentsMargins(6, 8, 0, 2);
            m_columnLayout->insertWidget(m_columnLayout->count() - 1, header);
            m_titles << title;
        }
        for (; m_inGroup < entries.size() && made < rowsPerStep; ++m_inGroup, ++made) {
            auto* row = new JournalRow(entries[m_inGroup], m_tool, m_column);
            m_columnLayout->insertWidget(m_columnLayout->count() - 1, row);
            m_rows << row;
        }
        // Moves on only when the day is finished. If the batch filled up first, both positions
        // stay for the next call.
        if (m_inGroup >= entries.size()) {
            ++m_group;
            m_inGroup = 0;
        }
    }
}

void JournalView::updateLabels()
{
    m_subtitle->setText(m_tool.paused()
                            ? QStringLiteral("Paused")
                            : QStringLiteral("Every move, rename and trip to the Trash in your home "
                                             "folder, for %1 days")
                                  .arg(m_tool.keepDays()));
    m_note->setText(m_tool.note());
    // An empty note is hidden, not just blank, and so takes no room in the footer.
    m_note->setVisible(!m_tool.note().isEmpty());
    m_undoLatest->setEnabled(m_tool.hasUndoable());
}

QStringList JournalView::sectionTitles() const
{
    // Holds only the headings made so far; days further down are added as the list scrolls.
    return m_titles;
}

QList<JournalRow*> JournalView::rows() const
{
    // Like the titles, these are only the rows made so far. The pointers are good until the next
    // rebuild, which schedules the rows for deletion.
    return m_rows;
}

QString JournalView::emptyTitle() const
{
    // The label keeps its old text while the list is showing, so the page is checked first and an
    // empty string means there are rows.
    return m_stack->currentIndex() == 1 ? m_emptyTitle->text() : QString();
}

bool JournalView::showsList() const
{
    return m_stack->currentIndex() == 0;
}

QString JournalView::subtitle() const
{
    return m_subtitle->text();
}

QString JournalView::footerNote() const
{
    return m_note->text();
}
