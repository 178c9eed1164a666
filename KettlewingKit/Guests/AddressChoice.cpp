/*
 * Picks one address from the computer's interfaces by running ever looser tests over a filtered
 * list. Within each test the first candidate in the given order wins, so the result depends on
 * that order. No usable candidate gives no address.
 */
#include "KettlewingKit/Guests/AddressChoice.h"

namespace AddressChoice {
bool isBridge(const QString& interface)
{
    // The hyphen in "br-" matters: an interface called "br0" does not count as a bridge here.
    for (const char* prefix : {"docker", "br-", "virbr", "veth"})
        if (interface.startsWith(QLatin1String(prefix))) return true;
    return false;
}

std::optional<QString> choose(const QList<Candidate>& candidates, const QString& defaultRouteInterface)
{
    QList<Candidate> usable;
    for (const Candidate& c : candidates) {
        if (!c.up || c.loopback || c.address.isEmpty()) continue;
        if (c.address.startsWith(QLatin1String("169.254.")) || c.address.startsWith(QLatin1String("127.")))
            continue;
        usable.append(c);
    }
    const auto first = [&](auto&& test) -> std::optional<QString> {
        for (const Candidate& c : usable)
            if (test(c)) return c.address;
        return std::nullopt;
    };
    if (auto a = first([](const Candidate& c) { return c.interface == QLatin1String("en0"); })) return a;
    if (auto a = first([](const Candidate& c) { return c.interface.startsWith(QLatin1String("en")); }))
        return a;
    if (auto a = first([](const Candidate& c) { return c.interface.startsWith(QLatin1String("wl")); }))
        return a;
    if (!defaultRouteInterface.isEmpty())
        if (auto a = first([&](const Candidate& c) {
                // A default route through a bridge is passed over: with "docker0" as the route and
                // "tun0" also usable, "tun0" wins in the next test.
                return c.interface == defaultRouteInterface && !isBridge(c.interface);
            }))
            return a;
    if (auto a = first([](const Candidate& c) { return !isBridge(c.interface); })) return a;
    return first([](const Candidate&) { return true; });
}
} // namespace AddressChoice
