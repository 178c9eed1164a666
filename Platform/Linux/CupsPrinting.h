#pragma once

#include "Platform/Printing.h"

#include <functional>

// The CUPS server of the session (or $CUPS_SERVER): jobs go as one PDF document, streamed from
// memory. A job for a file is written there with qpdf, its pages as chosen, without CUPS.
class CupsPrinting : public Printing {
public:
    std::optional<QString> defaultPrinter() override;
    std::optional<QString> submit(const PrintJob& job) override;
};

// qpdf, in memory: pages of each readable, unlocked document in order.
class QpdfAssembler : public PdfAssembler {
public:
    // Runs before each page is added (document and page index from 0); what it throws fails
    // the adding of that page, as a fault of qpdf's would. Tests inject failures with it.
    using BeforePage = std::function<void(size_t document, size_t page)>;

    explicit QpdfAssembler(BeforePage beforePage = {}) : m_beforePage(std::move(beforePage)) {}
    Result assemble(const std::vector<QByteArray>& documents) override;

private:
    BeforePage m_beforePage;
};
