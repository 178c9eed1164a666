#pragma once

#include "KettlewingKit/Guests/AddressChoice.h"
#include "Platform/LocalAddress.h"

// The local address from the system's interface list (getifaddrs) and the IPv4 default route
// (/proc/net/route).
class InterfaceAddress : public LocalAddress {
public:
    std::optional<QString> address() const override;

    // The IPv4 addresses of every interface, in the system's order.
    static QList<AddressChoice::Candidate> candidates();
    // The interface of the IPv4 default route with the lowest metric, or empty.
    static QString defaultRouteInterface();
    // The same from the text of /proc/net/route.
    static QString defaultRouteInterface(const QByteArray& routeTable);
};
