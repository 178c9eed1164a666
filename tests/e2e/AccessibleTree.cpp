/*
 * Reads another process's accessibility tree over the AT-SPI D-Bus connection, so that a caller
 * can list the names in a window, find where a named item sits on screen, or learn whether the
 * process listens for state changes. The constructor asks the session bus for the address of the
 * separate accessibility bus, and the later queries go over that one connection. Window lookups
 * start at the registry's root, pick the application by process id and then the window by exact
 * name, and descend from there. Calls block, and failures come back as empty results, not as
 * errors.
 */
#include "tests/e2e/AccessibleTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>

namespace {
constexpr const char* accessibleRoot = "/org/a11y/atspi/accessible/root";
// Limit in milliseconds for one call, not for a whole query: a walk makes several calls per node,
// so a slow application can hold it up for much longer.
constexpr int answerMs = 2000;

// A connection name of each tree's own, so two trees never share (or end) one connection.
QString connectionName()
{
    static int made = 0;
    return QStringLiteral("accessible-tree-%1").arg(++made);
}
} // namespace

// No connection has this name yet, so m_bus starts out unconnected. If GetAddress fails it stays
// that way, which the isConnected() checks later turn into an empty answer.
AccessibleTree::AccessibleTree() : m_name(connectionName()), m_bus(m_name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                                                      u"org.a11y.Bus"_qs, u"GetAddress"_qs);
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, answerMs);
    if (address.isValid()) m_bus = QDBusConnection::connectToBus(address.value(), m_name);
}

AccessibleTree::~AccessibleTree()
{
    // Qt keeps named connections in a process-wide table, so dropping m_bus alone would leave this
    // one open.
    QDBusConnection::disconnectFromBus(m_name);
}

// The result leaves out the window's own name, since the walk begins with its children. It is also
// empty when no window matches.
QStringList AccessibleTree::of(qint64 pid, const QString& window)
{
    QStringList out;
    if (const auto top = windowOf(pid, window)) walk(*top, out, 0);
    return out;
}

std::optional<QRect> AccessibleTree::placeOf(qint64 pid, const QString& window, const QString& item)
{
    const auto top = windowOf(pid, window);
    const auto found = top ? find(*top, item, 0) : std::nullopt;
    if (!found) return std::nullopt;
    QDBusMessage m = QDBusMessage::createMethodCall(found->bus, found->path, u"org.a11y.atspi.Component"_qs,
                                                    u"GetExtents"_qs);
    m << uint(0); // screen coordinates
    const QDBusMessage reply = m_bus.call(m, QDBus::Block, answerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    arg.beginStructure();
    arg >> x >> y >> width >> height;
    arg.endStructure();
    return QRect(x, y, width, height);
}

bool AccessibleTree::hearsStateChanges(qint64 pid)
{
    if (!m_bus.isConnected()) return false;
    const QDBusMessage asked = m_bus.call(
        QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_qs, u"/org/a11y/atspi/registry"_qs,
                                       u"org.a11y.atspi.Registry"_qs, u"GetRegisteredEvents"_qs),
        QDBus::Block, answerMs);
    if (asked.type() != QDBusMessage::ReplyMessage || asked.arguments().isEmpty()) return false;
    const QDBusArgument arg = asked.arguments().first().value<QDBusArgument>();
    QStringList listeners;
    arg.beginArray();
    // Each entry is a pair of strings, the listener's bus name and its event. The prefix test lets
    // narrower events count too, such as "Object:StateChanged:Focused".
    while (!arg.atEnd()) {
        QString bus, event;
        arg.beginStructure();
        arg >> bus >> event;
        arg.endStructure();
        if (event.startsWith(u"Object:StateChanged"_qs)) listeners << bus;
    }
    arg.endArray();
    return std::any_of(listeners.cbegin(), listeners.cend(),
                       [&](const QString& bus) { return pidOf(bus) == pid; });
}

// Must ask over m_bus: unique names such as ":1.5" are handed out by each bus separately, and the
// session bus could give the same one to another process. -1 means the owner could not be found.
qint64 AccessibleTree::pidOf(const QString& bus)
{
    QDBusMessage m =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                                       u"org.freedesktop.DBus"_qs, u"GetConnectionUnixProcessID"_qs);
    m << bus;
    const QDBusReply<uint> owner = m_bus.call(m, QDBus::Block, answerMs);
    return owner.isValid() ? qint64(owner.value()) : -1;
}

std::optional<AccessibleTree::Node> AccessibleTree::windowOf(qint64 pid, const QString& window)
{
    if (!m_bus.isConnected()) return std::nullopt;
    for (const Node& app : children({u"org.a11y.atspi.Registry"_qs, QString::fromLatin1(accessibleRoot)})) {
        // Goes on to the next application instead of giving up, so a process with several entries
        // has the windows of each searched.
        if (pidOf(app.bus) != pid) continue;
        for (const Node& top : children({app.bus, QString::fromLatin1(accessibleRoot)}))
            if (name(top) == window) return top;
    }
    return std::nullopt;
}

// Depth first, so a match deep inside the first child wins over the second child itself. Depth
// starts at 0 for the window's children and 12 is still searched, which makes 13 levels and also
// ends the recursion if the tree loops.
std::optional<AccessibleTree::Node> AccessibleTree::find(const Node& node, const QString& named, int depth)
{
    if (depth > 12) return std::nullopt;
    for (const Node& child : children(node)) {
        if (name(child) == named) return child;
        if (const auto inside = find(child, named, depth + 1)) return inside;
    }
    return std::nullopt;
}

QList<AccessibleTree::Node> AccessibleTree::children(const Node& of)
{
    QDBusMessage m =
        QDBusMessage::createMethodCall(of.bus, of.path, u"org.a11y.atspi.Accessible"_qs, u"GetChildren"_qs);
    const QDBusMessage reply = m_bus.call(m, QDBus::Block, answerMs);
    QList<Node> out;
    // A node that fails to answer looks like one without children, so a search passes over it and
    // carries on.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Node n;
        QDBusObjectPath path;
        // A child is given as bus name plus object path, and both are kept because later calls
        // need the two together.
        arg.beginStructure();
        arg >> n.bus >> path;
        arg.endStructure();
        n.path = path.path();
        out << n;
    }
    arg.endArray();
    return out;
}

QString AccessibleTree::name(const Node& of)
{
    QDBusMessage m =
        QDBusMessage::createMethodCall(of.bus, of.path, u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    m << u"org.a11y.atspi.Accessible"_qs << u"Name"_qs;
    const QDBusReply<QDBusVariant> reply = m_bus.call(m, QDBus::Block, answerMs);
    return reply.isValid() ? reply.value().variant().toString() : QString();
}

void AccessibleTree::walk(const Node& node, QStringList& out, int depth)
{
    if (depth > 12) return;
    for (const Node& child : children(node)) {
        // Unnamed nodes add nothing to the list but are still entered, as plain containers often
        // hold named items.
        if (const QString n = name(child); !n.isEmpty()) out << n;
        walk(child, out, depth + 1);
    }
}
