#pragma once

#include <QString>
#include <memory>
#include <optional>

// The computer's address on the local network, which the guest server listens on and names in
// its links.
class LocalAddress {
public:
    virtual ~LocalAddress() = default;
    // IPv4 in dotted decimal, or none when the computer has no usable network address (only
    // loopback or link-local addresses).
    virtual std::optional<QString> address() const = 0;

    // No network: always none.
    static std::shared_ptr<LocalAddress> unavailable();
};
