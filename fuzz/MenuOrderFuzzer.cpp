// The stored menu section order ("menu.groupOrder"): whatever list is stored, the order read
// holds each section exactly once, normalizing again changes nothing, and moves keep it whole.
#include "KettlewingKit/Menu/MenuOrder.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <algorithm>
#include <climits>

using FuzzSupport::check;

namespace {
// Read as the preferences read a list of text: a list with anything else is no list.
std::optional<QStringList> textList(const QJsonValue& v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto& e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

bool isWholeOrder(const QStringList& order)
{
    QStringList sorted = order, standard = MenuOrder::standard();
    std::sort(sorted.begin(), sorted.end());
    std::sort(standard.begin(), standard.end());
    return sorted == standard;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto stored = textList(FuzzSupport::jsonValue(data, size));
    // Lines of the raw input as names too, so the names themselves get explored.
    const QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));
    for (const auto& list : {stored, std::optional<QStringList>(lines)}) {
        const QStringList order = MenuOrder::normalized(list);
        check(isWholeOrder(order), "normalized order isn't each section once", input);
        check(MenuOrder::normalized(order) == order, "normalizing twice changed the order", input);
        check(MenuOrder::isStandard(order) == (order == MenuOrder::standard()), "isStandard disagrees", input);
        const auto again = textList(FuzzSupport::throughText(QJsonArray::fromStringList(order)));
        check(again && MenuOrder::normalized(again) == order, "stored order reads back changed", input);
        for (const QString& name : order + lines.mid(0, 4)) {
            for (int offset : {-1, 1, 3, -7, INT_MAX, INT_MIN}) {
                const QStringList moved = MenuOrder::move(name, offset, order);
                check(isWholeOrder(moved), "a move broke the order", input);
            }
        }
    }
    return 0;
}
