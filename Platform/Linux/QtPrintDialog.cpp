#include "Platform/Linux/QtPrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#define KW_EXPORT extern "C" __attribute__((visibility("default")))

PrintDialog::Answer QtPrintDialog::ask(const QString& printer, QWidget* parent)
{
    QPrinter chosen;
    if (!printer.isEmpty()) chosen.setPrinterName(printer);
    QPrintDialog dialog(&chosen, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (dialog.exec() != QDialog::Accepted) return {Outcome::Cancelled, {}, {}};
    Answer answer{Outcome::Chosen, {}, {}};
    answer.settings.printer = chosen.printerName();
    // "Print to File" leaves the printer's name as it was: the file is what was chosen.
    if (chosen.outputFormat() == QPrinter::PdfFormat && !chosen.outputFileName().isEmpty()) {
        answer.settings.printer.clear();
        answer.settings.outputFile = chosen.outputFileName();
    }
    answer.settings.copies = chosen.copyCount();
    const QPageLayout layout = chosen.pageLayout();
    if (layout.pageSize().isValid()) answer.settings.paper = layout.pageSize();
    answer.settings.orientation = layout.orientation();
    if (chosen.printRange() == QPrinter::PageRange) {
        answer.settings.firstPage = chosen.fromPage();
        answer.settings.lastPage = chosen.toPage();
    }
    return answer;
}

std::optional<QPageSize> QtPrintDialog::defaultPageSize()
{
    const QPageSize size = QPrinterInfo::defaultPrinter().defaultPageSize();
    if (!size.isValid()) return std::nullopt;
    return size;
}

// Built only into a module made with the app (Qt Widgets): without it the dialog answers as
// unavailable.
KW_EXPORT PrintDialog* kettlewing_print_dialog_create()
{
    return new QtPrintDialog();
}
