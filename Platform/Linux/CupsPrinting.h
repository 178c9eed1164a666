#pragma once

#include "Platform/Printing.h"

// The CUPS server of the session (or $CUPS_SERVER): jobs go as one PDF document, streamed from
// memory.
class CupsPrinting : public Printing {
public:
    std::optional<QString> defaultPrinter() override;
    std::optional<QString> submit(const PrintJob& job) override;
};

// qpdf, in memory: pages of each readable, unlocked document in order.
class QpdfAssembler : public PdfAssembler {
public:
    Result assemble(const std::vector<QByteArray>& documents) override;
};
