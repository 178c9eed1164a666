/*
 * Shows a scrolling list of cards that explain the permissions and how each stands in this
 * session. The constructor builds the cards once from FirstLaunch::explainers() and keeps two
 * lists of pointers, one to the status lines and one to the pill slots. refresh() goes through
 * those lists to update what depends on the session, at the end of construction and again on each
 * permissionsChanged; the rest of a card keeps the text it was built with.
 */
#include "Kettlewing/Settings/PermissionTour.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Panel.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {
// Hands the label back so that it can be coloured inside an addWidget call.
QLabel* colored(QLabel* label, const QColor& color)
{
    Theme::setTextColor(label, color);
    return label;
}
} // namespace

PermissionTourView::PermissionTourView(Caddow& caddow, QWidget* parent) : QWidget(parent), m_caddow(caddow)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // No desktop here asks the user for these: the session gives them or lacks what they need.
    auto* title = Look::label(QStringLiteral("What each permission means here"), Font::title);
    title->setFont(Look::font(Font::title, true));
    v->addWidget(title);
    v->addWidget(Look::label(
        QStringLiteral("Nothing on this desktop asks before an app sees the screen or moves a window: a "
                       "permission counts as given when what it needs works in this session. Each card says "
                       "how it stands here, and what to do first where something is missing."),
        Font::body, true, true));

    auto* scroll = new QScrollArea(this);
    // The list follows the viewport's width. This matters because the horizontal bar is off, so a
    // wider list would have parts that no bar could bring into view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(430);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 6, 0);
    cards->setSpacing(10);
    for (const PermissionExplainer& e : FirstLaunch::explainers()) {
        auto* card = new Panel(12, 0.05, list);
        card->setObjectName(QStringLiteral("card:") + e.id());
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(6);
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        auto* symbol = new QLabel(card);
        // The fixed width makes the titles start at the same place in each card, whatever the
        // symbol's own width.
        symbol->setFixedWidth(26);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(Symbols::pixmap(permissionSymbol(e.permission), 20, Theme::brass()));
        header->addWidget(symbol);
        header->addWidget(Look::label(permissionTitle(e.permission), Font::headline));
        header->addStretch(1);
        // The slot stays in the header whether or not it holds a pill, so refresh() can add or
        // delete one without touching the header's layout.
        auto* pillSlot = new QWidget(card);
        auto* slotLayout = new QHBoxLayout(pillSlot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        header->addWidget(pillSlot);
        m_pillSlots.emplace_back(e.permission, pillSlot);
        c->addLayout(header);

        auto* promptBox = new Panel(8, 0.06, card);
        auto* pb = new QVBoxLayout(promptBox);
        pb->setContentsMargins(10, 6, 10, 6);
        auto* here = Look::label(QString(), Font::callout, false, true);
        // This name and "askedBy" repeat in each card, so a search by name has to start from one
        // card and not from the whole view.
        here->setObjectName(QStringLiteral("here"));
        // The line must sit directly in promptBox: refresh() hides the box through the line's
        // parentWidget().
        pb->addWidget(here);
        m_hereLines.emplace_back(e.permission, here);
        c->addWidget(promptBox);
        c->addWidget(Look::label(e.meaning, Font::body, false, true));
        c->addWidget(Look::label(e.safe, Font::body, true, true));
        c->addWidget(colored(Look::label(e.aside, Font::body, false, true), Theme::brass()));
        auto* asked = Look::label(askedBy(e), Font::caption, true, true);
        asked->setObjectName(QStringLiteral("askedBy"));
        c->addWidget(asked);
        cards->addWidget(card);
    }
    // Takes up spare height below the last card, so that a short list doesn't stretch its cards.
    cards->addStretch(1);
    // The scroll area becomes the owner of the list, which was made without a parent, and so of
    // the cards in it.
    scroll->setWidget(list);
    v->addWidget(scroll);

    connect(&m_caddow, &Caddow::permissionsChanged, this, &PermissionTourView::refresh);
    // Until this first call the status lines are empty and the slots hold no pill.
    refresh();
}

QString PermissionTourView::askedBy(const PermissionExplainer& explainer)
{
    QStringList names;
    for (ToolID tool : explainer.tools)
        names << Catalog::info(tool).name;
    // A tool that is in both lists is named once, without the limit. With A in tools and B
    // optional for "x", the line reads "Asked by: A, B (only for x)."
    for (const auto& [tool, why] : explainer.optional) {
        if (std::find(explainer.tools.begin(), explainer.tools.end(), tool) != explainer.tools.end())
            continue;
        names << Catalog::info(tool).name + QStringLiteral(" (only for ") + why + QStringLiteral(")");
    }
    return QStringLiteral("Asked by: ") + names.join(QStringLiteral(", ")) + QStringLiteral(".");
}

// Returns null both when no card has this permission and when its slot is empty. Don't keep the
// pointer: refresh() deletes the pill once the permission is no longer granted.
Pill* PermissionTourView::allowedPill(Permission permission) const
{
    for (const auto& [p, slot] : m_pillSlots)
        if (p == permission) return slot->findChild<Pill*>();
    return nullptr;
}

// A permission that is granted and not refused by the session gets its first-use question or, if
// that is empty, the sentence that nothing will ask. In the other cases, and for admin even when
// granted, the text is how to grant it.
QString PermissionTourView::hereLine(Permission permission, bool granted)
{
    const PermissionProbe& probe = Platform::get<PermissionProbe>();
    // The password is asked for on each save, whatever the session.
    if (permission != Permission::admin && granted && !probe.sessionRefuses(permission)) {
        const QString asked = probe.firstUseQuestion(permission);
        return asked.isEmpty() ? QStringLiteral("This session already gives it, so nothing will ask.")
                               : asked;
    }
    return probe.howToGrant(permission);
}

void PermissionTourView::refresh()
{
    for (const auto& [permission, line] : m_hereLines) {
        line->setText(hereLine(permission, m_caddow.isGranted(permission)));
        // With no text the whole box goes, as it would otherwise stand empty in the card.
        line->parentWidget()->setVisible(!line->text().isEmpty());
    }
    for (const auto& [permission, slot] : m_pillSlots) {
        const bool show = permission != Permission::admin && m_caddow.isGranted(permission);
        // The slot itself records whether a pill is shown, so repeated calls neither add a second
        // one nor delete one twice. The pill is deleted at once and not later, so the next
        // findChild can't return one that is on its way out.
        Pill* pill = slot->findChild<Pill*>();
        if (show && !pill)
            slot->layout()->addWidget(new Pill(QStringLiteral("Already allowed"), Look::systemGreen(), slot));
        else if (!show && pill)
            delete pill;
    }
}
