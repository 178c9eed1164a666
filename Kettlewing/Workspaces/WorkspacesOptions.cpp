/*
 * Builds a page of two cards, one that saves the open windows under a typed name and one that
 * lists the saved workspaces with their buttons. Saving, opening, updating and deleting are passed
 * to the controller, and its signals lead back here, either to a rebuild of the rows or to a
 * refresh of texts and button states in place. The rename under way is the one piece of state the
 * page adds, and it decides whether a change of the list may throw the rows away.
 */
#include "Kettlewing/Workspaces/WorkspacesOptions.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Workspaces/Workspaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

WorkspacesOptions::WorkspacesOptions(Workspaces& spaces, QWidget* parent) : QWidget(parent), m_spaces(spaces)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* saveCard = new Card(this);
    saveCard->addWidget(Look::headline(QStringLiteral("Save what's open now"), saveCard));
    saveCard->addWidget(
        Look::wrapped(QStringLiteral("Saves every open app and where each of its windows is. Opening the "
                                     "workspace later opens any of those apps that aren't running and "
                                     "puts the windows back."),
                      saveCard, Look::Font::callout, true));
    auto* row = new QWidget(saveCard);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The button beside the field, or under it in a narrow card.
    auto* rl = new FormRow(row);
    m_name = new QLineEdit(row);
    m_name->setPlaceholderText(QStringLiteral("Name, e.g. Writing"));
    m_save = new WrapButton(QStringLiteral("Save Current Windows"), row);
    // Return in the field saves nothing; only the button does.
    m_save->setAutoDefault(false);
    rl->addWidget(m_name);
    rl->addWidget(m_save);
    // Across the card's width, so the field stretches and the button stays at the end.
    saveCard->contentLayout()->addWidget(row);
    // Starts empty; refreshState shows it while the controller has a note and hides it otherwise.
    m_note = Look::caption(QString(), saveCard);
    saveCard->contentLayout()->addWidget(m_note);
    outer->addWidget(saveCard);

    auto* listCard = new Card(this);
    listCard->addWidget(Look::headline(QStringLiteral("Workspaces"), listCard));
    m_empty = Look::wrapped(QStringLiteral("None yet."), listCard, Look::Font::body, true);
    listCard->addWidget(m_empty);
    // The rows get a layout of their own, so rebuild can empty it without touching the headline or
    // the label for an empty list.
    auto* rows = new QWidget(listCard);
    rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(Card::spacing);
    listCard->contentLayout()->addWidget(rows);
    outer->addWidget(listCard);
    outer->addStretch(1);

    connect(m_save, &QPushButton::clicked, this, &WorkspacesOptions::saveCurrent);
    connect(&spaces, &Workspaces::allChanged, this, [this] {
        // A keystroke of a rename changes the list too; the field keeps its place and focus.
        if (m_renaming && m_titles.size() == int(m_spaces.all().size())) {
            // With three rows and three workspaces the rows stay as they are; a fourth one
            // captured during the rename makes the counts differ and leads to the rebuild.
            refreshState();
            return;
        }
        rebuild();
    });
    connect(&spaces, &Workspaces::openingChanged, this, &WorkspacesOptions::refreshState);
    connect(&spaces, &Workspaces::noteChanged, this, &WorkspacesOptions::refreshState);
    // The controller had its list before this page existed, so no signal will come for the first
    // fill.
    rebuild();
}

void WorkspacesOptions::saveCurrent()
{
    QString name = m_name->text();
    // With two workspaces saved this gives "Workspace 3". Names needn't be unique, since the rows
    // go by id.
    if (name.isEmpty()) name = QStringLiteral("Workspace %1").arg(m_spaces.all().size() + 1);
    m_spaces.capture(name);
    m_name->clear();
}

// The id is set before the rebuild, which compares each workspace with it to choose between a
// field and a label. A rename under way on another row ends here, its text already stored.
void WorkspacesOptions::startRenaming(const QUuid& id)
{
    m_renaming = id;
    rebuild(true);
}

// Reads the names off the widgets, so a row being renamed gives what its field holds now.
QStringList WorkspacesOptions::rowTitles() const
{
    QStringList out;
    for (QWidget* w : m_titles) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            out << edit->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            out << label->text();
    }
    return out;
}

// Replaces all rows in list order and leaves the state of the Open buttons to refreshState. The
// two lists of widgets point into the rows, so they are emptied with them and refilled with one
// entry per workspace. `renameStarts` is passed as true by startRenaming alone; any other rebuild
// gives the field the focus without selecting what was typed.
void WorkspacesOptions::rebuild(bool renameStarts)
{
    // takeAt hands over the layout item but not its widget. The widget goes through deleteLater
    // because a rebuild can run inside a signal from that very row, such as Return in the rename
    // field.
    while (auto* item = m_rows->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_openButtons.clear();
    m_titles.clear();
    for (const Workspace& w : m_spaces.all()) {
        // A copy, because the handlers below outlive this loop and the list may have been replaced
        // by the time they run; they work by id then.
        const QUuid id = w.id;
        // Its buttons at the row's end, or under its words where the card is too narrow for both.
        auto* row = new QWidget(this);
        auto* rl = new FormRow(row);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        if (m_renaming == id) {
            auto* edit = new QLineEdit(w.name, row);
            edit->setPlaceholderText(QStringLiteral("Name"));
            connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                // The list can be read but not edited in place, so a changed copy goes back whole.
                // The signal that follows finds the rename still on and leaves this field alone.
                auto all = m_spaces.all();
                for (auto& each : all)
                    if (each.id == id) each.name = text;
                m_spaces.setAll(std::move(all));
            });
            connect(edit, &QLineEdit::returnPressed, this, [this] {
                // Cleared first, so the rebuild puts a label in place of the field. Nothing is
                // saved here, as each keystroke already was.
                m_renaming.reset();
                rebuild();
            });
            texts->addWidget(edit);
            m_titles << edit;
            // Ready for typing, the name selected as a rename starts: the row shows only once
            // the layout has run, and the menu that asked for it hands the focus back as it closes.
            QTimer::singleShot(0, edit, [edit, renameStarts] {
                // The field is also the timer's context object: if its row is deleted before the
                // timer fires, this doesn't run.
                edit->setFocus(Qt::OtherFocusReason);
                if (renameStarts) edit->selectAll();
            });
        } else {
            auto* title = Look::headline(w.name, row);
            // Names are free text; as plain text, "<b>Mail</b>" shows as typed instead of turning
            // bold.
            title->setTextFormat(Qt::PlainText);
            texts->addWidget(title);
            m_titles << title;
        }
        QStringList names;
        for (const auto& app : w.apps)
            names << app.name;
        auto* apps = Look::caption(names.join(QStringLiteral(", ")), row);
        apps->setTextFormat(Qt::PlainText);
        // Room for two lines and 2 pixels more: a line spacing of 17 gives at most 36, however
        // many apps there are.
        apps->setMaximumHeight(apps->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(apps);
        rl->addLayout(texts);
        auto* buttons = new QHBoxLayout;
        rl->addLayout(buttons);
        rl->setAlignment(buttons, Qt::AlignTop);

        auto* open = new WrapButton(QStringLiteral("Open"), row);
        // refreshState reads this back to find the button of the workspace being opened.
        open->setProperty("workspace", id);
        connect(open, &QPushButton::clicked, this, [this, id] {
            // Looked up at the click, so a workspace renamed or updated since opens as it is now,
            // and one that is gone does nothing.
            for (const auto& each : m_spaces.all())
                if (each.id == id) return m_spaces.open(each);
        });
        buttons->addWidget(open, 0, Qt::AlignTop);
        m_openButtons << open;

        auto* more = new QToolButton(row);
        more->setIcon(Symbols::icon(QStringLiteral("ellipsis.circle")));
        more->setAccessibleName(QStringLiteral("More"));
        more->setAutoRaise(true);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        more->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Rename"), this, [this, id] { startRenaming(id); });
        menu->addAction(QStringLiteral("Update to What's Open Now"), this,
                        [this, id] { m_spaces.update(id); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete"), this, [this, id] { m_spaces.remove(id); });
        more->setMenu(menu);
        buttons->addWidget(more, 0, Qt::AlignTop);
        m_rows->addWidget(row);
    }
    refreshState();
}

// Touches no row's structure, so it can run during a rename without the field losing its focus.
// While one workspace opens, all Open buttons are disabled, because the controller ignores another
// open until then.
void WorkspacesOptions::refreshState()
{
    m_empty->setVisible(m_spaces.all().empty());
    const auto note = m_spaces.note();
    m_note->setVisible(bool(note));
    m_note->setText(note.value_or(QString()));
    const auto opening = m_spaces.opening();
    for (QPushButton* b : std::as_const(m_openButtons)) {
        const bool this_one = opening && b->property("workspace").toUuid() == *opening;
        b->setText(this_one ? QStringLiteral("Opening…") : QStringLiteral("Open"));
        b->setEnabled(!opening);
    }
}
