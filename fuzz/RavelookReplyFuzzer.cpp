// Arbitrary bytes as Ravelook's reply on its socket. Reading never fails; a hit is always an
// absolute path without control characters, so a row can't show one file and open another.
#include "KettlewingKit/Run/RavelookLink.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto outcome = RavelookLink::read(reply);
    if (const auto* found = std::get_if<RavelookLink::Found>(&outcome)) {
        for (const auto& hit : found->hits) {
            if (!hit.path.startsWith(u'/')) std::abort();
            for (QChar c : hit.path)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) std::abort();
            (void)hit.name();
        }
    }
    if (reply.isEmpty() && !std::holds_alternative<RavelookLink::NoAnswer>(outcome)) std::abort();
    // The request line for the same text is one line, whatever it holds.
    const QByteArray request = RavelookLink::request(QString::fromUtf8(reply), 12, false);
    if (request.count('\n') != 1 || !request.endsWith('\n')) std::abort();
    return 0;
}
