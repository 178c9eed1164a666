// The clipboard history file "clipboard-history.json": any text either reads as a history that
// writes back to the same history, or is refused whole and then gives up no more entries than a
// whole file would; read in pieces it reads the same; adding and searching take what was read.
#include "KettlewingKit/Paste/ClipHistory.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto history = ClipHistoryFile::decode(input);
    const auto kept = ClipHistoryFile::salvage(input);
    // Read as it arrives, in pieces of a size the input picks: the same as at once.
    {
        const size_t piece = size == 0 ? 1 : size_t(data[0]) % 61 + 1;
        ClipHistoryFile::Reader reader;
        for (size_t at = 0; at < size; at += piece)
            reader.feed(
                std::string_view(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at)));
        const auto read = reader.finish();
        check(read == history, "read in pieces differs from read at once", input);
        check((read ? read->items : reader.salvaged()) == kept, "pieces salvage other entries", input);
    }
    if (!history) {
        // What is kept of a damaged file writes and reads back as it is.
        ClipHistory salvaged;
        salvaged.items = kept;
        const auto read = ClipHistoryFile::decode(ClipHistoryFile::encode(salvaged));
        check(read && read->items == kept, "salvaged entries changed by writing and reading", input);
        return 0;
    }
    check(kept == history->items, "salvage of an intact file differs from reading it", input);
    const auto again = ClipHistoryFile::decode(ClipHistoryFile::encode(*history));
    check(again && *again == *history, "history changed by writing and reading", input);

    ClipHistory h = *history;
    h.limit = std::clamp(h.limit, ClipHistory::minLimit, ClipHistory::maxLimit);
    const size_t pinned =
        size_t(std::count_if(h.items.begin(), h.items.end(), [](auto& i) { return i.pinned; }));
    const QString text = h.items.empty() ? QStringLiteral("x") : h.items.back().text;
    h.add(ClipHistory::Item::make(text, std::nullopt, std::nullopt, 1));
    check(h.items.size() <= std::max<size_t>(size_t(h.limit), pinned + 1) || text.trimmed().isEmpty(),
          "add left more than the limit beside the pinned entries", input);
    check(h.search(text.left(3)).size() <= h.items.size(), "search found more than there is", input);
    return 0;
}
