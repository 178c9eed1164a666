/*
 * Builds one tool's settings page once, from top to bottom, and afterwards only brings it up to
 * date. The constructor decides from the catalogue and the tool's registry row which cards exist;
 * a card that is left out keeps a null pointer, which later code tests before touching it. User
 * actions go to Caddow, and its change signals all lead to refresh(), which reads the state back
 * into the widgets. refresh() ends in rebuildNeeds(), which replaces the permission rows only when
 * a shown grant has changed.
 */
#include "Kettlewing/Settings/ToolPage.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Keys/ShortcutRecorder.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/GrantHelp.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/DesktopOpener.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

// m_wasOn starts from the registry's present state, so the refresh() that ends the constructor
// sees no change and neither counts a bounce nor moves the tile.
ToolPage::ToolPage(ToolID id, Caddow& caddow, HotKeyCenter& hotKeys, const ToolRegistry& tools,
                   QWidget* parent)
    : QWidget(parent), m_id(id), m_info(Catalog::info(id)), m_caddow(caddow), m_hotKeys(hotKeys),
      m_wasOn(caddow.isOn(id))
{
    // One listed finderExtension permission is enough to change the page in two places: the tool
    // gets no shortcut card, and a single line stands in for the card of needs.
    const bool finderTool = std::find(m_info.permissions.begin(), m_info.permissions.end(),
                                      Permission::finderExtension) != m_info.permissions.end();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // 1. Header: the tile beside the words, or over them in a narrow column; the switch at the
    // row's end.
    auto* header = new FormRow;
    auto* tileAndWords = new FormRow(nullptr, FormRow::Grows::trailing);
    tileAndWords->setSpacing(14);
    header->addLayout(tileAndWords);
    m_tile = new ToolTile(m_info.symbol, 56, !m_info.available, this);
    tileAndWords->addWidget(m_tile);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* nameRow = new FormRow;
    auto* name = Look::label(m_info.name, Font::title2, false, true);
    name->setFont(Look::font(Font::title2, true));
    name->setObjectName(QStringLiteral("name"));
    nameRow->addWidget(name);
    if (!m_info.available)
        nameRow->addWidget(
            new Pill(QStringLiteral("Coming in step %1").arg(m_info.step), Look::secondary(), this));
    words->addLayout(nameRow);
    words->addWidget(Look::label(m_info.summary, Font::body, true, true));
    tileAndWords->addLayout(words);
    m_switch = new QCheckBox(this);
    m_switch->setAccessibleName(m_info.name);
    m_switch->setEnabled(m_info.available);
    m_switch->setToolTip(m_info.available ? QStringLiteral("Turn %1 on or off").arg(m_info.name)
                                          : QStringLiteral("Arrives in a later update"));
    // Listens to clicked, not toggled: refresh() calls setChecked(), which emits toggled but not
    // clicked, so writing the registry's state back into the switch never calls setOn() again.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        m_caddow.setOn(m_id, on);
        // A refused switch-on leaves the tool off: show what the registry holds.
        refresh();
    });
    header->addWidget(m_switch);
    v->addLayout(header);

    // 2. Waiting for a permission.
    m_waiting = new Card(this);
    m_waitingText = Look::label(QString(), Font::headline, false, true);
    auto* waitRow = new QHBoxLayout;
    auto* hourglass = new QLabel(m_waiting);
    hourglass->setPixmap(Symbols::pixmap(QStringLiteral("hourglass"), 16, Theme::brass()));
    waitRow->addWidget(hourglass, 0, Qt::AlignTop);
    waitRow->addWidget(m_waitingText, 1);
    m_waiting->contentLayout()->addLayout(waitRow);
    m_openSettings = new QPushButton(Wording::local(QStringLiteral("Open System Settings")), m_waiting);
    m_waitingHowTo = Look::label(QString(), Font::callout, true, true);
    m_waitingHowTo->setObjectName(QStringLiteral("howTo"));
    // An explicit hide() still holds when the label later joins the visible waiting card, so it
    // stays unseen until a click brings words to show.
    m_waitingHowTo->hide();
    // The permission is asked for again at the click, because the wait may have ended or moved to
    // another permission since the page was built. GrantHelp::request() returns the words to show;
    // an empty string hides the label again.
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (const auto p = m_caddow.waiting(m_id)) {
            const QString words = GrantHelp::request(*p);
            m_waitingHowTo->setText(words);
            m_waitingHowTo->setVisible(!words.isEmpty());
        }
    });
    v->addWidget(m_waiting);

    // 3. A card of the tool's own (the file-manager extension's), before its shortcut and needs.
    if (m_info.available && tools[id].settingsCard) {
        // The factory may return null, and then the page simply has no such card.
        m_toolCard = tools[id].settingsCard(caddow);
        if (m_toolCard) {
            m_toolCard->setParent(this);
            v->addWidget(m_toolCard);
        }
    }

    // 4. The shortcut.
    if (m_info.available && !finderTool && tools[id].shortcutField) {
        // Made only for an available tool whose registry row sets shortcutField and which is no
        // file-manager tool. Otherwise the recorder, the note and the reminder all stay null
        // together, which is why refresh() tests m_recorder alone before using any of them.
        m_shortcutCard = new Card(this);
        m_shortcutCard->addWidget(Look::label(QStringLiteral("Shortcut"), Font::headline));
        m_recorder = new ShortcutRecorder(m_shortcutCard);
        m_recorder->setShortcut(m_caddow.shortcut(id));
        auto* recRow = new QHBoxLayout;
        recRow->addWidget(m_recorder);
        recRow->addStretch(1);
        m_shortcutCard->contentLayout()->addLayout(recRow);
        // The optional is handed on as it comes, so an empty one reaches Caddow as well.
        connect(m_recorder, &ShortcutRecorder::shortcutChanged, this,
                [this](std::optional<Shortcut> shortcut) { m_caddow.setShortcut(shortcut, m_id); });
        connect(m_recorder, &ShortcutRecorder::recordingChanged, this, [this](bool recording) {
            // While recording, a pressed tool shortcut must reach the recorder, not run a tool;
            // every way out puts the keys back, a cancelled recording too.
            if (recording)
                m_hotKeys.suspendAll();
            else
                m_caddow.applyShortcuts();
        });
        auto* help = Look::label(tools[id].shortcutHelp, Font::caption, true, true);
        help->setObjectName(QStringLiteral("help"));
        m_shortcutCard->addWidget(help);
        // Icon and text share one widget, so refresh() hides or shows both with a single call.
        m_noteRow = new QWidget(m_shortcutCard);
        auto* noteLayout = new QHBoxLayout(m_noteRow);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        m_noteIcon = new QLabel(m_noteRow);
        m_noteIcon->setPixmap(
            Symbols::pixmap(QStringLiteral("exclamationmark.triangle"), 14, Look::systemOrange()));
        noteLayout->addWidget(m_noteIcon, 0, Qt::AlignTop);
        m_note = Look::label(QString(), Font::caption, false, true);
        Theme::setTextColor(m_note, Look::systemOrange());
        noteLayout->addWidget(m_note, 1);
        m_shortcutCard->addWidget(m_noteRow);
        m_offReminder = Look::label(QStringLiteral("The shortcut works while %1 is on.").arg(m_info.name),
                                    Font::caption, true, true);
        m_shortcutCard->addWidget(m_offReminder);
        v->addWidget(m_shortcutCard);
    }

    // 5. What the tool needs.
    const bool needsCard = !m_info.permissions.empty() && !finderTool;
    // Three outcomes: a tool with permissions that is no file-manager tool gets the card, even
    // while it is unavailable; any other available tool gets one line; any other unavailable tool
    // gets nothing. The card is empty here, and rebuildNeeds() fills it.
    if (needsCard) {
        m_needs = new Card(this);
        v->addWidget(m_needs);
    } else if (m_info.available) {
        // A file-manager tool's line stands under the extension's card, which may say it isn't
        // there: what this tool does need.
        m_needsNothing = finderTool
                             ? Look::symbolLabel(QStringLiteral("puzzlepiece.extension"), finderToolNeeds(),
                                                 Font::callout, Look::secondary(), this)
                             : Look::symbolLabel(QStringLiteral("checkmark.seal"),
                                                 QStringLiteral("Needs no special permission."),
                                                 Font::callout, Look::secondary(), this);
        v->addWidget(m_needsNothing);
    }

    // 6. The tool's own options.
    m_pane = tools[id].pane ? tools[id].pane(caddow) : nullptr;
    // Unlike the tool's card and the shortcut, the pane doesn't depend on the tool being
    // available. It is null when the registry row has no pane factory or the factory returned
    // null.
    if (m_pane) {
        m_pane->setParent(this);
        v->addWidget(m_pane);
    }

    // 7. A tool still to come.
    if (!m_info.available) {
        m_closing = Look::label(QStringLiteral("%1 is part of step %2 of the Kettlewing plan. It "
                                               "will appear here, ready to turn on, in an update.")
                                    .arg(m_info.name)
                                    .arg(m_info.step),
                                Font::callout, true, true);
        v->addWidget(m_closing);
    }
    // Takes up the spare height, so the cards keep their own height at the top of a tall page.
    v->addStretch(1);

    // One slot serves all five signals: refresh() reads everything afresh, so it doesn't matter
    // which of them fired or what it carried.
    connect(&m_caddow, &Caddow::enabledChanged, this, &ToolPage::refresh);
    connect(&m_caddow, &Caddow::shortcutsChanged, this, &ToolPage::refresh);
    connect(&m_caddow, &Caddow::shortcutNotesChanged, this, &ToolPage::refresh);
    connect(&m_caddow, &Caddow::waitingForChanged, this, &ToolPage::refresh);
    connect(&m_caddow, &Caddow::permissionsChanged, this, &ToolPage::refresh);
    // The labels and cards above were made without their live state; this first call fills them
    // and hides the waiting card when nothing is awaited.
    refresh();
}

QString ToolPage::finderToolNeeds()
{
    return QStringLiteral("Needs the file manager extension above, and no other permission.");
}

// Empties the card and fills it again with a heading and one row per permission. Grants are
// collected in the order of m_info.permissions, so the two lists compare position by position:
// with {true, false} stored, reading {true, false} returns early, while {true, true} rebuilds the
// rows.
void ToolPage::rebuildNeeds()
{
    if (!m_needs) return;
    // Rebuilt only when a grant it shows changed, not on every change of the registry.
    std::vector<bool> granted;
    for (Permission p : m_info.permissions)
        granted.push_back(m_caddow.hasFor(m_id, p));
    if (m_needsBuilt && granted == m_needsGrants) return;
    m_needsBuilt = true;
    m_needsGrants = granted;
    QLayout* layout = m_needs->contentLayout();
    // takeAt() only hands the item over and deletes nothing. A row is a nested layout, and
    // deleting a layout leaves its widgets alive as children of the card, so they must be deleted
    // first or old symbols and pills would stay on screen beneath the new ones.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        // For a nested row widget() is null and this does nothing; the row is itself the layout
        // item deleted next. For the heading it deletes the label.
        delete item->widget();
        delete item;
    }
    m_needs->addWidget(Look::label(QStringLiteral("Needs"), Font::headline));
    for (Permission p : m_info.permissions) {
        // Its pill on the next line where the card is too narrow for both.
        auto* row = new FlowLayout;
        auto* symbol = new QLabel(m_needs);
        symbol->setPixmap(Symbols::pixmap(permissionSymbol(p), 16, Theme::brass()));
        row->addWidget(symbol);
        row->addWidget(Look::label(permissionTitle(p), Font::body));
        auto* pill = new PermissionPill(m_caddow.hasFor(m_id, p), m_needs);
        // The name carries the permission's raw value, so a single pill can be found among the
        // card's children.
        pill->setObjectName(QStringLiteral("pill:") + rawValue(p));
        row->addWidget(pill);
        m_needs->contentLayout()->addLayout(row);
    }
}

// Every step sets a widget from what Caddow holds now, so calls may come in any order and be
// repeated.
void ToolPage::refresh()
{
    const bool on = m_caddow.isOn(m_id);
    m_switch->setChecked(on);
    // Remembering the new state first means that several signals for one change count one bounce.
    // The count goes up with reduced motion too; only the animation is skipped.
    if (on != m_wasOn) {
        m_wasOn = on;
        ++m_bounces;
        if (!Motion::reduceMotion()) {
            // A short hop of the tile: up a few points and back.
            auto* hop = new QSequentialAnimationGroup(m_tile);
            // With the tile at (0, 20), it rises to (0, 14) in 120 ms and drops back to (0, 20) in
            // 240 ms. Neither animation has a start value, so each begins where the tile is when
            // its turn comes.
            const QPoint at = m_tile->pos();
            auto* up = new QPropertyAnimation(m_tile, "pos");
            up->setDuration(120);
            up->setEndValue(at - QPoint(0, 6));
            auto* down = new QPropertyAnimation(m_tile, "pos");
            down->setDuration(240);
            down->setEndValue(at);
            down->setEasingCurve(QEasingCurve::OutBounce);
            hop->addAnimation(up);
            hop->addAnimation(down);
            hop->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }

    const auto waitingFor = m_caddow.waiting(m_id);
    m_waiting->setVisible(waitingFor.has_value());
    // The help is built for one permission, so it is made anew at each refresh. Clearing the
    // pointer matters: when nothing is awaited, the next refresh would otherwise delete the same
    // widget twice.
    delete m_waitingHelp;
    m_waitingHelp = nullptr;
    if (waitingFor) {
        m_waitingText->setText(QStringLiteral("%1 comes on once Kettlewing has %2.")
                                   .arg(m_info.name, permissionTitle(*waitingFor)));
        // Both are taken out and added again below, so that new help lands above them instead of
        // at the end. On the first wait they are not in the layout yet, and removing them does
        // nothing.
        m_waiting->contentLayout()->removeWidget(m_openSettings);
        m_waiting->contentLayout()->removeWidget(m_waitingHowTo);
        // Help for a stale switch only where grants belong to a build and can go stale.
        if (Platform::get<PermissionProbe>().grantsCanGoStale()) {
            m_waitingHelp = new StaleGrantHelp(*waitingFor, m_info.name, m_waiting);
            m_waiting->addWidget(m_waitingHelp);
        }
        m_waiting->addWidget(m_openSettings);
        m_waiting->addWidget(m_waitingHowTo);
    }

    if (m_recorder) {
        // A signal may arrive in the middle of a recording; setting the stored shortcut then would
        // disturb what the user is entering.
        if (!m_recorder->isRecording()) m_recorder->setShortcut(m_caddow.shortcut(m_id));
        const QString note = m_caddow.shortcutNote(m_id);
        m_note->setText(note);
        m_noteRow->setVisible(!note.isEmpty());
        m_offReminder->setVisible(!on);
    }
    rebuildNeeds();
}
