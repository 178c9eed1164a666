#pragma once

#include <QList>
#include <QString>
#include <optional>

// Which of the computer's addresses the guest server names in its links.
namespace AddressChoice {
struct Candidate {
    QString interface; // "en0", "wlp2s0", "docker0", ...
    QString address;   // IPv4, dotted decimal
    bool up = true;
    bool loopback = false;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Container and VM bridges: used only when nothing else is left.
bool isBridge(const QString& interface);

// The address of, in this order: "en0"; the first "en*"; the first "wl*"; the interface of the
// IPv4 default route; the first other usable one; the first bridge (a bridge never wins before). Usable: up, not loopback,
// IPv4, not link-local (169.254.x.x). `candidates` in the system's order.
std::optional<QString> choose(const QList<Candidate>& candidates, const QString& defaultRouteInterface);
} // namespace AddressChoice
