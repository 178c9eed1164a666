// The stored zone layouts ("zones.layouts") and workspaces ("workspaces"): a list either reads
// whole and writes back to itself, or the layouts fall back to the built-ins; a readable layout
// places only finite zones (or none) and stays within its limits through any edit.
#include "KettlewingKit/Windows/ScreenSpace.h"
#include "KettlewingKit/Windows/Workspace.h"
#include "KettlewingKit/Windows/ZoneLayout.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

using FuzzSupport::check;

namespace {

// A null rectangle passes without a look at its coordinates: a zone may be placed nowhere.
bool finiteOrNull(const QRectF& r)
{
    return ScreenSpace::isNull(r) || (std::isfinite(r.x()) && std::isfinite(r.y()) &&
                                      std::isfinite(r.width()) && std::isfinite(r.height()));
}

// The layout is taken by value because the edits below change it, while the caller still walks its
// own list.
void exercise(ZoneLayout layout, const QByteArray& input)
{
    // A plain square, a screen left of the origin with negative coordinates, and one only a few
    // units across.
    const QRectF areas[] = {{0, 0, 1000, 1000}, {-1280, 25, 1280, 875}, {0, 0, 3, 2}};
    for (const QRectF& area : areas) {
        const auto placed = layout.placed(area);
        for (const auto& p : placed)
            check(finiteOrNull(p.rect), "zone not finite", input);
        // The fixed point lies inside the first area but outside the other two, so a miss is asked
        // for as well. Finding no zone is allowed; a number must index the placed list.
        for (const QPointF at : {area.center(), area.topLeft(), QPointF(499.5, 500)}) {
            const auto n = layout.zone(at, area);
            check(!n || (*n >= 0 && *n < int(placed.size())), "zone number out of range", input);
        }
    }
    // Edits driven by the input's own bytes.
    for (int i = 0; i < input.size() && i < 32; ++i) {
        // The cast keeps bytes above 127 from turning negative where char is signed. Columns run
        // from -1 to 6 and rows from -1 to 4, so edits also get indexes that can't exist. Byte 200
        // gives c = -1, r = 0 and case 0: a column divider moved by 72 / 64 = 1.125.
        const int v = static_cast<unsigned char>(input[i]);
        const int c = v % 8 - 1, r = (v / 8) % 6 - 1;
        switch (v % 5) {
        case 0:
            layout.moveColumnDivider(c, (v - 128) / 64.0);
            break;
        case 1:
            layout.moveRowDivider(c, r, (v - 128) / 64.0);
            break;
        case 2:
            layout.splitColumn(c);
            break;
        case 3:
            layout.splitRow(c, r);
            break;
        default:
            layout.remove(c, r);
            break;
        }
    }
    // Limits are checked once, after up to 32 edits, so they must hold however the edits combine.
    check(layout.columns.size() <= size_t(ZoneLayout::maxColumns), "too many columns", input);
    for (const auto& column : layout.columns) {
        // Infinity is greater than zero, so the sign test alone would let it through.
        check(std::isfinite(column.width) && column.width > 0, "bad width after edits", input);
        check(column.rows.size() <= size_t(ZoneLayout::maxRows), "too many rows", input);
        for (double s : column.rows)
            check(std::isfinite(s) && s > 0, "bad share after edits", input);
    }
    // The reader refuses what it can't accept, so this also shows that edits never leave a layout
    // that couldn't be loaded again.
    const auto again = ZoneLayout::listFromJson(ZoneLayout::listToJson({layout}));
    check(again && again->size() == 1 && again->front() == layout, "edited layout unreadable", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);

    const auto layouts = ZoneLayout::listFromJson(input);
    if (!layouts) {
        // The strict reader and the stored one must agree: a refusal by the first means the
        // built-ins from the second, and a list it reads comes back unchanged.
        check(ZoneLayout::stored(input) == ZoneLayout::builtIn(), "unreadable layouts not the built-ins",
              input);
    } else {
        const auto again = ZoneLayout::listFromJson(ZoneLayout::listToJson(*layouts));
        check(again && *again == *layouts, "layouts changed by writing and reading", input);
        check(ZoneLayout::stored(input) == *layouts, "readable layouts not kept", input);
        for (const ZoneLayout& l : *layouts)
            exercise(l, input);
    }

    // Workspaces are tried whether or not the input read as layouts.
    if (const auto workspaces = Workspace::listFromJson(input)) {
        const auto again = Workspace::listFromJson(Workspace::listToJson(*workspaces));
        check(again && *again == *workspaces, "workspaces changed by writing and reading", input);
        // Two screens side by side: the second starts at x = 1440, where the first ends.
        const std::vector<QRectF> areas{{0, 25, 1440, 875}, {1440, 0, 1920, 1080}};
        for (const auto& w : *workspaces) {
            for (const auto& app : w.apps) {
                // The fitted frames are dropped; this only shows that matching and fitting cope
                // with whatever windows were read.
                for (const auto& pair : Workspace::match(app.windows, 3))
                    (void)Workspace::fit(pair.frame, areas);
            }
        }
    }
    return 0;
}
