// The stored tool shortcuts ("tools.shortcuts"): an object of tool raw values to shortcuts.
// Entries that decode write back to themselves; every decoded shortcut can be shown and
// compared with the desktop's own. The same input also goes through the reader of the
// desktop's shortcut table.
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonObject>

using FuzzSupport::check;

namespace {
void exercise(const QJsonValue& value, const std::vector<SystemShortcut>& system, const QByteArray& input)
{
    const auto shortcut = Shortcut::fromJson(value);
    if (!shortcut)
        return;
    const auto again = Shortcut::fromJson(FuzzSupport::throughText(shortcut->toJson()));
    check(again && *again == *shortcut, "shortcut changed by writing and reading", input);
    check(!shortcut->display().isEmpty(), "shortcut shown as nothing", input);
    shortcut->systemConflict();
    shortcut->systemConflict(system);
    check(Shortcut::carbonModifiers(Shortcut::eventFlags(shortcut->modifiers)) ==
              (shortcut->modifiers & (Shortcut::command | Shortcut::shift | Shortcut::option | Shortcut::control)),
          "modifiers lost between masks", input);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue json = FuzzSupport::jsonValue(data, size);
    const QJsonObject stored = json.toObject();
    const auto system = SystemShortcut::fromSymbolicHotKeys(stored);
    // One record an identifier, and the built-in entries the table has no record of.
    size_t expected = size_t(stored.size());
    for (const SystemShortcut& d : SystemShortcut::defaults())
        expected += stored.contains(d.id) ? 0 : 1;
    check(system.size() == expected, "a desktop shortcut record lost", input);
    exercise(json, system, input);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        toolIDFromRaw(it.key());
        exercise(it.value(), system, input);
    }
    return 0;
}
