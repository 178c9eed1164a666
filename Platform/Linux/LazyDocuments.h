#pragma once

#include "Platform/PrintDialog.h"
#include "Platform/Printing.h"

#include <QImage>
#include <QSizeF>
#include <filesystem>
#include <functional>
#include <mutex>

// CUPS, qpdf and poppler (some thirty libraries with their own) form the document engine, a
// module beside the program loaded at the first print, join or PDF page.
namespace DocumentEngine {
inline constexpr const char* moduleName = "libKettlewingDocumentEngine.so";
using RenderPdfPage = QImage (*)(const QByteArray& bytes, int page,
                                 const std::function<QSize(QSizeF)>& sizeFor, QSizeF& natural);
// Poppler's page renderer from the module beside the program; null when the module is missing.
RenderPdfPage pdfPageRenderer();
} // namespace DocumentEngine

class LazyPrinting : public Printing {
public:
    // `module` empty: the document engine beside the running program.
    explicit LazyPrinting(std::filesystem::path module = {});
    std::optional<QString> defaultPrinter() override;
    std::optional<QString> submit(const PrintJob& job) override;

private:
    Printing* engine();
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<Printing> m_engine;
};

class LazyPdfAssembler : public PdfAssembler {
public:
    explicit LazyPdfAssembler(std::filesystem::path module = {});
    Result assemble(const std::vector<QByteArray>& documents) override;

private:
    PdfAssembler* engine();
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<PdfAssembler> m_engine;
};

// The print dialog of the document engine, loaded when it is first asked for: the dialog and the
// default printer's paper come with Qt's print support, which the program doesn't link.
class LazyPrintDialog : public PrintDialog {
public:
    explicit LazyPrintDialog(std::filesystem::path module = {});
    Answer ask(const QString& printer, QWidget* parent) override;
    std::optional<QPageSize> defaultPageSize() override;

private:
    PrintDialog* engine();
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<PrintDialog> m_engine;
};
