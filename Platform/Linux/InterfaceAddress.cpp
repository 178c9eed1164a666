/*
 * Gathers the machine's IPv4 addresses and the name of the interface that carries the default
 * route, then leaves the choice to AddressChoice. address() reads both afresh at each call and
 * caches nothing, so a network change shows at the next call.
 */
#include "Platform/Linux/InterfaceAddress.h"

#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

QList<AddressChoice::Candidate> InterfaceAddress::candidates()
{
    QList<AddressChoice::Candidate> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        char host[NI_MAXHOST + 1] = {};
        // NI_NUMERICHOST only formats the address, so no name lookup can block here.
        if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, NI_MAXHOST, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        list.append({QString::fromLocal8Bit(a->ifa_name), QString::fromLatin1(host),
                     (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(all);
    return list;
}

QString InterfaceAddress::defaultRouteInterface(const QByteArray& routeTable)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; hexadecimal fields.
    QString best;
    qint64 bestMetric = -1;
    const QList<QByteArray> lines = routeTable.split('\n');
    // Starts at 1 because the first line holds the column headings.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8) continue;
        bool ok = false;
        const quint32 destination = f[1].toUInt(&ok, 16);
        if (!ok || destination != 0) continue;
        const quint32 mask = f[7].toUInt(&ok, 16);
        if (!ok || mask != 0) continue;
        const quint32 flags = f[3].toUInt(&ok, 16);
        if (!ok || !(flags & 0x1)) continue; // RTF_UP
        const qint64 metric = f[6].toLongLong(&ok);
        if (!ok) continue;
        // On equal metrics the earlier line stays: 600, 100, 100 picks the second.
        if (bestMetric < 0 || metric < bestMetric) {
            bestMetric = metric;
            best = QString::fromLocal8Bit(f[0]);
        }
    }
    return best;
}

QString InterfaceAddress::defaultRouteInterface()
{
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return defaultRouteInterface(file.read(1 << 20));
}

std::optional<QString> InterfaceAddress::address() const
{
    return AddressChoice::choose(candidates(), defaultRouteInterface());
}
