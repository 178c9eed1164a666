/*
 * Lays menu groups out in columns and turns polled modifier keys into show and hide decisions.
 * chunk() is a plain function, while tick() has to be called repeatedly on one HoldCommand, whose
 * heldSince carries the start of the hold from tick to tick.
 */
#include "KettlewingKit/Guide/GuideRules.h"

#include <algorithm>

namespace GuideRules {

QList<QList<MenuGroup>> chunk(const QList<MenuGroup>& groups, int n)
{
    // Also keeps the division below from dividing by zero.
    n = std::max(n, 1);
    auto weight = [](const MenuGroup& g) {
        return int(std::min<qsizetype>(g.second.size(), maxRowsPerGroup)) + 2;
    };
    qint64 total = 0;
    for (const MenuGroup& g : groups)
        total += weight(g);
    // Weights 10, 5, 5 and 6 in two columns give a step of 13. The first column takes 10 and 5,
    // passes 13, and the other two go to the second.
    const qint64 step = std::max<qint64>(total / n, 1);
    // Starts with one column, so last() is valid and no groups give one empty column.
    QList<QList<MenuGroup>> columns{{}};
    qint64 fill = 0;
    for (const MenuGroup& g : groups) {
        if (fill >= step && columns.size() < n) {
            columns.append(QList<MenuGroup>{});
            fill = 0;
        }
        columns.last().append(g);
        fill += weight(g);
    }
    return columns;
}

HoldAction HoldCommand::tick(const Modifiers& held, double now, std::optional<double> sinceKeyDown,
                             bool panelOpen, bool showing)
{
    const bool others = held.shift || held.option || held.control;
    if (!held.command || others) {
        heldSince.reset();
        // ⌘ still down with another modifier: an open panel stays.
        if (held.command) return HoldAction::none;
        return panelOpen ? HoldAction::hide : HoldAction::none;
    }
    if (!heldSince) heldSince = now;
    const double heldFor = now - *heldSince;
    // A key went down after the hold began: ⌘ is being used for a shortcut.
    if (sinceKeyDown && heldFor > *sinceKeyDown) {
        // Restarting the hold here means the same key press is older than the new hold and does
        // not trip the test again on the next tick.
        heldSince = now;
        return panelOpen ? HoldAction::hide : HoldAction::none;
    }
    if (!panelOpen && heldFor >= holdSeconds && !showing) return HoldAction::show;
    return HoldAction::none;
}

} // namespace GuideRules
