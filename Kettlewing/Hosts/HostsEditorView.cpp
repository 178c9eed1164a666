/*
 * Shows the shared file in two pages, a table over HostsEntriesModel and a plain text edit, both
 * working on the one HostsEditor. Table edits reach the editor through the model; typing in the
 * text edit goes through typed(), which replaces just the changed lines where it can and parses
 * the whole text otherwise. A change of the file comes back as a signal that runs refresh(), which
 * updates the check rows, the note and the buttons but not the text. The text therefore follows
 * the file only where setText() is called.
 */
#include "Kettlewing/Hosts/HostsEditorView.h"

#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsEntriesModel.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Platform/DesktopOpener.h"
#include "Platform/Platform.h"

#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using Look::Font;

namespace {

// The newest ones, as backupList() puts those first; the folder itself can be opened from the same
// menu for the rest.
constexpr int maxBackupsListed = 15;

// Hands every keystroke to the model, so the check follows the typing.
class TypingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setFrame(false);
            if (index.column() == HostsEntriesModel::Address)
                line->setPlaceholderText(QObject::tr("Address"));
            else if (index.column() == HostsEntriesModel::Names)
                line->setPlaceholderText(QObject::tr("Names"));
            else if (index.column() == HostsEntriesModel::Note)
                line->setPlaceholderText(QObject::tr("Note"));
            // textEdited fires for the user's typing and not for setText, so a value the model
            // puts in the field isn't committed back.
            connect(line, &QLineEdit::textEdited, this, [this, line] {
                // The commit runs through the model and back to setEditorData() before it returns,
                // so the mark covers just that round trip.
                line->setProperty(typing, true);
                const_cast<TypingDelegate*>(this)->commitData(line);
                line->setProperty(typing, false);
            });
        }
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The model's own form of what is being typed drops what it doesn't keep, such as the
        // space before a second name: the field keeps the typing as it is.
        if (editor->property(typing).toBool()) return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    static constexpr const char* typing = "kettlewingTyping";
};

QString fileName(const std::filesystem::path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.filename().string()));
}

} // namespace

HostsEditorView::HostsEditorView(HostsEditor& editor, ToolWindows::Close close, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_close(std::move(close))
{
    setMinimumSize(640, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(new ToolTile(QStringLiteral("network"), 30, false, this));
    auto* title = new QLabel(m_editor.path(), this);
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    titleFont.setPointSizeF(Look::font(Font::title3).pointSizeF());
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch();
    m_modes = new QButtonGroup(this);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const auto& [id, text] : {std::pair{0, tr("Entries")}, std::pair{1, tr("Text")}}) {
        auto* b = new QPushButton(text, this);
        b->setCheckable(true);
        b->setChecked(id == 0);
        m_modes->addButton(b, id);
        segments->addWidget(b);
    }
    header->addLayout(segments);
    column->addLayout(header);

    m_stack = new QStackedWidget(this);
    auto* entriesPage = new QWidget(m_stack);
    auto* entries = new QVBoxLayout(entriesPage);
    entries->setContentsMargins(0, 0, 0, 0);
    m_model = new HostsEntriesModel(m_editor, this);
    m_table = new QTableView(entriesPage);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TypingDelegate(m_table));
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    // One click opens a field. The On and Remove columns aren't editable by their flags, so a
    // click there toggles or removes instead.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    auto* h = m_table->horizontalHeader();
    h->setSectionResizeMode(HostsEntriesModel::On, QHeaderView::ResizeToContents);
    h->resizeSection(HostsEntriesModel::Address, 170);
    h->setSectionResizeMode(HostsEntriesModel::Names, QHeaderView::Stretch);
    h->resizeSection(HostsEntriesModel::Note, 140);
    h->setSectionResizeMode(HostsEntriesModel::Remove, QHeaderView::ResizeToContents);
    // Those two columns hold a switch and a symbol, the same size on every row: the rows in view
    // tell it, not a thousand of a blocklist's.
    h->setResizeContentsPrecision(0);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == HostsEntriesModel::Remove) m_model->removeEntry(index.row());
    });
    entries->addWidget(m_table);
    m_add = new QPushButton(Symbols::icon(QStringLiteral("plus")), tr("Add Entry"), entriesPage);
    connect(m_add, &QPushButton::clicked, m_model, &HostsEntriesModel::addEntry);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_add);
    addRow->addStretch();
    entries->addLayout(addRow);
    m_stack->addWidget(entriesPage);

    m_text = new QPlainTextEdit(m_stack);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document's signal is used because it tells where the change was and how long it is,
    // which typed() needs to find the changed blocks.
    connect(m_text->document(), &QTextDocument::contentsChange, this, &HostsEditorView::typed);
    m_stack->addWidget(m_text);
    column->addWidget(m_stack, 1);

    m_checkRows = new QVBoxLayout;
    m_checkRows->setSpacing(4);
    column->addLayout(m_checkRows);

    m_note = Look::label(QString(), Font::callout, true, true, this);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_note);

    auto* buttons = new QHBoxLayout;
    m_backups = new QToolButton(this);
    m_backups->setText(tr("Backups"));
    m_backups->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_backups);
    connect(menu, &QMenu::aboutToShow, this, &HostsEditorView::fillBackupsMenu);
    m_backups->setMenu(menu);
    buttons->addWidget(m_backups);
    buttons->addStretch();
    m_revert = new QPushButton(tr("Revert"), this);
    // load() alone would leave the old text standing, because refresh() doesn't write to the text
    // edit.
    connect(m_revert, &QPushButton::clicked, this, [this] {
        m_editor.load();
        setText(m_editor.file().text());
    });
    buttons->addWidget(m_revert);
    auto* closeButton = new QPushButton(tr("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    buttons->addWidget(closeButton);
    m_save = new QPushButton(this);
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    // Saves the parsed file's text, not the text edit's, so both modes save the same way; typed()
    // has passed the typing on to the file by then.
    connect(m_save, &QPushButton::clicked, this, [this] { m_editor.save(m_editor.file().text()); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    column->addWidget(Look::label(
        tr("Saving backs up the current file first, then the system asks for an administrator's password. "
           "Kettlewing never sees or keeps it."),
        Font::caption, true, true, this));

    // idClicked comes from clicks alone, so the setChecked() in setTextMode() doesn't call back
    // into it.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setTextMode(id == 1); });
    connect(&m_editor, &HostsEditor::fileChanged, this, &HostsEditorView::refresh);
    connect(&m_editor, &HostsEditor::linesChanged, this, &HostsEditorView::refresh);
    connect(&m_editor, &HostsEditor::stateChanged, this, &HostsEditorView::refresh);
    refresh();
}

void HostsEditorView::setTextMode(bool raw)
{
    if (raw == m_raw) return;
    m_raw = raw;
    m_modes->button(raw ? 1 : 0)->setChecked(true);
    // A hidden table sizes a column to its contents from every row, which a blocklist has
    // thousands of, after each change of its rows: it keeps its widths while the text is shown.
    auto* h = m_table->horizontalHeader();
    for (const int column : {HostsEntriesModel::On, HostsEntriesModel::Remove})
        h->setSectionResizeMode(column, raw ? QHeaderView::Fixed : QHeaderView::ResizeToContents);
    if (raw) {
        setText(m_editor.file().text());
        m_stack->setCurrentWidget(m_text);
    } else {
        m_editor.setFile(HostsFile::parse(m_text->toPlainText()));
        m_stack->setCurrentIndex(0);
    }
}

void HostsEditorView::setText(const QString& text)
{
    // setPlainText() raises contentsChange, which typed() would take for the user's edit and write
    // back to the shared file.
    m_settingText = true;
    m_text->setPlainText(text);
    m_settingText = false;
    const QString shown = m_text->toPlainText();
    m_blocks = m_text->document()->blockCount();
    // A text with one line feed has two raw lines, the same count as its blocks. If the file isn't
    // what the text parses to, 0 can't equal a block count, so the first keystroke parses
    // everything.
    m_rawLines = HostsFile::parse(shown) == m_editor.file() ? size_t(shown.count(QLatin1Char('\n')) + 1) : 0;
    m_version = m_editor.version();
}

void HostsEditorView::typed(int position, int /*removed*/, int added)
{
    if (m_settingText || !m_raw) return;
    // The file is what the text parses to: toPlainText's text, in which a no-break space reads as
    // a space and a line separator as a line feed. Where each block is one raw line, that is the
    // file with the changed blocks parsed again; else the whole text is.
    const QTextDocument* doc = m_text->document();
    const int blocks = doc->blockCount();
    const QTextBlock first = doc->findBlock(position);
    // position + added can lie past the end of the text; the change then runs to the last block.
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid()) last = doc->lastBlock();
    // How many blocks the change covered before it: those it covers now, less the growth. Pressing
    // Enter inside a line of a 10-block text gives two blocks now and 11 in all, so 2 - 1 = 1 old
    // line; joining two lines gives 1 + 1 = 2.
    const int before = last.blockNumber() - first.blockNumber() + 1 - (blocks - m_blocks);
    // The short way needs a file no other edit has touched since this window last saw it, and one
    // raw line to each block. With a different version or count, block numbers can't serve as line
    // numbers.
    bool inStep =
        m_version == m_editor.version() && m_rawLines == size_t(m_blocks) && first.isValid() && before >= 1;
    QString changed;
    for (QTextBlock b = first; inStep; b = b.next()) {
        if (b != first) changed += QLatin1Char('\n');
        changed += b.text();
        if (b == last) break;
    }
    // A line separator stays inside its block, so that one block would count as two raw lines or
    // more.
    inStep = inStep && !changed.contains(QChar::LineSeparator);
    if (inStep) {
        changed.replace(QChar::Nbsp, QLatin1Char(' '));
        // Blocks ahead of the change keep their numbers, so the first block's number is right for
        // the old lines too; m_rawLines is still the old total here.
        m_editor.replaceRawLines(m_rawLines, size_t(first.blockNumber()), size_t(before), changed);
        m_rawLines = size_t(blocks);
    } else {
        // The new file is the parse of this very text, so with the count taken again the next
        // keystroke can go the short way.
        const QString text = m_text->toPlainText();
        m_editor.setFile(HostsFile::parse(text));
        m_rawLines = size_t(text.count(QLatin1Char('\n')) + 1);
    }
    m_blocks = blocks;
    // Taken after the edit, which raised the version itself; otherwise the next keystroke would
    // see its own window's edit as someone else's.
    m_version = m_editor.version();
}

void HostsEditorView::refresh()
{
    const auto check = m_editor.file().check();
    if (check.problems != m_problems || check.warnings != m_warnings) {
        m_problems = check.problems;
        m_warnings = check.warnings;
        // takeAt() gives up the layout item but not its widget, so both are deleted here.
        while (QLayoutItem* item = m_checkRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& p : m_problems)
            m_checkRows->addWidget(
                Look::symbolLabel(QStringLiteral("xmark.octagon"), p, Font::callout, QColor(Qt::red), this));
        for (const QString& w : m_warnings)
            m_checkRows->addWidget(Look::symbolLabel(QStringLiteral("exclamationmark.triangle"), w,
                                                     Font::callout, Look::systemOrange(), this));
    }
    m_note->setText(m_editor.note().value_or(QString()));
    m_note->setVisible(m_editor.note().has_value());
    const bool changed = m_editor.changed();
    m_revert->setEnabled(changed);
    m_save->setText(m_editor.saving() ? tr("Saving…") : tr("Save…"));
    // Saving needs a real change, no problems, no save under way and a file that was read;
    // warnings don't hold it back.
    m_save->setEnabled(changed && m_problems.isEmpty() && !m_editor.saving() && m_editor.isLoaded());
    m_add->setEnabled(m_editor.isLoaded());
}

void HostsEditorView::fillBackupsMenu()
{
    QMenu* menu = m_backups->menu();
    menu->clear();
    const auto list = m_editor.backupList();
    if (list.empty()) menu->addAction(tr("None yet"))->setEnabled(false);
    for (size_t i = 0; i < list.size() && i < size_t(maxBackupsListed); ++i) {
        // Copied into the action, since the list is gone when it is chosen.
        const std::filesystem::path backup = list[i];
        // mid(6) cuts off the six characters of "hosts-" and leaves the time stamp with its
        // suffix, if it has one.
        menu->addAction(tr("Restore ") + fileName(backup).mid(6), this,
                        [this, backup] { askRestore(backup); });
    }
    menu->addSeparator();
    menu->addAction(tr("Show in File Manager"), this,
                    [this] { Platform::get<DesktopOpener>().openFile(m_editor.backups()); });
}

// The answer of restore() isn't looked at, because a failure is told through the note, which
// refresh() shows.
void HostsEditorView::askRestore(const std::filesystem::path& backup)
{
    if (ToolWindows::confirm(
            tr("Restore this backup?"),
            tr("The file as it is now is backed up first, then the system asks for the password."),
            tr("Restore and Save")))
        m_editor.restore(backup);
}
