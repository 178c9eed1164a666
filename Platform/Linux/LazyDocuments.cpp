/*
 * Prints, joins PDFs, shows the print dialog and renders PDF pages by passing each call to an
 * engine taken from one module. The constructors only settle the module's path; the first call
 * that needs an engine loads it, and the outcome is kept, found or not. Each class makes and owns
 * its own engine object. Where that is null, the call gives a fallback answer instead.
 */
#include "Platform/Linux/LazyDocuments.h"

#include "Platform/Linux/EngineModule.h"

namespace fs = std::filesystem;

namespace DocumentEngine {
RenderPdfPage pdfPageRenderer()
{
    // Initialised once even if several threads arrive together. A null is kept too, so a missing
    // module isn't looked for again.
    static const RenderPdfPage render = [] {
        // The module exports a getter, not the renderer: it is called once and the pointer it
        // gives is kept.
        auto get = reinterpret_cast<RenderPdfPage (*)()>(EngineModule::symbol(
            EngineModule::besideProgram(moduleName), "kettlewing_pdf_page_renderer", "document engine"));
        return get ? get() : nullptr;
    }();
    return render;
}
} // namespace DocumentEngine

LazyPrinting::LazyPrinting(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), DocumentEngine::moduleName))
{
}

Printing* LazyPrinting::engine()
{
    // Callers that arrive during the load wait for it, so none sees a half-set m_engine.
    std::call_once(m_once, [this] {
        m_engine.reset(
            EngineModule::create<Printing>(m_module, "kettlewing_printing_create", "document engine"));
    });
    return m_engine.get();
}

std::optional<QString> LazyPrinting::defaultPrinter()
{
    if (Printing* e = engine()) return e->defaultPrinter();
    return std::nullopt;
}

std::optional<QString> LazyPrinting::submit(const PrintJob& job)
{
    if (Printing* e = engine()) return e->submit(job);
    // The text is the reason of a failure, so a missing engine must not answer with an empty
    // optional.
    return QStringLiteral("Printing is not available on this system.");
}

LazyPdfAssembler::LazyPdfAssembler(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), DocumentEngine::moduleName))
{
}

PdfAssembler* LazyPdfAssembler::engine()
{
    std::call_once(m_once, [this] {
        m_engine.reset(EngineModule::create<PdfAssembler>(m_module, "kettlewing_pdf_assembler_create",
                                                          "document engine"));
    });
    return m_engine.get();
}

PdfAssembler::Result LazyPdfAssembler::assemble(const std::vector<QByteArray>& documents)
{
    if (PdfAssembler* e = engine()) return e->assemble(documents);
    return PdfAssembler::unavailable()->assemble(documents);
}

LazyPrintDialog::LazyPrintDialog(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), DocumentEngine::moduleName))
{
}

PrintDialog* LazyPrintDialog::engine()
{
    std::call_once(m_once, [this] {
        m_engine.reset(
            EngineModule::create<PrintDialog>(m_module, "kettlewing_print_dialog_create", "document engine"));
    });
    return m_engine.get();
}

PrintDialog::Answer LazyPrintDialog::ask(const QString& printer, QWidget* parent)
{
    if (PrintDialog* e = engine()) return e->ask(printer, parent);
    return PrintDialog::unavailable()->ask(printer, parent);
}

std::optional<QPageSize> LazyPrintDialog::defaultPageSize()
{
    if (PrintDialog* e = engine()) return e->defaultPageSize();
    return std::nullopt;
}
