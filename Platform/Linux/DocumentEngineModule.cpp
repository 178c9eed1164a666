// The entry points of the document engine module (CUPS, qpdf and poppler) that the lazy
// printing, PDF joining and PDF page backends load.
#include "Platform/Linux/CupsPrinting.h"
#include "Platform/Linux/LazyDocuments.h"
#include "Platform/Linux/PopplerPdfPages.h"

#define KW_EXPORT extern "C" __attribute__((visibility("default")))

KW_EXPORT Printing* kettlewing_printing_create()
{
    return new CupsPrinting();
}

KW_EXPORT PdfAssembler* kettlewing_pdf_assembler_create()
{
    return new QpdfAssembler();
}

KW_EXPORT DocumentEngine::RenderPdfPage kettlewing_pdf_page_renderer()
{
    return &renderPdfPage;
}
