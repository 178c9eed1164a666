/*
 * Builds the File Journal's settings controls on top of a FileJournalTool that the page refers to
 * but doesn't own. Choices go straight to the tool, and its change signals come back into
 * update(), which reads the whole state again, so the page keeps no copy of the entries, keep
 * period or pause. Clearing takes one more step: the button opens a confirmation, and only a
 * confirmed answer empties the journal. The tool must outlive the page, since the handlers use it
 * through a reference.
 */
#include "Kettlewing/Journal/JournalOptions.h"

#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Windows/ToolWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

JournalOptions::JournalOptions(FileJournalTool& tool, QWidget* parent) : QWidget(parent), m_tool(tool)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* how = new Card(this);
    how->addWidget(Look::headline(QStringLiteral("How to use it"), how));
    how->addWidget(Look::wrapped(
        QStringLiteral(
            "While File Journal is on, every file and folder moved, renamed, put in the Trash or taken out "
            "of it in your home folder is written down, whichever app did it. Open the journal (the "
            "shortcut above, ⌃⌥⌘J to start with, or the menu) and click Undo on any line "
            "to put that item back where it was, even days later and after a restart. \u2303Z in the "
            "journal undoes the newest."),
        how, Look::Font::callout));
    auto* buttons = new QWidget(how);
    auto* bl = new FlowLayout(buttons);
    m_open = new WrapButton(QStringLiteral("Open the Journal"), buttons);
    m_undoLatest = new WrapButton(QStringLiteral("Undo Latest"), buttons);
    bl->addWidget(m_open);
    bl->addWidget(m_undoLatest);
    how->addWidget(buttons);
    outer->addWidget(how);

    auto* options = new Card(this);
    options->addWidget(Look::headline(QStringLiteral("Options"), options));
    auto* form = new QWidget(options);
    auto* fl = new FormRow(form);
    m_keep = new QComboBox(form);
    // Each item carries its number of days as data. The handler below and update() work with that
    // number and not the label, so the wording can change freely, but the data must stay an int.
    for (const auto& [text, days] :
         {std::pair{"7 days", 7}, {"30 days", 30}, {"90 days", 90}, {"1 year", 365}})
        m_keep->addItem(QString::fromLatin1(text), days);
    fl->addWidget(Look::wrapped(QStringLiteral("Keep changes for"), form));
    fl->addWidget(m_keep);
    options->addWidget(form);
    m_pause = new WrapCheckBox(QStringLiteral("Pause the journal"), options);
    options->addWidget(m_pause);
    auto* countRow = new QWidget(options);
    auto* cl = new FormRow(countRow);
    m_count = Look::wrapped(QString(), countRow, Look::Font::callout);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    cl->addWidget(m_count);
    m_clear = new WrapButton(QStringLiteral("Clear the Journal…"), countRow);
    cl->addWidget(m_clear);
    options->addWidget(countRow);
    auto* leftOut = Look::wrapped(
        QStringLiteral(
            "Left out: your Library folder, hidden files and folders (where apps keep their own data), an "
            "app's save in progress, editors' backup copies (names ending in \"~\" or between two \"#\"), "
            "and "
            "downloads still arriving. "
            "Deleting a file for good (not through the Trash) can't be undone, so it isn't listed. The "
            "journal is a file in Kettlewing's data folder and never leaves this computer."),
        options, Look::Font::caption);
    leftOut->setForegroundRole(QPalette::PlaceholderText);
    options->addWidget(leftOut);
    outer->addWidget(options);

    connect(m_open, &QPushButton::clicked, &tool, [&tool] { tool.openWindow(); });
    connect(m_undoLatest, &QPushButton::clicked, &tool, [&tool] { tool.undoLatestAndTell(); });
    // Qt sends activated only when the user picks an item, so update() setting the index can't
    // write the period back to the tool.
    connect(m_keep, &QComboBox::activated, this,
            [this](int index) { m_tool.setKeepDays(m_keep->itemData(index).toInt()); });
    connect(m_pause, &QCheckBox::toggled, this, [this](bool on) {
        // Unlike activated, toggled fires for changes made in code too. The comparison passes on
        // only a state the tool doesn't already have.
        if (on != m_tool.paused()) m_tool.setPaused(on);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        auto* box = makeClearConfirmation();
        // The confirmation is returned without this flag, so whoever shows it sees to its
        // deletion. Here it deletes itself on closing, which matters because open() returns at
        // once and nothing waits for the answer.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(&tool, &FileJournalTool::entriesChanged, this, &JournalOptions::update);
    connect(&tool, &FileJournalTool::keepDaysChanged, this, &JournalOptions::update);
    connect(&tool, &FileJournalTool::pausedChanged, this, &JournalOptions::update);
    update();
}

// Only exactly 1 takes the singular, so 0 gives "0 changes kept on this computer." The digits are
// written without grouping: 1200 stays "1200".
QString JournalOptions::countLine(int count)
{
    return QString::asprintf("%lld", qlonglong(count)) + QStringLiteral(" change") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" kept on this computer.");
}

QString JournalOptions::count() const
{
    return m_count->text();
}

QMessageBox* JournalOptions::makeClearConfirmation()
{
    // The number on the button is read when the box is made. Entries that arrive while it is open
    // don't change the label, yet clear() empties whatever the journal holds by then.
    auto* box = ToolWindows::makeConfirmation(
        QStringLiteral("Clear the File Journal?"),
        QStringLiteral(
            "Your files stay where they are. Only the record of their moves goes, and those moves can no "
            "longer be undone from here."),
        QStringLiteral("Clear ") + QString::asprintf("%lld", qlonglong(m_tool.entries().size())) +
            QStringLiteral(" Changes"),
        ToolWindows::Risk::destructive);
    box->setIcon(QMessageBox::Warning);
    // With the page as context, the connection ends if the page is destroyed first, so the handler
    // can't run on a dead page.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (ToolWindows::confirmed(box)) m_tool.clear();
    });
    return box;
}

// Hides QWidget::update() inside this class: calling it here refreshes the controls from the tool
// and isn't a repaint request.
void JournalOptions::update()
{
    {
        const QSignalBlocker quiet(m_keep);
        // findData gives -1 for a period that isn't among the four choices, and the picker then
        // shows no selection.
        m_keep->setCurrentIndex(m_keep->findData(m_tool.keepDays()));
    }
    {
        // Without the blocker, setChecked would emit toggled and run the pause handler in the
        // middle of a refresh.
        const QSignalBlocker quiet(m_pause);
        m_pause->setChecked(m_tool.paused());
    }
    m_undoLatest->setEnabled(m_tool.hasUndoable());
    m_clear->setEnabled(!m_tool.entries().empty());
    m_count->setText(countLine(int(m_tool.entries().size())));
}
