// The journal file "file-journal.json": any text either reads as entries that write back to
// the same entries, or is refused whole; the rules take whatever was read.
#include "KettlewingKit/Journal/JournalEntry.h"
#include "KettlewingKit/Journal/JournalRules.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto entries = JournalFile::decode(input);
    if (!entries) return 0;
    const auto again = JournalFile::decode(JournalFile::encode(*entries));
    check(again && *again == *entries, "entries changed by writing and reading", input);

    const JournalPlaces places{"/home/ann", "/home/ann/.local/share/Trash/files"};
    const auto kept = JournalRules::prune(*entries, 30, 1e9, 5000);
    check(kept.size() <= entries->size(), "prune added entries", input);
    JournalRules::search(*entries, QStringLiteral("a b"));
    int calls = 0;
    for (const auto& e : *entries) {
        if (++calls > 50) break;
        const auto plan = JournalRules::undoPlan(
            e, [](const std::string& p) { return p.size() % 2 == 0; }, places.home);
        check(plan.isMove() || !plan.reason.isEmpty(), "gone without a reason", input);
        JournalRules::ignored(e.from, places);
        JournalRules::kind(e.from, e.to, places);
        e.oldName();
        e.newName();
    }
    return 0;
}
