/*
 * Puts batch renaming into the app's panel and options: a way to choose files, two views that
 * offer to undo the last rename, and the tool's registration. Files picked by hand or sent by the
 * file manager both end in RenameTool::openRename. The undo views hold no rename state; they ask
 * the tool to undo, and refresh from lastRename() when it signals lastRenameChanged.
 */
#include "Kettlewing/Rename/RenamePanel.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Rename/RenameTool.h"
#include "Kettlewing/Windows/ItemPicker.h"
#include "KettlewingKit/Finder/FinderRequest.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

namespace {
// Only 1 takes the singular: 1 gives "1 item", 0 gives "0 items".
QString items(size_t n)
{
    return QStringLiteral("%1 item%2").arg(n).arg(n == 1 ? "" : "s");
}
} // namespace

void chooseAndRename()
{
    const QStringList chosen = chooseFilesOrFolders(QStringLiteral("Choose the files or folders to rename."));
    std::vector<std::filesystem::path> paths;
    for (const auto& name : chosen) {
        // Paths are built from the file system's own bytes, so the name is encoded the way QFile
        // does it.
        const QByteArray bytes = QFile::encodeName(name);
        paths.emplace_back(std::string(bytes.constData(), size_t(bytes.size())));
    }
    RenameTool::shared().openRename(paths);
}

RenameUndoRow::RenameUndoRow(RenameTool& tools, QWidget* parent) : QWidget(parent), m_tools(tools)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_undo = new QPushButton(this);
    m_undo->setFlat(true);
    m_undo->setIcon(Symbols::icon(QStringLiteral("arrow.uturn.backward")));
    m_undo->setFont(Look::font(Font::callout));
    l->addWidget(m_undo, 0, Qt::AlignLeft);
    // The click only asks for the undo; text and visibility change when lastRenameChanged arrives.
    connect(m_undo, &QPushButton::clicked, this, [this] { m_tools.undoLastRename(); });
    // With `this` as receiver the connection ends when the row is destroyed, so the tool can't
    // call into a deleted widget. The row holds only a reference to the tool, which therefore has
    // to outlive it.
    connect(&m_tools, &RenameTool::lastRenameChanged, this, &RenameUndoRow::follow);
    // The signal reports later changes only, so the first state is read here, once m_undo exists.
    follow();
}

void RenameUndoRow::follow()
{
    const auto& last = m_tools.lastRename();
    setVisible(bool(last));
    if (last) m_undo->setText(QStringLiteral("Undo Rename (") + items(last->size()) + QStringLiteral(")"));
}

RenameOptionsPage::RenameOptionsPage(RenameTool& tools, QWidget* parent) : QWidget(parent), m_tools(tools)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("How to use it"), Font::headline));
    card->addWidget(Look::label(
        QStringLiteral(
            "Select files or folders in the file manager, right-click, and choose Rename with Glenrow. Every "
            "new name shows before anything changes; problems (two items with one name, a name that's "
            "taken) are marked, and Rename waits until there are none."),
        Font::callout, false, true));
    card->addWidget(Look::label(
        QStringLiteral(
            "Leave Find empty to give every item a new name, like Trip {n:2} for Trip 01, Trip 02… The "
            "switches (regular expression, case, and the rest) are remembered; the words aren't."),
        Font::callout, true, true));
    auto* row = new QWidget(card);
    auto* rl = new FormRow(row);
    m_last = Look::label(QString(), Font::callout, true, true, row);
    rl->addWidget(m_last);
    m_undo = new WrapButton(QStringLiteral("Undo It"), row);
    rl->addWidget(m_undo);
    card->addWidget(row);
    connect(m_undo, &QPushButton::clicked, this, [this] { m_tools.undoLastRename(); });
    connect(&m_tools, &RenameTool::lastRenameChanged, this, &RenameOptionsPage::follow);
    follow();
}

void RenameOptionsPage::follow()
{
    const auto& last = m_tools.lastRename();
    m_last->setText(last ? QStringLiteral("Last rename: ") + items(last->size())
                         : QStringLiteral("Nothing to undo."));
    // Only the button is hidden, as the label beside it still has to say that there is nothing to
    // undo.
    m_undo->setVisible(bool(last));
}

void registerGlenrow(ToolRegistry& tools)
{
    ToolRegistration& glenrow = tools.add(ToolID::glenrow);
    // On or off: a batch a crash cut short is settled at every start.
    glenrow.launch = [](Caddow&) { RenameTool::shared().start(); };
    glenrow.run = [](Caddow&) { chooseAndRename(); };
    glenrow.shortcutField = false;
    glenrow.settingsCard = finderExtensionCard(ToolID::glenrow);
    // The pane and the panel row below get the same shared tool, so one lastRenameChanged brings
    // both up to date.
    glenrow.pane = [](Caddow&) { return new RenameOptionsPage(RenameTool::shared()); };
    glenrow.menuRow = QStringLiteral("Rename Files…");
    glenrow.menuItem = [](Caddow&) { return new RenameUndoRow(RenameTool::shared()); };
    glenrow.menuItemLast = true;
    glenrow.finderActions = {QStringLiteral("rename")};
    glenrow.finderRequest = [](const FinderRequest& request) {
        if (request.paths.empty()) return;
        RenameTool::shared().openRename({request.paths.begin(), request.paths.end()});
    };
}
