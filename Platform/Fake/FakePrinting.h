#pragma once

#include "Platform/Printing.h"

// Keeps every job it is handed; answers with `refusal` when set.
class FakePrinting : public Printing {
public:
    std::optional<QString> defaultPrinter() override { return printer; }
    std::optional<QString> submit(const PrintJob& job) override
    {
        if (refusal) return refusal;
        jobs.push_back(job);
        return std::nullopt;
    }

    std::optional<QString> printer = QStringLiteral("Office");
    std::optional<QString> refusal;
    std::vector<PrintJob> jobs;
};
