#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// One job for a printer: a PDF held in memory (never a file others could read on the way).
struct PrintJob {
    QByteArray pdf;
    QString title;
    // Empty: the default printer.
    QString printer;
    int copies = 1;
    // "1-3,5" as the print dialog gives it; empty: every page.
    QString pageRanges;
    // Not empty: the PDF (its pages as chosen, one copy) is written to this file and no printer
    // is involved.
    QString outputFile;
    // The paper to print on and its orientation; none: the printer's own.
    std::optional<QPageSize> paper;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// The printers of the print system.
class Printing {
public:
    virtual ~Printing() = default;
    // The default printer's name; none when there is no printer at all.
    virtual std::optional<QString> defaultPrinter() = 0;
    // Hands the job over. Nothing when the print system took it, else why not, in words.
    virtual std::optional<QString> submit(const PrintJob& job) = 0;

    // No printer, and every job refused.
    static std::shared_ptr<Printing> unavailable();
};

// Joins PDF documents into one, in memory.
class PdfAssembler {
public:
    struct Result {
        QByteArray pdf; // empty when no page came through
        int pages = 0;
        // Indexes of the documents left out: locked by a password, or not readable as PDF.
        std::vector<size_t> locked;
        std::vector<size_t> unreadable;
    };
    virtual ~PdfAssembler() = default;
    virtual Result assemble(const std::vector<QByteArray>& documents) = 0;

    // Joins nothing: every document unreadable.
    static std::shared_ptr<PdfAssembler> unavailable();
};
