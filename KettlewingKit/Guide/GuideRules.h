#pragma once

#include "KettlewingKit/Guide/MenuKeys.h"

#include <QList>
#include <optional>

// The pure parts of the shortcut guide: its columns and the hold-⌘ poll.
namespace GuideRules {

inline constexpr int maxColumns = 4;
inline constexpr int maxRowsPerGroup = 18;

// Splits the groups into at most n columns, balanced by the lines each group takes (its
// visible rows and two for its title), in menu-bar order reading down and then across.
QList<QList<MenuGroup>> chunk(const QList<MenuGroup>& groups, int n);

// The modifier keys held at one tick. Caps Lock and the others never count.
struct Modifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
};

// One tick's decision.
enum class HoldAction { none, show, hide };

// The hold-⌘ detection, one value per guide. Times are seconds on one clock.
struct HoldCommand {
    // When ⌘ alone began to be held (moved on when a key goes down during the hold).
    std::optional<double> heldSince;

    static constexpr double holdSeconds = 1.0;

    // `sinceKeyDown`: seconds since any key last went down, none when unknown (no key seen).
    // `panelOpen`: a panel is up; `showing`: a read asked for by the poll is under way.
    HoldAction tick(const Modifiers& held, double now, std::optional<double> sinceKeyDown, bool panelOpen,
                    bool showing);
};

} // namespace GuideRules
