/*
 * Shows where each permission stands and asks for it, either from a settings page of cards or from
 * a sheet about one tool. The page reads grants from Caddow and builds its cards anew on every
 * permissionsChanged, so a pointer to a card's widget is good only until the next rebuild;
 * button() and pill() therefore look widgets up by object name each time. A click goes to
 * GrantHelp::request, and any words it returns appear in that card. The sheet works from its own
 * copy of the pending request and hands the answer back to Caddow: grantAndEnable for "Continue",
 * a cleared request for "Not Now".
 */
#include "Kettlewing/Settings/PermissionsPage.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Settings/PermissionTour.h"
#include "Kettlewing/Settings/SettingsLook.h"
#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/GrantHelp.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/DesktopOpener.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

PermissionsPage::PermissionsPage(Caddow& caddow, QWidget* parent) : QWidget(parent), m_caddow(caddow)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    v->addWidget(new PageTitle(
        QStringLiteral("Permissions"),
        QStringLiteral("Kettlewing asks for a permission only when you turn on a tool that needs it. "
                       "This is every permission, and who uses it.")));
    // The cards have a container of their own, so rebuild() can empty it without touching the
    // title above or the note below.
    m_cards = new QWidget(this);
    auto* cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    v->addWidget(m_cards);
    v->addWidget(Look::label(
        Wording::local(QStringLiteral("A permission can be taken back at any time in System Settings → "
                                      "Privacy & Security. The tools that need it will say so.")),
        Font::caption, true, true));
    v->addStretch(1);
    connect(&m_caddow, &Caddow::permissionsChanged, this, &PermissionsPage::rebuild);
    // The signal only reports later changes, so the first set of cards is built here.
    rebuild();
}

// Goes through allPermissions, whose order becomes the order of the cards, and skips a permission
// for which the catalogue has no tool.
std::vector<Permission> PermissionsPage::listed()
{
    std::vector<Permission> out;
    for (Permission p : allPermissions)
        if (!Catalog::tools(p).empty()) out.push_back(p);
    return out;
}

// A tool that isn't available yet is listed with its step: one at step 3 reads "Name (step 3)".
// Screen recording gets one more entry, added by hand after the catalogue's rows.
QString PermissionsPage::usersLine(Permission permission)
{
    QStringList entries;
    for (const ToolInfo& row : Catalog::tools(permission))
        entries << (row.available ? row.name : row.name + QStringLiteral(" (step %1)").arg(row.step));
    if (permission == Permission::screenRecording)
        entries << QStringLiteral("Run (when it searches open windows)");
    return QStringLiteral("Used by: ") + entries.join(QStringLiteral(", "));
}

// The name must match the one rebuild() sets, "action:" and the raw value. The search goes through
// all levels below m_cards, since the button sits inside a card.
QPushButton* PermissionsPage::button(Permission permission) const
{
    return m_cards->findChild<QPushButton*>(QStringLiteral("action:") + rawValue(permission));
}

PermissionPill* PermissionsPage::pill(Permission permission) const
{
    return m_cards->findChild<PermissionPill*>(QStringLiteral("pill:") + rawValue(permission));
}

// Empties the container and makes every card again from the current grants. Words shown by an
// earlier click go with the old cards.
void PermissionsPage::rebuild()
{
    auto* layout = m_cards->layout();
    // Taking item 0 moves the rest up, so the loop ends when the layout is empty. The widgets are
    // deleted at once: with deleteLater(), a lookup by name could still find an old card's button
    // or pill.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (Permission permission : listed()) {
        const bool granted = m_caddow.isGranted(permission);
        auto* card = new Card(m_cards);
        // The symbol beside the words, or over them in a narrow column; the button at the row's
        // end, or under them.
        auto* row = new FormRow;
        row->setSpacing(12);
        auto* symbolAndText = new FormRow(nullptr, FormRow::Grows::trailing);
        symbolAndText->setSpacing(12);
        row->addLayout(symbolAndText);
        auto* symbol = new QLabel(card);
        symbol->setFixedWidth(30);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        symbol->setPixmap(Symbols::pixmap(permissionSymbol(permission), 24, Theme::brass()));
        symbolAndText->addWidget(symbol);
        symbolAndText->setAlignment(symbol, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(6);
        symbolAndText->addLayout(text);
        auto* head = new FlowLayout;
        text->addLayout(head);
        head->addWidget(Look::label(permissionTitle(permission), Font::headline, false, true));
        auto* pill = new PermissionPill(granted, card);
        pill->setObjectName(QStringLiteral("pill:") + rawValue(permission));
        head->addWidget(pill);
        text->addWidget(Look::label(permissionWhy(permission), Font::callout, true, true));
        auto* users = Look::label(usersLine(permission), Font::caption, true, true);
        // Each card uses this same name, so look for it within one card, not in the whole page.
        users->setObjectName(QStringLiteral("users"));
        text->addWidget(users);
        // Admin gets neither a button nor a label for instructions, so lookups of its button give
        // null.
        if (permission != Permission::admin) {
            QString title;
            if (permission == Permission::finderExtension)
                title = granted ? QStringLiteral("Open Settings") : QStringLiteral("Turn On…");
            else
                title = granted ? QStringLiteral("Open Settings") : QStringLiteral("Allow…");
            auto* button = new WrapButton(title, card);
            button->setObjectName(QStringLiteral("action:") + rawValue(permission));
            auto* howTo = Look::label(QString(), Font::caption, true, true);
            howTo->setObjectName(QStringLiteral("howTo:") + rawValue(permission));
            howTo->hide();
            text->addWidget(howTo);
            connect(button, &QPushButton::clicked, this, [this, permission, howTo] {
                // Both labels go where the desktop grants or takes back the permission; where it
                // has no such place, the words say what to do, or that nothing needs doing.
                QString words = GrantHelp::request(permission);
                // The grant is read again at the click instead of using the value the card was
                // built with. Words for a permission not yet granted stay as the request gave
                // them.
                if (!words.isEmpty() && m_caddow.isGranted(permission)) {
                    // Where the desktop itself asks at the first use, that is what there is to know.
                    const QString asked = Platform::get<PermissionProbe>().firstUseQuestion(permission);
                    words = !asked.isEmpty()
                                ? asked
                                : QStringLiteral("Allowed: this session lets Kettlewing do this "
                                                 "without asking, so there is nothing to change here.");
                }
                howTo->setText(words);
                // An empty answer hides the label again, so words from an earlier click don't
                // linger.
                howTo->setVisible(!words.isEmpty());
            });
            row->addWidget(button);
            row->setAlignment(button, Qt::AlignTop);
        }
        card->contentLayout()->addLayout(row);
        layout->addWidget(card);
    }
}

// Builds the whole sheet once from the pending request; a different request needs a new sheet,
// which SettingsWindow::syncSheet makes.
PermissionSheet::PermissionSheet(Caddow& caddow, PendingPermission pending, QWidget* parent)
    : QDialog(parent), m_caddow(caddow), m_pending(pending)
{
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("sheet:") + pending.id());
    const ToolInfo& info = Catalog::info(pending.tool);
    const QString title = permissionTitle(pending.permission);
    setWindowTitle(info.name + QStringLiteral(" needs ") + title);
    Theme::tint(this);
    // The fixed width is what event() measures the height against: 500 less the two margins of 22
    // leaves 456 for the wrapped text.
    setFixedWidth(500);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(22, 22, 22, 22);
    v->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ToolTile(info.symbol, 44, false, this));
    auto* words = new QVBoxLayout;
    auto* heading = Look::label(info.name + QStringLiteral(" needs ") + title, Font::title3, false, true);
    heading->setFont(Look::font(Font::title3, true));
    heading->setObjectName(QStringLiteral("heading"));
    words->addWidget(heading);
    words->addWidget(Look::label(info.summary, Font::body, true, true));
    header->addLayout(words, 1);
    v->addLayout(header);
    v->addWidget(Look::label(permissionWhy(pending.permission), Font::body, false, true));
    // What this session asks of the user, first; no system question or settings list to promise.
    QString says = PermissionTourView::hereLine(
        pending.permission, Platform::get<PermissionProbe>().isGranted(pending.permission));
    // Admin gets no promise that the tool comes on by itself. The space is added only after other
    // words, so the text never starts with one.
    if (pending.permission != Permission::admin)
        says += (says.isEmpty() ? QString() : QStringLiteral(" ")) +
                QStringLiteral("%1 comes on by itself once it's allowed.").arg(info.name);
    auto* guidance = Look::label(says, Font::callout, true, true);
    guidance->setObjectName(QStringLiteral("guidance"));
    v->addWidget(guidance);
    // Where grants aren't kept per build, none can be stale: no help, and no room left for it.
    if (Platform::get<PermissionProbe>().grantsCanGoStale())
        v->addWidget(new StaleGrantHelp(pending.permission, info.name, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_notNow = new QPushButton(QStringLiteral("Not Now"), this);
    // Keeps "Continue" the default button even while "Not Now" has the focus.
    m_notNow->setAutoDefault(false);
    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    m_continue->setDefault(true);
    buttons->addWidget(m_notNow);
    buttons->addWidget(m_continue);
    v->addLayout(buttons);

    // Esc rejects the dialog, which is "Not Now".
    connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        // If the pending request changes during this call, SettingsWindow hides this sheet and
        // deletes it later, not at once, so accept() still has a live object. Accepting doesn't
        // emit rejected, so the handler below doesn't clear the request.
        m_caddow.grantAndEnable(m_pending.tool, m_pending.permission);
        accept();
    });
    // Tied to rejected rather than to the button, so that Esc clears the pending request too.
    connect(this, &QDialog::rejected, this, [this] { m_caddow.setPendingPermission(std::nullopt); });
}

// Fixes the height only when it differs from the one already set, because setting it can bring
// another layout request back here. If longer words raise it from 300 to 320, the next request
// finds 320 as both minimum and maximum and stops. A height of zero or less is ignored.
bool PermissionSheet::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // As tall as its words need at its width, as it shows and whenever they change: a window's
    // least height from its layout is its parts' least, not what wrapped text takes at a width.
    if ((event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) && layout())
        if (const int height = layout()->totalHeightForWidth(width());
            height > 0 && (height != minimumHeight() || height != maximumHeight()))
            setFixedHeight(height);
    return handled;
}
