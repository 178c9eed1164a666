// The Stage's JSON forms: marks and boards (tape files carry them), and the pointer style and
// palette arrangement stored in the preferences. A value that reads writes back and reads again
// to itself; a stored arrangement always normalizes to every button once with close shown.
#include "KettlewingKit/Stage/GuestSettings.h"
#include "KettlewingKit/Stage/PaletteLayout.h"
#include "KettlewingKit/Stage/PointerStyle.h"
#include "KettlewingKit/Stage/StageBoard.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

using FuzzSupport::check;

namespace {
// NaN never equals itself, so compare what a mark draws from through its JSON text.
bool sameText(const QJsonValue& a, const QJsonValue& b)
{
    return FuzzSupport::throughText(a) == FuzzSupport::throughText(b);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue value = FuzzSupport::jsonValue(data, size);

    const auto readMark = [&](const QJsonValue& v) {
        if (const auto mark = StageMark::fromJson(v)) {
            const auto again = StageMark::fromJson(FuzzSupport::throughText(mark->toJson()));
            check(again && again->id == mark->id && sameText(again->toJson(), mark->toJson()),
                  "a mark doesn't read back to itself", input);
            (void)mark->bounds();
            (void)mark->offset({1.5, -2});
            if (const auto* ink = mark->ink())
                (void)ink->color.rgba();
            else
                (void)mark->stamp()->color.rgba();
            StageBoard board{{*mark}};
            (void)board.hit(mark->points().value(0), {{7, QPointF(3, 4)}}, 6);
            (void)board.onScreen({{7, QPointF(3, 4)}});
            (void)StageLimits::admits(board, *mark, [](const QString&) { return true; });
        }
    };
    readMark(value);
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            readMark(v);
    }
    if (const auto board = StageBoard::fromJson(value)) {
        const auto again = StageBoard::fromJson(FuzzSupport::throughText(board->toJson()));
        check(again && again->marks.size() == board->marks.size(), "a board doesn't read back", input);
    }

    if (const auto style = PointerStyle::fromJson(value)) {
        const auto again = PointerStyle::fromJson(FuzzSupport::throughText(style->toJson()));
        check(again && sameText(again->toJson(), style->toJson()), "a pointer style doesn't read back",
              input);
    }

    if (const auto origin = PaletteLayout::originFromText(QString::fromUtf8(input))) {
        const auto again = PaletteLayout::originFromText(PaletteLayout::originText(*origin));
        check(again && *again == *origin, "a palette origin doesn't read back", input);
    }

    const PaletteLayout layout = PaletteLayout::normalized(PaletteLayout::fromJson(value));
    check(layout.buttons.size() == int(PaletteLayout::allButtons.size()), "normalized palette lost a button",
          input);
    check(!layout.hidden.contains(PaletteLayout::Button::close), "close hidden", input);
    check(PaletteLayout::normalized(layout) == layout, "normalizing twice changed the palette", input);
    const auto again = PaletteLayout::fromJson(FuzzSupport::throughText(layout.toJson()));
    check(again && *again == layout, "a palette doesn't read back", input);

    // The guest settings: an object's members stand for the stored keys. What reads writes
    // back and reads again to itself.
    const QJsonObject stored = value.toObject();
    const auto lookup = [&](const QJsonObject& o) {
        return [o](const QString& key) {
            return o.contains(key) ? o.value(key) : QJsonValue(QJsonValue::Undefined);
        };
    };
    const GuestSettings settings =
        GuestSettings::read(lookup(stored), GuestSettings{true, {"a"}, {"tick"}, true});
    QJsonObject written;
    for (const auto& [key, v] : settings.values())
        written.insert(key, v);
    check(GuestSettings::read(lookup(FuzzSupport::throughText(written).toObject()), {}) == settings,
          "guest settings don't read back", input);

    // Colour texts straight from the input.
    const QString text = QString::fromUtf8(input);
    if (const auto canonical = StageColor::normalized(text))
        check(StageColor::normalized(*canonical) == canonical, "normalizing a colour twice changed it",
              input);
    (void)StageColor::raw(text).rgba();
    (void)StageMark::idFromText(text);
    return 0;
}
