/*
 * Connects file printing to the rest of the app and builds its options page. There are two ways
 * in, a file chooser and requests from the file manager, and both end in FinderPrint::print with a
 * list of paths and a flag for the print dialog. The page keeps no limit of its own: a change is
 * written through FinderPrint first, then read back to update the box and the sentence beside it.
 */
#include "Kettlewing/Print/PrintTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Print/FinderPrint.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Platform.h"
#include "Platform/Printing.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

using Look::Font;

namespace {
// encodeName gives the file system's own bytes, the reverse of the decoding FinderPrint does to
// show names.
std::vector<std::filesystem::path> paths(const QStringList& names)
{
    std::vector<std::filesystem::path> out;
    for (const QString& name : names)
        out.emplace_back(QFile::encodeName(name).toStdString());
    return out;
}
} // namespace

PrintOptionsPage::PrintOptionsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("How it prints"), Font::headline));
    m_printer = Look::label(QString(), Font::callout, false, true);
    card->addWidget(m_printer);
    card->addWidget(Look::label(
        QStringLiteral(
            "PDFs, pictures, and text files are printed by Kettlewing, together as one job, without opening "
            "an app. Anything else, a Word or OpenDocument file for instance, is opened in its own app, to "
            "print from there."),
        Font::callout, true, true));
    auto* row = new QWidget(card);
    auto* h = new FormRow(row);
    m_askOverLabel = Look::label(QString(), Font::callout, false, true);
    h->addWidget(m_askOverLabel);
    m_askOver = new QSpinBox(row);
    // The same limits as the clamp in FinderPrint::setAskOver, so a number picked here is stored
    // unchanged.
    m_askOver->setRange(1, 100);
    m_askOver->setAccessibleName(QStringLiteral("Ask first when printing more than"));
    h->addWidget(m_askOver);
    card->addWidget(row);
    card->addWidget(Look::label(QStringLiteral("The default printer is set in Settings \u2192 Printers."),
                                Font::caption, true, true));
    // Has to come after setRange: a new spin box stands at 0, which the range moves to 1, and an
    // earlier connection would write that 1 over the stored limit.
    connect(m_askOver, &QSpinBox::valueChanged, this, [this](int value) {
        FinderPrint::setAskOver(value);
        refresh();
    });
    refresh();
}

void PrintOptionsPage::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void PrintOptionsPage::refresh()
{
    const auto printer = Platform::get<Printing>().defaultPrinter();
    const QString dialog =
        QStringLiteral("Print\u2026 opens the print dialog first, to pick a printer, copies, "
                       "pages, or Save as PDF.");
    m_printer->setText(printer ? QStringLiteral("Print sends the files straight to ") + *printer +
                                     QStringLiteral(", the default printer. ") + dialog
                               : QStringLiteral("There's no printer yet, so Print has nowhere to send the "
                                                "files. ") +
                                     dialog);
    const int over = FinderPrint::askOver();
    // Without the blocker, setValue could emit valueChanged, whose handler writes the setting and
    // calls refresh() again. Box and label both take the clamped value, so a stored 250 shows as
    // 100 in each.
    const QSignalBlocker quiet(m_askOver);
    m_askOver->setValue(over);
    m_askOverLabel->setText(QStringLiteral("Ask first when printing more than %1 files").arg(over));
}

void registerPrint(ToolRegistry& tools)
{
    ToolRegistration& print = tools.add(ToolID::print);
    print.shortcutField = false;
    print.run = [](Caddow&) {
        const QStringList chosen =
            QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Choose the files to print."));
        // A cancelled chooser gives an empty list, and nothing happens. Files chosen here go
        // through the print dialog.
        if (!chosen.isEmpty()) FinderPrint::print(paths(chosen), true);
    };
    print.settingsCard = finderExtensionCard(ToolID::print);
    print.pane = [](Caddow&) { return new PrintOptionsPage; };
    print.menuRow = QStringLiteral("Print Files\u2026");
    print.finderActions = {QStringLiteral("print"), QStringLiteral("printDialog")};
    print.finderRequest = [](const FinderRequest& request) {
        std::vector<std::filesystem::path> items(request.paths.begin(), request.paths.end());
        FinderPrint::print(items, request.action == FinderAction::printDialog);
    };
}
