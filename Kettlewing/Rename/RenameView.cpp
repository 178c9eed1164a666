/*
 * Builds the rename window and keeps its form, options, preview and batch in step. An edit goes
 * through optionsChanged(), which stores the options and calls refresh(); that computes the rows
 * again and sets the table, status line and buttons from them. rename() applies those rows,
 * records the moves with RenameTool and reloads the items from their new paths, and undo() goes
 * the other way. Whether m_done holds a batch decides which pair of buttons shows: Cancel and
 * Rename, or Undo and Done.
 */
#include "Kettlewing/Rename/RenameView.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Rename/RenameRowsModel.h"
#include "Kettlewing/Rename/RenameTool.h"
#include "KettlewingKit/Rename/RenameDisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <unordered_set>

using Look::Font;

namespace {
QLabel* formLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Look::secondary(parent));
    l->setPalette(p);
    return l;
}
} // namespace

RenameView::RenameView(const std::vector<std::filesystem::path>& paths, std::function<void()> close,
                       RenameTool& tools, QWidget* parent)
    : QWidget(parent), m_close(std::move(close)), m_tools(tools)
{
    // A path whose item can't be loaded is left out without a message, so the window may list
    // fewer items than it was given.
    std::vector<RenameItem> loaded;
    for (const auto& p : paths)
        if (auto item = RenameItem::load(p)) loaded.push_back(std::move(*item));
    m_items = Renamer::inNameOrder(std::move(loaded));
    m_o = tools.renameOptions();
    // The other options carry over from the last use, but the texts start empty, so opening the
    // window doesn't apply an earlier batch's search to these items. The stored options stay as
    // they are until the first edit.
    m_o.find.clear();
    m_o.replace.clear();

    setMinimumSize(720, 460);
    // The order matters: showOptions() fills widgets that buildForm() makes, and may adjust the
    // counter values that refresh() then previews.
    buildForm();
    showOptions();
    refresh();
}

RenameView::~RenameView() = default;

void RenameView::buildForm()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* form = new QWidget(this);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(16, 16, 16, 16);
    formLayout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ToolTile(QStringLiteral("character.cursor.ibeam"), 30, false, form));
    m_title = new QLabel(form);
    m_title->setFont(Look::font(Font::title3, true));
    header->addWidget(m_title);
    header->addStretch(1);
    formLayout->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const auto labelAlign = Qt::AlignRight | Qt::AlignVCenter;
    grid->addWidget(formLabel(QStringLiteral("Find"), form), 0, 0, labelAlign);
    m_find = new QLineEdit(form);
    m_find->setPlaceholderText(QStringLiteral("Text to find (leave empty to replace the whole name)"));
    grid->addWidget(m_find, 0, 1);
    grid->addWidget(formLabel(QStringLiteral("Replace with"), form), 1, 0, labelAlign);
    m_replace = new QLineEdit(form);
    m_replace->setPlaceholderText(QStringLiteral("New text, e.g. Trip {n:2}"));
    grid->addWidget(m_replace, 1, 1);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(14);
    m_regex = new QCheckBox(QStringLiteral("Regular expression"), form);
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), form);
    m_everyMatch = new QCheckBox(QStringLiteral("Every match"), form);
    switches->addWidget(m_regex);
    switches->addWidget(m_matchCase);
    switches->addWidget(m_everyMatch);
    switches->addStretch(1);
    grid->addLayout(switches, 2, 1);

    grid->addWidget(formLabel(QStringLiteral("Change"), form), 3, 0, labelAlign);
    auto* change = new QHBoxLayout;
    change->setSpacing(14);
    m_scope = new QComboBox(form);
    // Items are added in the order of allScopes, because optionsChanged() uses the chosen index to
    // look the scope up there. The case list below works the same way with allTextCases.
    for (auto s : RenameOptions::allScopes)
        m_scope->addItem(RenameOptions::title(s));
    change->addWidget(m_scope);
    auto* caseRow = new QHBoxLayout;
    caseRow->setSpacing(6);
    caseRow->addWidget(new QLabel(QStringLiteral("Case"), form));
    m_case = new QComboBox(form);
    for (auto c : RenameOptions::allTextCases)
        m_case->addItem(RenameOptions::title(c));
    caseRow->addWidget(m_case);
    change->addLayout(caseRow);
    m_start = new QSpinBox(form);
    // These bounds and the step's below are repeated in showOptions(), which clamps stored values
    // to them; change both together.
    m_start->setRange(0, 99999);
    m_start->setPrefix(QStringLiteral("Count from "));
    change->addWidget(m_start);
    m_step = new QSpinBox(form);
    m_step->setRange(1, 1000);
    m_step->setPrefix(QStringLiteral("by "));
    change->addWidget(m_step);
    change->addStretch(1);
    grid->addLayout(change, 3, 1);

    m_includeLabel = formLabel(QStringLiteral("Include"), form);
    grid->addWidget(m_includeLabel, 4, 0, labelAlign);
    m_includeRow = new QWidget(form);
    auto* include = new QHBoxLayout(m_includeRow);
    include->setContentsMargins(0, 0, 0, 0);
    include->setSpacing(14);
    m_files = new QCheckBox(QStringLiteral("Files"), m_includeRow);
    m_folders = new QCheckBox(QStringLiteral("Folders"), m_includeRow);
    include->addWidget(m_files);
    include->addWidget(m_folders);
    include->addStretch(1);
    grid->addWidget(m_includeRow, 4, 1);
    grid->setColumnStretch(1, 1);
    formLayout->addLayout(grid);

    formLayout->addWidget(Look::label(
        QStringLiteral(
            "In the new text: {n} a number that counts up, {n:3} padded to 3 digits, {name} the old name, "
            "{date} the date modified, {date:yyyyMMdd} your own date format, {created} the date created. "
            "With a regular expression, $1 is the first group."),
        Font::caption, true, true, form));
    column->addWidget(form);
    column->addWidget(Look::divider(this));

    m_model = new RenameRowsModel(this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows stay in the order of m_items, which Renamer::inNameOrder set.
    m_table->setSortingEnabled(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setIconSize(QSize(16, 16));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_table, 1);
    column->addWidget(Look::divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    m_statusIcon = new QLabel(this);
    m_status = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer->addWidget(m_statusIcon);
    footer->addWidget(m_status, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_rename = new QPushButton(QStringLiteral("Rename"), this);
    m_undo = new QPushButton(QStringLiteral("Undo"), this);
    m_doneButton = new QPushButton(QStringLiteral("Done"), this);
    for (auto* b : {m_cancel, m_rename, m_undo, m_doneButton})
        footer->addWidget(b);
    column->addLayout(footer);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the window only while no batch is done. Afterwards it does nothing, so a stray
    // press can't take the Undo button away.
    connect(escape, &QShortcut::activated, this, [this] {
        if (!m_done && m_close) m_close();
    });
    // Qt has separate codes for the main Return key and the keypad's Enter, so each gets a
    // shortcut. Both follow the window's state: they close it once a batch is done, and before
    // that rename only if the button is enabled.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            if (m_done) {
                if (m_close) m_close();
            } else if (m_rename->isEnabled()) {
                rename();
            }
        });
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    connect(m_rename, &QPushButton::clicked, this, &RenameView::rename);
    connect(m_undo, &QPushButton::clicked, this, &RenameView::undo);

    // These connections are in place before showOptions() fills the fields, which is why it needs
    // m_showing to keep optionsChanged() quiet.
    connect(m_find, &QLineEdit::textChanged, this, &RenameView::optionsChanged);
    connect(m_replace, &QLineEdit::textChanged, this, &RenameView::optionsChanged);
    for (auto* box : {m_regex, m_matchCase, m_everyMatch, m_files, m_folders})
        connect(box, &QCheckBox::toggled, this, &RenameView::optionsChanged);
    connect(m_scope, &QComboBox::currentIndexChanged, this, &RenameView::optionsChanged);
    connect(m_case, &QComboBox::currentIndexChanged, this, &RenameView::optionsChanged);
    connect(m_start, &QSpinBox::valueChanged, this, &RenameView::optionsChanged);
    connect(m_step, &QSpinBox::valueChanged, this, &RenameView::optionsChanged);
    // The signal also comes when another window renames or the undo is used elsewhere, since such
    // changes on disk can alter this preview. It arrives in the middle of this window's own
    // rename() and undo() too, before they have updated m_items, so both refresh again at the end.
    connect(&m_tools, &RenameTool::lastRenameChanged, this, &RenameView::refresh);
}

void RenameView::showOptions()
{
    // Each setter can fire optionsChanged(). Without the flag, ticking the first box would read a
    // half-filled form back into m_o and store it, losing the options not shown yet.
    m_showing = true;
    m_find->setText(m_o.find);
    m_replace->setText(m_o.replace);
    m_regex->setChecked(m_o.regex);
    m_matchCase->setChecked(m_o.matchCase);
    m_everyMatch->setChecked(m_o.everyMatch);
    m_scope->setCurrentIndex(int(m_o.scope));
    m_case->setCurrentIndex(int(m_o.textCase));
    // A stored counter beyond the steppers' range shows at its bound and counts from there.
    m_start->setValue(int(std::clamp<qint64>(m_o.counterStart, 0, 99999)));
    m_step->setValue(int(std::clamp<qint64>(m_o.counterStep, 1, 1000)));
    m_files->setChecked(m_o.includeFiles);
    m_folders->setChecked(m_o.includeFolders);
    // The clamped values go back into m_o by hand, since the signals were ignored. A stored start
    // of 250000 becomes 99999 here; otherwise the preview would count from 250000 while the field
    // showed 99999.
    m_o.counterStart = m_start->value();
    m_o.counterStep = m_step->value();
    m_showing = false;
}

void RenameView::optionsChanged()
{
    if (m_showing) return;
    RenameOptions o;
    o.find = m_find->text();
    o.replace = m_replace->text();
    o.regex = m_regex->isChecked();
    o.matchCase = m_matchCase->isChecked();
    o.everyMatch = m_everyMatch->isChecked();
    // currentIndex() is -1 when nothing is chosen, which as a size_t would be a huge index; the
    // first entry is taken instead.
    o.scope = RenameOptions::allScopes[size_t(std::max(0, m_scope->currentIndex()))];
    o.textCase = RenameOptions::allTextCases[size_t(std::max(0, m_case->currentIndex()))];
    o.counterStart = m_start->value();
    o.counterStep = m_step->value();
    o.includeFiles = m_files->isChecked();
    o.includeFolders = m_folders->isChecked();
    // Signals that leave the options as they were neither write to the store nor compute the
    // preview again.
    if (o == m_o) return;
    m_o = o;
    m_tools.setRenameOptions(m_o);
    refresh();
}

QString RenameView::title() const
{
    if (m_items.size() == 1) return QStringLiteral("Rename 1 item");
    return QStringLiteral("Rename %1 items").arg(m_items.size());
}

QString RenameView::statusText() const
{
    return m_status->text();
}

void RenameView::refresh()
{
    RenameDisk& disk = m_tools.disk();
    // The old rows are handed over to the preview, so m_rows must not be read until one of the
    // branches below has filled it again.
    auto preview = Renamer::preview(m_items, m_o, disk, std::move(m_rows));
    m_previewError = preview.error;
    if (preview.error) {
        // The table still lists each item under its own name. As none has the status rename, the
        // count stays 0 and the Rename button is disabled.
        m_rows.clear();
        for (const auto& item : m_items)
            m_rows.push_back({item, item.name(), RenameRow::Status::unchanged, {}});
    } else {
        m_rows = std::move(preview.rows);
    }
    m_renameCount = m_problemCount = 0;
    bool hasFiles = false, hasFolders = false;
    for (const auto& r : m_rows) {
        // A comparison adds 1 when true and 0 when false. Rows left out or unchanged enter neither
        // count.
        m_renameCount += r.status == RenameRow::Status::rename;
        m_problemCount += r.status == RenameRow::Status::problem;
    }
    // The condition picks which of the two flags is set. The Include row is of use only for a
    // mixed list, so it shows when both end up true.
    for (const auto& item : m_items)
        (item.isFolder ? hasFolders : hasFiles) = true;
    m_model->setRows(m_rows, bool(m_previewError));

    m_title->setText(title());
    m_includeLabel->setVisible(hasFiles && hasFolders);
    m_includeRow->setVisible(hasFiles && hasFolders);

    const QColor orange = Look::systemOrange();
    QString symbol, text;
    QColor color = Look::secondary(this);
    // The first case that holds wins: a failed preview, then a finished batch, then a failed
    // rename, and only then the counts. With a batch done, the line therefore goes on saying what
    // was renamed even if the fields are edited.
    if (m_previewError) {
        symbol = QStringLiteral("exclamationmark.triangle");
        text = m_previewError->description();
        color = orange;
    } else if (m_done) {
        const size_t n = m_done->size();
        symbol = QStringLiteral("checkmark.circle.fill");
        text = QStringLiteral("Renamed %1 item%2.").arg(n).arg(n == 1 ? "" : "s");
        color = Look::systemGreen();
    } else if (m_error) {
        symbol = QStringLiteral("exclamationmark.triangle");
        text = *m_error;
        color = orange;
    } else if (m_problemCount == 0 && m_renameCount > 0) {
        text = QStringLiteral("%1 of %2 will be renamed").arg(m_renameCount).arg(m_rows.size());
    } else if (m_problemCount == 0) {
        text = QStringLiteral("Type something to find, or a new name.");
    } else {
        // One problem reads "3 will be renamed · 1 needs a different name", two read "2 need a
        // different name". The "s" belongs to the verb here, so it goes with the singular.
        text = QStringLiteral("%1 will be renamed \u00B7 %2 need%3 a different name")
                   .arg(m_renameCount)
                   .arg(m_problemCount)
                   .arg(m_problemCount == 1 ? "s" : "");
        color = orange;
    }
    m_status->setText(text);
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, color);
    m_status->setPalette(p);
    m_statusIcon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) m_statusIcon->setPixmap(Symbols::icon(symbol, color).pixmap(16, 16));

    m_cancel->setVisible(!m_done);
    m_rename->setVisible(!m_done);
    m_undo->setVisible(bool(m_done));
    m_doneButton->setVisible(bool(m_done));
    // A single problem row blocks the whole batch, as does a list with nothing to rename.
    m_rename->setEnabled(m_problemCount == 0 && m_renameCount > 0);
    m_rename->setDefault(!m_done);
    m_doneButton->setDefault(bool(m_done));
}

void RenameView::rename()
{
    if (m_done) return;
    // The disk may have changed since the last edit, so the rows are computed again right before
    // they are applied and the counts checked on the fresh result.
    refresh();
    if (m_problemCount > 0 || m_renameCount == 0) return;
    const auto out = Renamer::apply(m_rows, m_tools.disk());
    // m_done stays empty after a failure, so the form remains in its first state with the error in
    // the status line, and the user can try again.
    if (out.error) {
        m_error = out.error->description();
        refresh();
        return;
    }
    // This emits lastRenameChanged, so refresh() runs once here with the old items and m_done
    // still empty. The refresh at the end replaces what it showed.
    m_tools.recordRename(out.moves);
    m_done = out.moves;
    m_error.reset();
    std::vector<RenameItem> next;
    std::unordered_set<std::string> moved;
    // Moved items are loaded again from their new paths and the rest are kept. With a and b listed
    // and only a moved to c, the new list is b and c. An item that can't be loaded at its new path
    // drops out.
    for (const auto& m : out.moves) {
        moved.insert(m.from);
        if (auto item = RenameItem::load(m.to)) next.push_back(std::move(*item));
    }
    for (const auto& item : m_items)
        if (!moved.count(item.path.native())) next.push_back(item);
    // The new list has to be in place before the fields are cleared, because clearing them can run
    // refresh(), which previews m_items.
    m_items = Renamer::inNameOrder(std::move(next));
    // Emptying the fields stores the options through optionsChanged, as any edit does.
    m_find->clear();
    m_replace->clear();
    // Still needed after the clearing: a field that was already empty sends no signal, as when
    // only the letter case was changed, and the window would then not show the finished batch.
    refresh();
}

void RenameView::undo()
{
    if (!m_done) return;
    const auto& last = m_tools.lastRename();
    // The stored batch must equal this window's own, move for move; otherwise the button would
    // undo a rename made in another window.
    if (last && *last == *m_done) {
        // On failure undoLastRename() has shown the reason already, and m_done is kept so that
        // Undo can be pressed again.
        if (!m_tools.undoLastRename()) return;
    } else {
        // Only the last rename can be undone. When this batch is no longer the last, it may
        // have been undone elsewhere already: then its items are at their old paths.
        RenameDisk& disk = m_tools.disk();
        // Each old path must hold something again, and where the move recorded an identity it must
        // be that very item, not another file that took the name. One mismatch means the batch is
        // not back.
        const bool back = std::all_of(m_done->begin(), m_done->end(), [&](const RenameMove& m) {
            const auto id = disk.identity(m.from);
            return id && (!m.identity || *id == *m.identity);
        });
        if (!back) {
            m_tools.alert(
                QStringLiteral("Couldn't undo the rename"),
                QStringLiteral("Only the last rename can be undone, and another one was made since."));
            return;
        }
    }
    // The mirror image of the reload in rename(): items at the new paths are dropped and loaded
    // from the old ones. When the batch was undone elsewhere, nothing moves on disk here and only
    // the window catches up.
    std::vector<RenameItem> next;
    std::unordered_set<std::string> moved;
    for (const auto& m : *m_done) {
        moved.insert(m.to);
        if (auto item = RenameItem::load(m.from)) next.push_back(std::move(*item));
    }
    for (const auto& item : m_items)
        if (!moved.count(item.path.native())) next.push_back(item);
    m_items = Renamer::inNameOrder(std::move(next));
    // Emptied only after the loop above has read it. The refresh then brings back Cancel and
    // Rename; the find and replace texts that rename() cleared are not restored.
    m_done.reset();
    refresh();
}
