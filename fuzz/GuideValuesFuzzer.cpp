// The shortcut coach's memory ("coach.memory"), the closed-window list ("reopen.closed") and the
// key binding texts other apps hand over on the accessibility bus: a readable value writes
// back to itself, and any binding that reads writes as a non-empty shortcut.
#include "KettlewingKit/Guide/CoachMemory.h"
#include "KettlewingKit/Guide/MenuKeys.h"
#include "KettlewingKit/Reopen/ClosedWindow.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue json = FuzzSupport::jsonValue(data, size);

    if (const auto memory = CoachMemory::fromJson(json)) {
        const auto again = CoachMemory::fromJson(FuzzSupport::throughText(memory->toJson()));
        check(again && *again == *memory, "coach memory changed by writing and reading", input);
        for (auto it = memory->shown.begin(); it != memory->shown.end(); ++it)
            check(it.value() >= 0, "negative count", input);
    }

    if (const auto list = ClosedWindows::fromJson(json)) {
        const auto again = ClosedWindows::fromJson(FuzzSupport::throughText(ClosedWindows::toJson(*list)));
        check(again && *again == *list, "closed windows changed by writing and reading", input);
        if (!list->isEmpty()) {
            const auto pushed = ClosedWindows::push(list->first(), *list, ClosedWindows::limit);
            check(pushed.size() <= ClosedWindows::limit, "list beyond its limit", input);
        }
    }

    const QString text = QString::fromUtf8(input);
    if (const auto key = MenuKeys::fromBinding(text)) {
        const auto keys = MenuKeys::keys(*key);
        check(keys && !keys->isEmpty(), "binding read but not written", input);
    }
    (void)ClosedWindows::isReopenItem(text);
    return 0;
}
