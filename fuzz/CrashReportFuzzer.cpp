// Crash reports on disk and core dump stack texts in the journal are outside input: another
// process (or a damaged disk) may have written them. Whatever the bytes, the reader gives a
// summary or none, never more than 40 frames, and a summary travels in a report that encodes
// and decodes back to itself.
#include "FuzzSupport.h"
#include "KettlewingKit/Feedback/CrashReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    // The same bytes as a core dump's stack text from the journal.
    const auto dump = Diagnostics::condenseCoredump({1, {}, 11, 1797429909, QString::fromUtf8(bytes)});
    FuzzSupport::check(dump.frames.size() <= Diagnostics::crashFramesKept, "more than 40 core dump frames",
                       bytes);
    FuzzSupport::check(dump.exception == QLatin1String("SIGSEGV"), "the signal is the exception", bytes);
    const auto crash = Diagnostics::condenseCrash(bytes, 1797429909);
    if (!crash) return 0;
    FuzzSupport::check(crash->frames.size() <= Diagnostics::crashFramesKept, "more than 40 frames", bytes);
    FuzzSupport::check(!bytes.isEmpty() && bytes.contains('\n'), "a summary without two objects", bytes);

    FeedbackPayload p;
    p.id = QStringLiteral("0b5e6c2a-1f00-4d3e-9a7b-2c4d6e8f0a1b");
    p.createdAt = crash->time;
    p.diagnostics = FeedbackPayload::Diagnostics{{}, {}, {}, crash};
    const QByteArray encoded = p.encode();
    FuzzSupport::check(encoded == p.encode(), "two encodings differ", bytes);
    FuzzSupport::check(FeedbackPayload::decode(encoded) == p, "the report does not decode back", encoded);
    return 0;
}
