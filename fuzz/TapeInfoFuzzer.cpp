// A lesson tape's description, "tape.json", read as the store reads it. A description that
// reads writes back to the same bytes; its numbers and dates never crash what the panel and
// the player do with them.
#include "KettlewingKit/Tape/TapeInfo.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    (void)TapeDate::fromText(QString::fromUtf8(input));
    const auto info = TapeInfo::decoded(input);
    if (!info) return 0;

    const QByteArray written = info->encoded();
    const auto again = TapeInfo::decoded(written);
    check(again && again->encoded() == written, "a description doesn't read back to itself", input);

    (void)TapeInfo::clock(info->duration);
    const QPointF p = info->fromVideo({10, 20}, {1920, 1080});
    (void)info->toVideo(p, {1920, 1080});
    TapeInfo changed = *info;
    const int number = changed.addVersion(QStringLiteral("Stepped in at 0:01"), changed.made);
    check(changed.current == number && changed.version(number), "a new version isn't current", input);
    return 0;
}
