/*
 * Builds the tool window for recording and managing tapes, and hands the store the functions that
 * make its recorder, panel and player window. Control runs in a circle: a click calls the store,
 * the store's `changed` signal brings `refresh`, and that reads the state back into the widgets.
 * The rows are rebuilt only when the lists or the export state they depend on differ from the
 * copies kept at the last rebuild. A rename is the one state held here, so starting or ending it
 * rebuilds the rows directly.
 */
#include "Kettlewing/Tape/TapePanel.h"

#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Tape/TapePlayerWindow.h"
#include "Kettlewing/Tape/TapeRecorder.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "KettlewingKit/Tape/TapeInfo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A tape's name: a double click starts the rename.
class NameLabel : public QLabel {
public:
    NameLabel(const QString& text, std::function<void()> onDoubleClick)
        : QLabel(text), m_onDoubleClick(std::move(onDoubleClick))
    {
        // A name containing markup is shown as typed rather than rendered.
        setTextFormat(Qt::PlainText);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        // A long name takes more lines, never the list wider than the panel.
        setWordWrap(true);
        // A wrapped label's height depends on its width, so the policy has to say so for the
        // layout to ask for the taller size.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The callback may rebuild the list and take this label out of it. The label is still
        // alive for the next line because rows are removed with `deleteLater`, not deleted at
        // once.
        m_onDoubleClick();
        event->accept();
    }

private:
    std::function<void()> m_onDoubleClick;
};

} // namespace

// Creates the fixed widgets once; `refresh` afterwards only changes their texts, values and
// visibility. Only the rows inside the scroll area are made anew.
TapePanel::TapePanel(StageTape& store, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_store(store)
{
    setWindowTitle(QStringLiteral("Lesson Tape"));
    // Showing it leaves the focus where the presenter works; a click gives it the keys.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumSize(400, 300);
    resize(420, 460);
    Theme::tint(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* recordRow = new QHBoxLayout;
    recordRow->setSpacing(12);
    m_record = new QPushButton;
    m_record->setMinimumWidth(90);
    // Asks the store at the moment of the click instead of trusting the button's text, so one
    // button serves both actions.
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_store.recording())
            m_store.stop();
        else
            m_store.start();
    });
    m_clock = new QLabel;
    QFont clockFont = m_clock->font();
    clockFont.setPointSizeF(clockFont.pointSizeF() * 1.6);
    clockFont.setStyleHint(QFont::Monospace);
    clockFont.setFamily(QStringLiteral("monospace"));
    m_clock->setFont(clockFont);
    m_chapter = new QPushButton(QStringLiteral("Add Chapter"));
    connect(m_chapter, &QPushButton::clicked, this, [this] { m_store.addChapter(); });
    recordRow->addWidget(m_record);
    recordRow->addWidget(m_clock);
    recordRow->addWidget(m_chapter);
    recordRow->addStretch(1);
    layout->addLayout(recordRow);

    m_caption = Look::caption();
    Theme::setTextColor(m_caption, palette().color(QPalette::PlaceholderText));
    layout->addWidget(m_caption);
    m_problem = Look::caption();
    Theme::setTextColor(m_problem, QColor(255, 149, 0));
    layout->addWidget(m_problem);

    // The name and the bar share a widget of their own, so `refresh` can show or hide both with
    // one call.
    m_exportRow = new QWidget;
    auto* exportLayout = new QHBoxLayout(m_exportRow);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    m_exportName = Look::caption();
    m_exportName->setWordWrap(false);
    m_exportProgress = new QProgressBar;
    // Whole steps of a thousandth; `refresh` scales the store's 0 to 1 progress to this range, and
    // the two must agree.
    m_exportProgress->setRange(0, 1000);
    m_exportProgress->setTextVisible(false);
    exportLayout->addWidget(m_exportName);
    exportLayout->addWidget(m_exportProgress, 1);
    layout->addWidget(m_exportRow);

    layout->addWidget(Look::divider());

    m_empty = new QLabel(QStringLiteral("No tapes yet."));
    Theme::setTextColor(m_empty, palette().color(QPalette::PlaceholderText));
    layout->addWidget(m_empty);
    // Up and down only: the rows take the width there is.
    m_scroll = new ScrollColumn;
    // With the bar in place at all times, the rows keep the same width whether or not the list
    // overflows.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // This stretch stays the last item for good: it pushes the rows to the top, and `rebuildList`
    // clears and inserts only in front of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(list);
    layout->addWidget(m_scroll, 1);
    // With no list shown, what is left stacks at the top.
    layout->addStretch(0);

    // The signal tells only of later changes, so the first state is fetched by the direct call
    // that follows.
    connect(&m_store, &StageTape::changed, this, &TapePanel::refresh);
    refresh();
}

// Joins length, local date and time, and version count. A tape of 75 seconds with three versions
// gives "1:15", the date and time, then "3 versions"; a count of exactly 1 takes the singular.
QString TapePanel::detail(const TapeInfo& info)
{
    const QLocale locale;
    const QDateTime made = info.made.toLocalTime();
    const QString when =
        abbreviatedDate(made.date(), locale) + QStringLiteral(", ") + shortTime(made.time(), locale);
    const qsizetype n = info.versions.size();
    const QString versions = n == 1 ? QStringLiteral("1 version") : QStringLiteral("%1 versions").arg(n);
    return TapeInfo::clock(info.duration) + QStringLiteral(" · ") + when + QStringLiteral(" · ") + versions;
}

// Brings every widget in line with the store. It can run as often as the clock ticks, so it
// touches the rows only when their content is out of date.
void TapePanel::refresh()
{
    const bool recording = m_store.recording();
    m_record->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Record"));
    m_record->setIcon(
        Symbols::icon(recording ? QStringLiteral("stop.circle.fill") : QStringLiteral("record.circle")));
    QPalette p = m_record->palette();
    p.setColor(QPalette::Button, recording ? QColor(220, 38, 38) : Theme::brass());
    p.setColor(QPalette::ButtonText, Qt::white);
    m_record->setPalette(p);
    m_record->setAutoFillBackground(true);
    m_clock->setVisible(recording);
    m_clock->setText(TapeInfo::clock(m_store.elapsed()));
    m_chapter->setVisible(recording);
    m_caption->setText(recording ? recordingCaption : idleCaption);
    const auto& problem = m_store.problem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));
    const auto& exporting = m_store.exporting();
    m_exportRow->setVisible(exporting.has_value());
    if (exporting) {
        m_exportName->setText(QStringLiteral("Writing “%1”").arg(exporting->name));
        // Progress outside 0 to 1 is clamped first, then rounded: 0.4567 becomes 456.7 and is
        // shown as 457.
        m_exportProgress->setValue(int(std::lround(std::clamp(exporting->progress, 0.0, 1.0) * 1000)));
    }
    // `m_shown` has no value before the first rebuild, which forces one even for an empty store.
    // The export state counts too, because each row's Export button is enabled or disabled when
    // the row is built.
    const bool listChanged = !m_shown || *m_shown != m_store.tapes() || m_damagedShown != m_store.damaged() ||
                             m_exportingShown != exporting.has_value();
    if (listChanged) rebuildList();
}

// Replaces all rows. Text typed in an open rename survives, since `row` fills the new field from
// `m_name`, but the focus isn't restored here.
void TapePanel::rebuildList()
{
    // The copies are taken before the rows are built, so the next `refresh` compares against
    // exactly what is on show.
    m_shown = m_store.tapes();
    m_damagedShown = m_store.damaged();
    m_exportingShown = m_store.exporting().has_value();
    // Stops at one item, the trailing stretch.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        // The row may hold the field whose Return got us here: it goes once that is done.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // `takeAt` hands over the layout item, and deleting it leaves its widget alone, so the two
        // are disposed of separately.
        delete item;
    }
    const QList<TapeInfo>& tapes = *m_shown;
    const bool empty = tapes.isEmpty() && m_damagedShown.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    // Counts up from the front, so the tapes keep the store's order, the damaged ones follow them
    // and the stretch stays last.
    int at = 0;
    for (const TapeInfo& info : tapes)
        m_rows->insertWidget(at++, row(info));
    for (const StageTape::Damaged& tape : std::as_const(m_damagedShown))
        m_rows->insertWidget(at++, row(tape));
}

namespace {
// Returns the frame and sets `column` to the layout inside it. The style names the object, so the
// background and the rounded corners don't spread to the labels and buttons within.
QFrame* rowBox(QVBoxLayout*& column)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("tapeRow"));
    box->setStyleSheet(
        QStringLiteral("#tapeRow { background: rgba(127, 127, 127, 13); border-radius: 8px; }"));
    column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    return box;
}

// A row's buttons with `last` at its end, or under them where the row is too narrow.
FormRow* endedBy(FlowLayout* buttons, QPushButton* last)
{
    auto* row = new FormRow;
    // The others stay on one line beside it, or it goes under them.
    row->setLeastWidth(FormRow::ownWidth);
    row->addLayout(buttons);
    row->addWidget(last);
    return row;
}

QPushButton* smallButton(const QString& text)
{
    auto* b = new QPushButton(text);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    b->setFont(f);
    return b;
}
} // namespace

QWidget* TapePanel::row(const TapeInfo& info)
{
    QVBoxLayout* column = nullptr;
    QFrame* box = rowBox(column);

    // `m_editing` is a null id while nothing is being renamed, so at most the one matching tape
    // gets a field in place of its label.
    if (m_editing == info.id) {
        auto* field = new QLineEdit(m_name);
        field->setPlaceholderText(QStringLiteral("Name"));
        // Each keystroke is stored at once, so `commitRename` and a rebuild read `m_name` and
        // never need the field itself.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_name = text; });
        connect(field, &QLineEdit::returnPressed, this, &TapePanel::commitRename);
        m_field = field;
        column->addWidget(field);
    } else {
        // The handlers in this row capture `info` by value: the list it comes from is replaced at
        // the next rebuild, while a click can come at any time.
        column->addWidget(new NameLabel(info.name, [this, info] { startRename(info); }));
    }
    auto* detailLine = Look::caption(detail(info));
    Theme::setTextColor(detailLine, palette().color(QPalette::PlaceholderText));
    column->addWidget(detailLine);

    auto* actions = new FlowLayout;
    QPushButton* play = smallButton(QStringLiteral("Play"));
    connect(play, &QPushButton::clicked, this, [this, info] { m_store.play(info); });
    QPushButton* rename = smallButton(QStringLiteral("Rename"));
    connect(rename, &QPushButton::clicked, this, [this, info] { startRename(info); });
    QPushButton* exportMovie = smallButton(QStringLiteral("Export Movie…"));
    // Fixed when the row is built; the start and end of an export trigger a rebuild, which sets it
    // again.
    exportMovie->setEnabled(!m_store.exporting().has_value());
    connect(exportMovie, &QPushButton::clicked, this, [this, info] { m_store.exportMovie(info); });
    QPushButton* remove = smallButton(QStringLiteral("Delete"));
    remove->setToolTip(QStringLiteral("Moves the tape, its movie and every version to the Trash."));
    connect(remove, &QPushButton::clicked, this, [this, info] { m_store.remove(info); });
    actions->addWidget(play);
    actions->addWidget(rename);
    actions->addWidget(exportMovie);
    column->addLayout(endedBy(actions, remove));
    return box;
}

// A damaged tape offers only showing and deleting, and says why it can't be used. Without a name
// it goes under the general title.
QWidget* TapePanel::row(const StageTape::Damaged& tape)
{
    QVBoxLayout* column = nullptr;
    QFrame* box = rowBox(column);
    auto* title = new QLabel(tape.name.isEmpty() ? damagedTitle : tape.name);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* why = Look::caption(tape.why + QLatin1Char(' ') + movieKept);
    why->setTextFormat(Qt::PlainText);
    Theme::setTextColor(why, QColor(255, 149, 0));
    column->addWidget(why);

    auto* actions = new FlowLayout;
    QPushButton* show = smallButton(QStringLiteral("Show in File Manager"));
    connect(show, &QPushButton::clicked, this, [this, tape] { m_store.reveal(tape); });
    QPushButton* remove = smallButton(QStringLiteral("Delete"));
    remove->setToolTip(QStringLiteral("Moves the tape and its movie to the Trash."));
    connect(remove, &QPushButton::clicked, this, [this, tape] { m_store.remove(tape); });
    actions->addWidget(show);
    column->addLayout(endedBy(actions, remove));
    return box;
}

void TapePanel::startRename(const TapeInfo& info)
{
    // Both are set before the rebuild, because `row` reads them to decide which tape gets the
    // field and what it holds.
    m_name = info.name;
    m_editing = info.id;
    rebuildList();
    if (m_field) {
        // The field wants the keys: the panel takes them now, as after a click.
        activateWindow();
        m_field->setFocus();
        m_field->selectAll();
    }
}

void TapePanel::commitRename()
{
    // The id is kept and the edit ended before the store is called, so rows rebuilt during the
    // rename already show a label and not the field again.
    const QUuid id = m_editing;
    m_editing = QUuid();
    for (const TapeInfo& info : m_store.tapes())
        if (info.id == id) {
            // Reloads the list, which rebuilds the rows.
            m_store.rename(info, m_name);
            // The rename may have replaced the store's list, so the walk over it ends here.
            break;
        }
    // Also covers a tape that has gone meanwhile: no rename happens then, yet the field must still
    // give way.
    rebuildList();
}

void installTapeWindows(StageTape& store)
{
    // The cast turns the live recorder's pointer into the base type the store works with, sharing
    // the same ownership.
    store.setRecorderMaker([](const QUuid& id, QScreen* screen, const std::filesystem::path& folder) {
        return std::static_pointer_cast<TapeRecording>(TapeRecorder::live(id, screen, folder));
    });
    // Holds the store by reference, so the store must still exist whenever this is called.
    store.setPanelMaker([&store] { return new TapePanel(store); });
    store.setPlayerWindowMaker([](TapePlayer& player) { return TapePlayerView::open(player); });
}
