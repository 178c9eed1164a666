#pragma once

#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <map>

// The shortcuts Kettlewing suggests: one per tool for twelve tools, offered once when the tool
// is first switched on, and the keys of the named extra hot keys.
class DefaultShortcuts {
public:
    // Control+Option+Command, the modifiers of every suggestion but Run's and of every extra key.
    static constexpr quint32 held = 0x1900;

    struct Extra {
        ToolID tool;
        quint32 keyCode;
        friend bool operator==(const Extra&, const Extra&) = default;
    };

    // The twelve suggested shortcuts; tools without an entry are offered none.
    static const std::map<ToolID, Shortcut>& suggested();
    // Extra hot-key name → its tool and key code; whoever registers one uses `held`.
    static const std::map<QString, Extra>& extras();
};
