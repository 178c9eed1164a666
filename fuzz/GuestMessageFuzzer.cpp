// What a browser or phone sends over the guests' WebSocket, read as the server does: the phone
// reader first, then the guest reader. Nothing crashes (deep nesting included), accepted
// messages keep their limits, and a read message writes back to itself.
#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "fuzz/FuzzSupport.h"

#include <QTextBoundaryFinder>

using FuzzSupport::check;

namespace {
// Both edges count as inside, so exactly 0 and exactly 1 pass. A NaN coordinate fails every
// comparison, so it is reported rather than let through.
bool inUnit(QPointF p)
{
    return p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    // A phone message ends the run inside this branch, so the guest checks further down only see
    // input the phone reader refused.
    if (const auto remote = RemoteMessage::parse(input)) {
        check(input.size() <= RemoteMessage::maxBytes, "an oversized phone message read", input);
        // Both sides are optionals, so a written message that is refused on reading fails here
        // just as a changed one does.
        check(RemoteMessage::parse(remote->json()) == remote, "a phone message doesn't read back", input);
        // With the phone reader asked first, input that both readers took would never be handled
        // as a guest message, so the two formats must not overlap.
        check(!GuestMessage::parse(input), "read as both a phone and a guest message", input);
        return 0;
    }
    const auto guest = GuestMessage::parse(input);
    if (!guest) return 0;
    check(input.size() <= GuestMessage::maxBytes, "an oversized guest message read", input);
    // A Hello returns early and so skips the write-and-read check at the end; cleaning may shorten
    // its name or keep the length.
    if (const auto* hello = std::get_if<GuestMessage::Hello>(&guest->value)) {
        check(!hello->name.isEmpty(), "an empty name", input);
        check(GuestRules::cleanName(hello->name).size() <= hello->name.size(), "cleaning grew a name", input);
        return 0;
    }
    if (const auto* stroke = std::get_if<GuestMessage::Stroke>(&guest->value)) {
        check(!stroke->points.isEmpty() && stroke->points.size() <= GuestMessage::maxPoints,
              "bad point count", input);
        check(stroke->kind == InkStroke::Kind::pen || stroke->kind == InkStroke::Kind::highlighter ||
                  stroke->kind == InkStroke::Kind::arrow,
              "a shape accepted as a guest stroke", input);
        for (QPointF p : stroke->points)
            check(inUnit(p), "a point outside the board", input);
    }
    if (const auto* stamp = std::get_if<GuestMessage::Stamp>(&guest->value))
        check(inUnit(stamp->at), "a stamp outside the board", input);
    // A pointer may come without a position; only one that is present has to lie on the board.
    if (const auto* pointer = std::get_if<GuestMessage::Pointer>(&guest->value))
        check(!pointer->at || inUnit(*pointer->at), "a pointer outside the board", input);
    // The stroke, stamp and pointer branches don't return, so their messages are also written and
    // read back here.
    check(GuestMessage::parse(guest->json()) == guest, "a guest message doesn't read back", input);
    return 0;
}
