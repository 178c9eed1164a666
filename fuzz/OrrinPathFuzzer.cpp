// Feeds arbitrary text to the brand mark's path reader: it must end, never crash, and every
// step it yields must come from a bounded walk over the tokens.
#include "Kettlewing/Settings/OrrinPath.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto tokens = OrrinPath::tokenize(text);
    const auto steps = OrrinPath::parse(text);
    // Each command yields at most one step.
    if (steps.size() > tokens.size())
        std::abort();
    return 0;
}
