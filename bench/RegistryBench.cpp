// The registry re-registering every hot key with all 23 tools on.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"

#include <QJsonArray>
#include <benchmark/benchmark.h>

namespace {
// Builds a platform of fakes, checks once that a key is held for each tool, then times
// applyShortcuts alone. The library may call this function several times while it settles the
// number of passes, so the setup starts from a reset each time.
void applyShortcutsAllToolsOn(benchmark::State& state)
{
    Platform::reset();
    auto prefs = std::make_shared<MemoryDefaults>();
    QJsonArray enabled;
    QJsonObject shortcuts;
    // Each tool gets its own code, counted from 0, with the same three modifiers, so no tool's
    // shortcut clashes with another's.
    quint32 code = 0;
    for (ToolID tool : allToolIDs) {
        enabled.append(rawValue(tool));
        shortcuts.insert(rawValue(tool),
                         Shortcut{code++, Shortcut::control | Shortcut::option | Shortcut::command}.toJson());
    }
    prefs->setValue(Caddow::enabledKey, enabled);
    prefs->setValue(Caddow::shortcutsKey, shortcuts);
    auto probe = std::make_shared<FakePermissionProbe>();
    for (Permission p : allPermissions)
        probe->granted[p] = true;
    // The entries below carry 96 to 107, apart from the tools' codes 0 to 22.
    auto system = std::make_shared<FakeSystemShortcuts>();
    // A desktop with a handful of its own shortcuts, read on every conflict check.
    for (quint32 i = 0; i < 12; ++i)
        system->list.push_back({QString::number(100 + i), true, 96 + i, 0x40000, {}});
    // The fakes go in before the centre and the Caddow are built, so those start with them in
    // place.
    Platform::install<Defaults>(prefs);
    Platform::install<PermissionProbe>(probe);
    Platform::install<SystemShortcuts>(system);
    Platform::bindShortcutSources();
    auto keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center(keys);
    ToolRegistry table;
    Caddow caddow(center, table);
    // There is no return here: after SkipWithError the loop runs no passes, and control still
    // reaches the reset at the end.
    if (keys->held.size() != allToolIDs.size()) state.SkipWithError("not every tool key was registered");
    for (auto _ : state)
        caddow.applyShortcuts();
    Platform::reset();
}
BENCHMARK(applyShortcutsAllToolsOn);
} // namespace
