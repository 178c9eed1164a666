/*
 * Registers three separate services for printing, PDF assembly and the print dialog, all from the
 * LazyDocuments header.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyDocuments.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxPrint()
{
    install<Printing>(std::make_shared<LazyPrinting>());
    install<PdfAssembler>(std::make_shared<LazyPdfAssembler>());
    install<PrintDialog>(std::make_shared<LazyPrintDialog>());
}
} // namespace Platform
