/*
 * Supplies fallbacks for printing and for joining PDFs, both reporting failure through their
 * ordinary results.
 */
#include "Platform/Printing.h"

namespace {
class NoPrinting : public Printing {
public:
    std::optional<QString> defaultPrinter() override { return std::nullopt; }
    // A text means refusal; nullopt here would tell the caller the job was taken.
    std::optional<QString> submit(const PrintJob&) override { return QStringLiteral("There's no printer."); }
};

class NoAssembler : public PdfAssembler {
public:
    Result assemble(const std::vector<QByteArray>& documents) override
    {
        Result r;
        // Three documents give 0, 1, 2; no documents give an empty list.
        for (size_t i = 0; i < documents.size(); ++i)
            r.unreadable.push_back(i);
        return r;
    }
};
} // namespace

std::shared_ptr<Printing> Printing::unavailable()
{
    return std::make_shared<NoPrinting>();
}

std::shared_ptr<PdfAssembler> PdfAssembler::unavailable()
{
    return std::make_shared<NoAssembler>();
}
