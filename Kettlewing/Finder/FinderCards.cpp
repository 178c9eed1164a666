/*
 * Builds the two widgets that tell the user whether the file manager's extension is installed and
 * offer a way to get it. Each constructor lays out its labels, connects its button and the
 * registry's signals, then calls refresh, which reads the grant from the registry and updates what
 * shows. Both buttons go through askForExtension, which puts the platform's answer in the widget's
 * own label. finderExtensionCard wraps the card in a factory for the settings page.
 */
#include "Kettlewing/Finder/FinderCards.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Windows/GrantHelp.h"
#include "KettlewingKit/Core/Wording.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

namespace {
// The words of the platform's answer, shown under `howTo`'s button when nothing opened.
void askForExtension(QLabel* howTo)
{
    // An empty answer hides the label, so words from an earlier click don't linger.
    const QString words = GrantHelp::request(Permission::finderExtension);
    howTo->setText(words);
    howTo->setVisible(!words.isEmpty());
}
} // namespace

FinderMenuNotice::FinderMenuNotice(Caddow& caddow, QWidget* parent) : QWidget(parent), m_caddow(caddow)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const QColor orange = Look::systemOrange();
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle"),
                                      QFontMetrics(Look::font(Font::callout)).height(), orange));
    row->addWidget(symbol);
    m_text =
        Look::label(QStringLiteral("Not on the right-click menu yet"), Font::callout, false, false, this);
    Theme::setTextColor(m_text, orange);
    row->addWidget(m_text);
    row->addStretch(1);
    m_turnOn = new QPushButton(QStringLiteral("Turn On\u2026"), this);
    m_turnOn->setFont(Look::font(Font::caption));
    row->addWidget(m_turnOn);
    column->addLayout(row);
    m_howTo = Look::label(QString(), Font::caption, true, true, this);
    m_howTo->hide();
    column->addWidget(m_howTo);

    connect(m_turnOn, &QPushButton::clicked, this, [this] { askForExtension(m_howTo); });
    // Either signal can change the result of called: the enabled tools are one half of it, the
    // grant the other.
    connect(&m_caddow, &Caddow::enabledChanged, this, &FinderMenuNotice::refresh);
    connect(&m_caddow, &Caddow::permissionsChanged, this, &FinderMenuNotice::refresh);
    refresh();
}

// One enabled tool that needs the extension is enough. With the extension on, the answer is false
// whatever is enabled; with it off and no such tool in the set, it is false too.
bool FinderMenuNotice::called(const std::set<ToolID>& enabled, bool extensionOn)
{
    if (extensionOn) return false;
    for (const ToolInfo& tool : Catalog::tools(Permission::finderExtension))
        if (enabled.count(tool.id)) return true;
    return false;
}

void FinderMenuNotice::refresh()
{
    setVisible(called(m_caddow.enabled(), m_caddow.isGranted(Permission::finderExtension)));
}

// m_tool is a copy, so the card keeps its own ToolInfo after construction.
FinderExtensionCard::FinderExtensionCard(const ToolInfo& tool, Caddow& caddow, QWidget* parent)
    : Card(parent), m_tool(tool), m_caddow(caddow)
{
    // The symbol beside the words, or over them in a narrow card; the button at the row's end,
    // or under them.
    auto* row = new FormRow;
    row->setSpacing(10);
    auto* symbolAndWords = new FormRow(nullptr, FormRow::Grows::trailing);
    symbolAndWords->setSpacing(10);
    row->addLayout(symbolAndWords);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("puzzlepiece.extension"),
                                      QFontMetrics(Look::font(Font::title3)).height(), Theme::brass()));
    symbolAndWords->addWidget(symbol);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    symbolAndWords->addLayout(words);
    m_pillRow = new QWidget(this);
    auto* title = new FlowLayout(m_pillRow);
    title->addWidget(
        Look::label(permissionTitle(Permission::finderExtension), Font::headline, false, true, m_pillRow));
    words->addWidget(m_pillRow);
    m_status = Look::label(QString(), Font::callout, true, true, this);
    words->addWidget(m_status);

    m_button = new WrapButton(QString(), this);
    row->addWidget(m_button);
    contentLayout()->addLayout(row);

    m_howTo = Look::label(QString(), Font::callout, true, true, this);
    m_howTo->setObjectName(QStringLiteral("howTo"));
    m_howTo->hide();
    addWidget(m_howTo);

    // isHidden reflects the label's own state, so it tells whether askForExtension left words to
    // show; a hidden ancestor doesn't affect it. An empty answer leaves the label hidden and its
    // text alone.
    connect(m_button, &QPushButton::clicked, this, [this] {
        askForExtension(m_howTo);
        // Installed already: no advice to install it.
        if (m_caddow.isGranted(Permission::finderExtension) && !m_howTo->isHidden())
            m_howTo->setText(installedWords());
    });
    // A change of permissions can make the earlier advice wrong, so it is hidden until the button
    // is clicked again.
    connect(&m_caddow, &Caddow::permissionsChanged, this, [this] {
        refresh();
        m_howTo->hide();
    });
    refresh();
}

QString FinderExtensionCard::installedWords()
{
    return QStringLiteral(
        "The extension is installed: Kettlewing's entries are on the right-click menu of Files or "
        "Dolphin. A file manager window that was open before it was installed shows them once every "
        "window of that file manager has closed and it starts again.");
}

QString FinderExtensionCard::status(const QString& toolName, bool extensionOn)
{
    if (extensionOn)
        return toolName +
               Wording::local(QStringLiteral(" is on the Finder's right-click menu while this tool is on."));
    return Wording::local(
               QStringLiteral("Turn on Kettlewing under Finder in the Extensions settings, and ")) +
           toolName + QStringLiteral(" appears on the right-click menu.");
}

void FinderExtensionCard::refresh()
{
    const bool on = m_caddow.isGranted(Permission::finderExtension);
    // The test for a missing pill covers the first call: m_shownOn starts false, so with the
    // extension off the states would match and no pill would be made. Later calls with the same
    // state keep the pill.
    if (!m_pill || on != m_shownOn) {
        // The pill draws one state; a change brings a new one.
        delete m_pill;
        // Deleting a widget takes it out of its layout, so the row never holds two pills.
        m_pill = new PermissionPill(on, m_pillRow);
        // After the title, where the old one was.
        m_pillRow->layout()->addWidget(m_pill);
        m_shownOn = on;
    }
    m_status->setText(status(m_tool.name, on));
    m_button->setText(on ? QStringLiteral("Extensions\u2026") : QStringLiteral("Turn On\u2026"));
}

ToolRegistration::Widget finderExtensionCard(ToolID tool)
{
    // Only the tool's id is captured; its catalog entry is looked up when the card is made. The
    // card is returned without a parent.
    return [tool](Caddow& caddow) { return new FinderExtensionCard(Catalog::info(tool), caddow); };
}
