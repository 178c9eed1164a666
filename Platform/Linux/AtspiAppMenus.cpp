/*
 * Reads, presses and watches the menus of other applications over the accessibility D-Bus. bus()
 * opens one connection when first needed, and busNameOf() and pidOf() translate between process
 * ids and bus names through the cache m_pids. Lookups start at the app's root object, find the
 * menu bar with menuBar() and go down from there, with Batch sending the calls for many objects
 * together under one deadline. Events take another path: watch() registers for state changes,
 * stateChanged() passes them to the live watches and records open menus in m_showing, and itemAt()
 * searches only that record.
 */
#include "Platform/Linux/AtspiAppMenus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QRect>
#include <algorithm>

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

// AT-SPI roles and the one coordinate type used here.
constexpr uint roleCheckMenuItem = 8;
constexpr uint roleMenu = 33;
constexpr uint roleMenuBar = 34;
constexpr uint roleMenuItem = 35;
constexpr uint rolePopupMenu = 41;
constexpr uint roleRadioMenuItem = 45;
constexpr uint screenCoordinates = 0;
constexpr uint stateActive = 1;

bool isItem(uint role)
{
    return role == roleMenuItem || role == roleCheckMenuItem || role == roleRadioMenuItem;
}
bool isMenu(uint role)
{
    return role == roleMenu || role == rolePopupMenu;
}

// Addresses one accessible object. The path means something only together with the bus name of the
// app that owns it: each app has its root at the same path.
struct Ref {
    QString bus;
    QString path;
};

// Fields keep these defaults when a call goes unanswered. Role 0 passes neither isMenu() nor
// isItem(), so an object that stays silent is not taken for either.
struct Info {
    uint role = 0;
    QString name;
    // The key binding of the first action that has one, and the index of the press action.
    QString binding;
    int pressAction = 0;
};

// Many calls in flight at once, each given what is left of one deadline.
class Batch {
public:
    Batch(QDBusConnection bus, QDeadlineTimer deadline) : m_bus(std::move(bus)), m_deadline(deadline) {}

    // Sends the call at once and returns the index that reply() takes. Indexes run up by one from
    // 0, which lets callers work out a reply's place instead of storing it.
    int add(const Ref& to, const char* interface, const char* method, const QVariantList& args = {})
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(to.bus, to.path, QLatin1String(interface), QLatin1String(method));
        m.setArguments(args);
        // An expired deadline has 0 ms left, raised to 1 so that the timeout stays positive. A
        // deadline that never expires reports -1 and would be cut to 1 ms as well, so a Batch
        // needs a finite one.
        m_calls.push_back(m_bus.asyncCall(m, std::max<int>(int(m_deadline.remainingTime()), 1)));
        return int(m_calls.size()) - 1;
    }
    // Waits for every call; an unanswered one reads as absent.
    void wait()
    {
        for (auto& call : m_calls)
            call.waitForFinished();
    }
    // The deadline passed, or a call went unanswered until its share of it ran out.
    bool timedOut() const
    {
        if (m_deadline.hasExpired()) return true;
        return std::any_of(m_calls.begin(), m_calls.end(), [](const QDBusPendingCall& call) {
            // Read after wait(), since an unfinished call has no error yet. Other errors, such as
            // an object without the requested interface, are answers and don't count as lateness.
            const QDBusError::ErrorType type = call.error().type();
            return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
        });
    }
    std::optional<QDBusMessage> reply(int i) const
    {
        const QDBusMessage m = m_calls[size_t(i)].reply();
        // An error and a reply without arguments both read as absent, so whoever gets a message
        // may take arguments().first() without checking.
        if (m.type() != QDBusMessage::ReplyMessage || m.arguments().isEmpty()) return std::nullopt;
        return m;
    }

private:
    QDBusConnection m_bus;
    QDeadlineTimer m_deadline;
    std::vector<QDBusPendingCall> m_calls;
};

QList<Ref> refsOf(const QVariant& v)
{
    QList<Ref> out;
    if (!v.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    // Checked before extraction, because the reads below fit only an array of bus name and object
    // path pairs; another shape gives an empty list.
    if (arg.currentSignature() != QLatin1String("a(so)")) return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString bus;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> bus >> path;
        arg.endStructure();
        out << Ref{bus, path.path()};
    }
    arg.endArray();
    return out;
}

void readActions(const QVariant& v, Info& info)
{
    if (!v.canConvert<QDBusArgument>()) return;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(sss)")) return;
    arg.beginArray();
    int index = 0;
    // Needed because index 0 is both the default and a real answer. With actions "focus" and
    // "click", pressAction becomes 1 and a later "press" no longer changes it, while the binding
    // may still come from either entry.
    bool pressFound = false;
    while (!arg.atEnd()) {
        QString name, description, binding;
        arg.beginStructure();
        arg >> name >> description >> binding;
        arg.endStructure();
        const QString n = name.toLower();
        if (!pressFound && (n == u"press" || n == u"click" || n == u"activate")) {
            info.pressAction = index;
            pressFound = true;
        }
        if (info.binding.isEmpty() && !binding.isEmpty()) info.binding = binding;
        ++index;
    }
    arg.endArray();
}

// Children of every parent, in order.
QList<QList<Ref>> childrenOf(QDBusConnection bus, QDeadlineTimer deadline, const QList<Ref>& parents,
                             bool* timedOut = nullptr)
{
    Batch batch(bus, deadline);
    for (const Ref& p : parents)
        batch.add(p, accessibleInterface, "GetChildren");
    batch.wait();
    QList<QList<Ref>> out;
    for (int i = 0; i < parents.size(); ++i) {
        // An unanswered parent still gets an empty list, so entry i of the result belongs to
        // parent i and callers can pair the two by index.
        const auto r = batch.reply(i);
        out << (r ? refsOf(r->arguments().first()) : QList<Ref>{});
    }
    // The flag is raised here but never cleared, so a caller can pass the same one through several
    // steps and learn whether any of them was late.
    if (timedOut && batch.timedOut()) *timedOut = true;
    return out;
}

// Returns one Info per object in the order of refs. Without `actions` it sends two calls for each
// instead of four, and binding and pressAction stay at their defaults.
QList<Info> infoOf(QDBusConnection bus, QDeadlineTimer deadline, const QList<Ref>& refs, bool actions,
                   bool* timedOut = nullptr)
{
    Batch batch(bus, deadline);
    for (const Ref& r : refs) {
        batch.add(r, accessibleInterface, "GetRole");
        batch.add(r, "org.freedesktop.DBus.Properties", "Get",
                  {QString::fromLatin1(accessibleInterface), QStringLiteral("Name")});
        if (actions) {
            batch.add(r, actionInterface, "GetActions");
            // Qt leaves the binding out of the action list and answers it only here; both
            // toolkits put the press action first.
            batch.add(r, actionInterface, "GetKeyBinding", {0});
        }
    }
    batch.wait();
    QList<Info> out;
    // Object i owns the replies from i * per on: with actions, object 2 has 8 to 11. A call added
    // to the loop above must change this count and the offsets below.
    const int per = actions ? 4 : 2;
    for (int i = 0; i < refs.size(); ++i) {
        Info info;
        if (const auto role = batch.reply(i * per)) info.role = role->arguments().first().toUInt();
        // Properties.Get wraps its answer in a variant, so the string is unwrapped before it is
        // read.
        if (const auto name = batch.reply(i * per + 1))
            info.name = name->arguments().first().value<QDBusVariant>().variant().toString();
        if (actions) {
            if (const auto a = batch.reply(i * per + 2)) readActions(a->arguments().first(), info);
            // Only fills a gap: a binding already found in the action list is kept.
            if (const auto k = batch.reply(i * per + 3); k && info.binding.isEmpty())
                info.binding = k->arguments().first().toString();
        }
        out << info;
    }
    if (timedOut && batch.timedOut()) *timedOut = true;
    return out;
}

// The app's menu bar: the first one found within a few levels of its windows.
std::optional<Ref> menuBar(QDBusConnection bus, QDeadlineTimer deadline, const QString& app, bool* timedOut)
{
    QList<Ref> level{Ref{app, QString::fromLatin1(rootPath)}};
    // Goes breadth first, so a bar nearer the root wins over a deeper one. Five levels are looked
    // at, fewer when the deadline passes or nothing is left to open.
    for (int depth = 0; depth < 5 && !level.isEmpty() && !deadline.hasExpired(); ++depth) {
        QList<Ref> next;
        for (const QList<Ref>& kids : childrenOf(bus, deadline, level, timedOut))
            next << kids;
        // Each object costs two calls in infoOf(), so the cap keeps one level at 800 calls or
        // fewer when a window holds very many objects.
        if (next.size() > 400) next.resize(400);
        const QList<Info> info = infoOf(bus, deadline, next, false, timedOut);
        QList<Ref> deeper;
        for (int i = 0; i < next.size(); ++i) {
            if (info[i].role == roleMenuBar) return next[i];
            // Menus and their items never hold a menu bar.
            if (!isMenu(info[i].role) && !isItem(info[i].role)) deeper << next[i];
        }
        level = deeper;
    }
    return std::nullopt;
}

// A menu-bar entry's items: under its popup (Qt) or right under it (GTK).
QList<Ref> firstLevel(QDBusConnection bus, QDeadlineTimer deadline, const Ref& barItem)
{
    const QList<Ref> kids = childrenOf(bus, deadline, {barItem}).value(0);
    const QList<Info> info = infoOf(bus, deadline, kids, false);
    for (int i = 0; i < kids.size(); ++i)
        if (isMenu(info[i].role)) return childrenOf(bus, deadline, {kids[i]}).value(0);
    return kids;
}

} // namespace

// The handle that watch() gives out. The owner keeps only weak pointers to it, so dropping the
// last handle runs the destructor, and by then this watch has expired and listen(false) no longer
// counts it. `owner` is a plain pointer: the AtspiAppMenus object must outlive its handles.
struct AtspiAppMenus::Watch {
    qint64 pid;
    AppMenuEvents events;
    AtspiAppMenus* owner;
    ~Watch() { owner->listen(false); }
};

AtspiAppMenus::AtspiAppMenus(QString address) : m_address(std::move(address)) {}

AtspiAppMenus::~AtspiAppMenus()
{
    // Qt keeps a named connection in its own table until it is removed by name; letting go of
    // m_bus alone would leave it there.
    if (m_bus) QDBusConnection::disconnectFromBus(m_bus->name());
}

std::optional<QDBusConnection> AtspiAppMenus::bus()
{
    // Held through the whole attempt, so two threads can't both connect under the same name.
    // busNameOf() and pidOf() call bus() with this mutex released.
    QMutexLocker lock(&m_mutex);
    if (m_bus && m_bus->isConnected()) return m_bus;
    // The address given to the constructor comes first, then the environment, and last the one the
    // session bus is asked for, with up to a second's wait.
    QString address = m_address;
    // Where the session names it itself, as the accessibility library reads it.
    if (address.isEmpty()) address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        QDBusMessage ask =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 1000);
        if (!reply.isValid() || reply.value().isEmpty()) return std::nullopt;
        address = reply.value();
    }
    // Qt shares connections by name. The object's address in the name keeps two live objects from
    // sharing one, where the first destroyed would close it for the other.
    const QString name = QStringLiteral("kettlewing-a11y-%1").arg(quintptr(this));
    QDBusConnection c = QDBusConnection::connectToBus(address, name);
    if (!c.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    m_bus = c;
    return m_bus;
}

bool AtspiAppMenus::available()
{
    // This connects when there is no connection yet, so the call may block.
    return bus().has_value();
}

// Answers from the cache when it can. Otherwise it lists the apps from the registry, asks the bus
// for the process id behind each, and caches every answer, so a later lookup of another listed app
// needs no calls. Empty when no app has this pid.
QString AtspiAppMenus::busNameOf(qint64 pid, double deadline)
{
    auto b = bus();
    if (!b || pid <= 0) return {};
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_pids.begin(); it != m_pids.end(); ++it)
            if (it.value() == pid) return it.key();
    }
    // Deadlines come in seconds: 0.25 gives a timer of 250 ms.
    const QDeadlineTimer timer(qint64(deadline * 1000));
    const QList<Ref> apps =
        childrenOf(*b, timer, {Ref{QStringLiteral("org.a11y.atspi.Registry"), QString::fromLatin1(rootPath)}})
            .value(0);
    Batch batch(*b, timer);
    for (const Ref& app : apps)
        batch.add(Ref{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                  "org.freedesktop.DBus", "GetConnectionUnixProcessID", {app.bus});
    batch.wait();
    QString found;
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < apps.size(); ++i)
        if (const auto r = batch.reply(i)) {
            const qint64 p = r->arguments().first().toLongLong();
            m_pids.insert(apps[i].bus, p);
            // When a process has several entries the first in registry order wins; the loop still
            // runs on to cache the others.
            if (p == pid && found.isEmpty()) found = apps[i].bus;
        }
    return found;
}

qint64 AtspiAppMenus::pidOf(const QString& busName)
{
    {
        // The lock ends with this block, because bus() below takes the same mutex.
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_pids.find(busName); it != m_pids.end()) return *it;
    }
    auto b = bus();
    if (!b) return 0;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask << busName;
    const QDBusReply<uint> reply = b->call(ask, QDBus::Block, 300);
    // 0 stands for an unknown process. It is not cached, so the next call for this name asks
    // again.
    if (!reply.isValid()) return 0;
    QMutexLocker lock(&m_mutex);
    m_pids.insert(busName, reply.value());
    return reply.value();
}

AppMenuRead AtspiAppMenus::read(qint64 pid, double deadline)
{
    AppMenuRead out;
    const QDeadlineTimer timer(qint64(deadline * 1000));
    auto b = bus();
    if (!b) return out;
    // busNameOf() starts a timer of its own with the same length. As `timer` is already running,
    // the time spent there is taken from the walk below.
    const QString app = busNameOf(pid, deadline);
    if (app.isEmpty()) return out;
    bool late = false;
    const auto bar = menuBar(*b, timer, app, &late);
    out.timedOut = late;
    if (!bar) return out;

    const QList<Ref> barItems = childrenOf(*b, timer, {*bar}, &late).value(0);
    const QList<Info> barInfo = infoOf(*b, timer, barItems, false, &late);
    // The list opens with an empty title, so menu-bar entry i is found at titles[i + 1].
    out.titles << QString();
    for (const Info& i : barInfo)
        out.titles << i.name;

    // Walked a level at a time; each item keeps its place in the menus as a path of indexes so
    // that the result reads in menu order.
    struct Job {
        Ref ref;
        QString menu;
        // Counts the items passed on the way down, not the levels: a menu hands on its parent's
        // depth, and an item is opened only at depth 0, which puts its children at depth 1.
        int depth;
        QList<int> order;
    };
    struct Found {
        QList<int> order;
        AppMenuItem item;
    };
    QList<Job> jobs;
    for (int i = 0; i < barItems.size(); ++i)
        jobs << Job{barItems[i], barInfo[i].name, 0, {i}};
    QList<Found> found;
    while (!jobs.isEmpty() && !timer.hasExpired()) {
        QList<Ref> parents;
        for (const Job& j : jobs)
            parents << j.ref;
        const QList<QList<Ref>> kids = childrenOf(*b, timer, parents, &late);
        QList<Ref> all;
        // `all` is one flat list so that infoOf() can ask about a whole level together; this
        // remembers where each entry came from.
        QList<std::pair<int, int>> owner; // job, child index
        for (int j = 0; j < kids.size(); ++j)
            for (int k = 0; k < kids[j].size(); ++k) {
                all << kids[j][k];
                owner.append({j, k});
            }
        const QList<Info> info = infoOf(*b, timer, all, true, &late);
        QList<Job> next;
        for (int i = 0; i < all.size(); ++i) {
            const Job& parent = jobs[owner[i].first];
            QList<int> order = parent.order;
            // Item 3 in popup 0 of bar entry 2 gets {2, 0, 3}. That sorts before its own submenu
            // item {2, 0, 3, 0, 1}, which in turn sorts before {3, 0, 0}.
            order << owner[i].second;
            if (isMenu(info[i].role)) {
                next << Job{all[i], parent.menu, parent.depth, order};
            } else if (isItem(info[i].role)) {
                // An item without a name is not listed, but its children are still looked at.
                // Items in submenus carry the title of the menu-bar entry they hang under.
                if (!info[i].name.isEmpty())
                    found << Found{order, AppMenuItem{parent.menu, info[i].name,
                                                      MenuKeys::fromBinding(info[i].binding)}};
                if (parent.depth == 0) next << Job{all[i], parent.menu, 1, order};
            }
        }
        jobs = next;
    }
    // Set when a call ran late or the time ended with menus still unread. The items found so far
    // are returned all the same, so a caller must look at this flag before treating the list as
    // complete.
    out.timedOut = out.timedOut || late || (!jobs.isEmpty() && timer.hasExpired());
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.order < b.order; });
    for (const Found& f : found)
        out.items << f.item;
    return out;
}

std::optional<QStringList>
AtspiAppMenus::findItem(qint64 pid, const std::function<bool(const QString&)>& match, double deadline)
{
    const QDeadlineTimer timer(qint64(deadline * 1000));
    auto b = bus();
    if (!b) return std::nullopt;
    const QString app = busNameOf(pid, deadline);
    if (app.isEmpty()) return std::nullopt;
    bool late = false;
    const auto bar = menuBar(*b, timer, app, &late);
    if (!bar) return std::nullopt;
    const QList<Ref> barItems = childrenOf(*b, timer, {*bar}).value(0);
    const QList<Info> barInfo = infoOf(*b, timer, barItems, false);
    // Unlike read(), this goes one menu-bar entry at a time and stops at the first match, so later
    // menus are not queried. Only items on the first level are tried, not those in submenus.
    for (int i = 0; i < barItems.size() && !timer.hasExpired(); ++i) {
        const QList<Ref> items = firstLevel(*b, timer, barItems[i]);
        const QList<Info> info = infoOf(*b, timer, items, false);
        for (const Info& item : info)
            if (isItem(item.role) && match(item.name)) return QStringList{barInfo[i].name, item.name};
    }
    return std::nullopt;
}

// Takes a path in the form findItem() returns, menu-bar title and item name. Object references are
// not kept between the two calls: the item is looked up again by name, and `match` must still
// accept it, so a menu that has changed in between gives false.
bool AtspiAppMenus::press(qint64 pid, const QStringList& path,
                          const std::function<bool(const QString&)>& match, double deadline)
{
    if (path.size() != 2 || !match(path[1])) return false;
    const QDeadlineTimer timer(qint64(deadline * 1000));
    auto b = bus();
    if (!b) return false;
    const QString app = busNameOf(pid, deadline);
    if (app.isEmpty()) return false;
    bool late = false;
    const auto bar = menuBar(*b, timer, app, &late);
    if (!bar) return false;
    const QList<Ref> barItems = childrenOf(*b, timer, {*bar}).value(0);
    const QList<Info> barInfo = infoOf(*b, timer, barItems, false);
    for (int i = 0; i < barItems.size(); ++i) {
        // The first entry with this title decides. When the item isn't in it, the result is false
        // and a second entry with the same title is not tried.
        if (barInfo[i].name.isEmpty() || barInfo[i].name != path[0]) continue;
        const QList<Ref> items = firstLevel(*b, timer, barItems[i]);
        // Actions are asked for this time, because DoAction needs the index of the press action.
        const QList<Info> info = infoOf(*b, timer, items, true);
        for (int k = 0; k < items.size(); ++k) {
            if (!isItem(info[k].role) || info[k].name != path[1] || !match(info[k].name)) continue;
            Batch batch(*b, timer);
            batch.add(items[k], actionInterface, "DoAction", {info[k].pressAction});
            batch.wait();
            // A missing reply reads as false, even when the app got the call and was only slow to
            // answer; false therefore doesn't prove that nothing was pressed.
            const auto r = batch.reply(0);
            return r && r->arguments().first().toBool();
        }
        return false;
    }
    return false;
}

// Starts from each top-level window whose accessible name equals `title` exactly and searches them
// together, a level at a time. The first non-empty DocURL is the result, so a shallower document
// wins over one nested deeper.
std::optional<QString> AtspiAppMenus::document(qint64 pid, const QString& title, double deadline)
{
    const QDeadlineTimer timer(qint64(deadline * 1000));
    auto b = bus();
    if (!b || title.isEmpty()) return std::nullopt;
    const QString app = busNameOf(pid, deadline);
    if (app.isEmpty()) return std::nullopt;
    const QList<Ref> tops = childrenOf(*b, timer, {Ref{app, QString::fromLatin1(rootPath)}}).value(0);
    const QList<Info> topInfo = infoOf(*b, timer, tops, false);
    QList<Ref> level;
    for (int i = 0; i < tops.size(); ++i)
        if (topInfo[i].name == title) level << tops[i];
    // The window itself or, as in most toolkits, a view a few levels inside it.
    int looked = 0;
    for (int depth = 0; depth < 6 && !level.isEmpty() && !timer.hasExpired(); ++depth) {
        Batch interfaces(*b, timer);
        for (const Ref& r : level)
            interfaces.add(r, accessibleInterface, "GetInterfaces");
        interfaces.wait();
        QList<Ref> documents;
        for (int i = 0; i < level.size(); ++i)
            if (const auto r = interfaces.reply(i); r && r->arguments().first().toStringList().contains(
                                                             QStringLiteral("org.a11y.atspi.Document")))
                documents << level[i];
        // A second batch, so that only objects offering the Document interface are asked for an
        // attribute.
        Batch urls(*b, timer);
        for (const Ref& r : documents)
            urls.add(r, "org.a11y.atspi.Document", "GetAttributeValue", {QStringLiteral("DocURL")});
        urls.wait();
        for (int i = 0; i < documents.size(); ++i)
            if (const auto r = urls.reply(i))
                if (const QString url = r->arguments().first().toString(); !url.isEmpty()) return url;
        looked += int(level.size());
        // Bounds the search together with the cap of 200 below: levels of 1, 200 and 200 objects
        // bring the count to 401, and it ends after the third.
        if (looked > 400) break;
        QList<Ref> next;
        for (const QList<Ref>& kids : childrenOf(*b, timer, level))
            next << kids;
        if (next.size() > 200) next.resize(200);
        level = next;
    }
    return std::nullopt;
}

// Asks the registry for the apps, the apps for their windows and the windows for their states,
// each step in one batch. The first active window whose process is known is returned; its title is
// empty if the app doesn't give one in time.
std::optional<AppMenus::ActiveWindow> AtspiAppMenus::activeWindow(double deadline)
{
    const QDeadlineTimer timer(qint64(deadline * 1000));
    auto b = bus();
    if (!b) return std::nullopt;
    const QList<Ref> apps =
        childrenOf(*b, timer, {Ref{QStringLiteral("org.a11y.atspi.Registry"), QString::fromLatin1(rootPath)}})
            .value(0);
    QList<Ref> frames;
    for (const QList<Ref>& windows : childrenOf(*b, timer, apps))
        frames << windows;
    if (frames.size() > 400) frames.resize(400);
    Batch states(*b, timer);
    for (const Ref& f : frames)
        states.add(f, accessibleInterface, "GetState");
    states.wait();
    for (int i = 0; i < frames.size(); ++i) {
        const auto r = states.reply(i);
        // Two 32-bit words of state bits, bit n for state n.
        const QVariant v = r ? r->arguments().first() : QVariant();
        QList<uint> words;
        // The array may arrive still packed in a QDBusArgument or already as a list; both forms
        // end up in `words`.
        if (v.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            arg >> words;
        } else {
            words = v.value<QList<uint>>();
        }
        // The first word holds states 0 to 31, so active, number 1, is the bit with value 2: words
        // {2, 0} pass. A window that didn't answer has no words and is skipped.
        if (words.isEmpty() || !(words.first() & (1u << stateActive))) continue;
        const qint64 pid = pidOf(frames[i].bus);
        if (pid <= 0) continue;
        const QList<Info> info = infoOf(*b, timer, {frames[i]}, false);
        return ActiveWindow{pid, info.value(0).name};
    }
    return std::nullopt;
}

// Registers or deregisters with the registry and connects or disconnects the signal, always as a
// pair. Repeated calls change nothing, and switching off is ignored while a live watch remains, so
// each ending Watch may simply ask for it.
void AtspiAppMenus::listen(bool on)
{
    auto b = bus();
    if (!b) return;
    if (!on) {
        const bool anyLeft =
            std::any_of(m_watches.begin(), m_watches.end(), [](const auto& w) { return !w.expired(); });
        if (anyLeft || !m_listening) return;
    } else if (m_listening) {
        return;
    }
    const QString registry = QStringLiteral("org.a11y.atspi.Registry");
    QDBusMessage m = QDBusMessage::createMethodCall(
        registry, QStringLiteral("/org/a11y/atspi/registry"), registry,
        on ? QStringLiteral("RegisterEvent") : QStringLiteral("DeregisterEvent"));
    if (on)
        m << QStringLiteral("object:state-changed") << QStringList() << QString();
    else
        m << QStringLiteral("object:state-changed");
    b->call(m, QDBus::NoBlock);
    if (on)
        b->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                   QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
    else
        b->disconnect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                      QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
    m_listening = on;
    // Closing events no longer arrive from here on, so the recorded menus would go stale and
    // itemAt() would search menus that are gone.
    if (!on) m_showing.clear();
}

std::shared_ptr<void> AtspiAppMenus::watch(qint64 pid, AppMenuEvents events)
{
    if (!bus()) return {};
    // The temporary Watch copied from here is destroyed with this statement and calls
    // listen(false) too. That can end a registration with no live watch left, so listen(true) has
    // to come afterwards.
    auto w = std::make_shared<Watch>(Watch{pid, std::move(events), this});
    m_watches.push_back(w);
    std::erase_if(m_watches, [](const auto& weak) { return weak.expired(); });
    listen(true);
    return w;
}

void AtspiAppMenus::stateChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2) return;
    const QString state = args[0].toString();
    const bool set = args[1].toInt() != 0;
    // Other states are dropped before pidOf(), which may wait on the bus for up to 300 ms.
    if (state != u"focused" && state != u"showing" && state != u"selected") return;
    const qint64 pid = pidOf(message.service());
    // Strong pointers are gathered before any callback runs, so a callback may drop its handle or
    // add a watch without disturbing the loops below.
    std::vector<std::shared_ptr<Watch>> watching;
    for (const auto& weak : m_watches)
        if (auto w = weak.lock(); w && w->pid == pid) watching.push_back(w);
    if (watching.empty()) return;
    auto b = bus();
    if (!b) return;
    const Ref ref{message.service(), message.path()};
    // The app answers about its own item quickly, or not at all.
    const QDeadlineTimer timer(300);
    // For "showing" only the role matters, so the two calls about actions are saved.
    const Info info = infoOf(*b, timer, {ref}, state != u"showing").value(0);
    if (state == u"showing") {
        if (!isMenu(info.role)) return;
        if (set) {
            m_showing[ref.bus].insert(ref.path);
            return;
        }
        m_showing[ref.bus].remove(ref.path);
        // Reported for each menu that closes, a submenu as well as the one it hangs from.
        for (const auto& w : watching)
            if (w->events.menuClosed) w->events.menuClosed();
        return;
    }
    // An item that loses focus or selection sends the same event with 0, which is not reported.
    if (!set || !isItem(info.role) || info.name.isEmpty()) return;
    // The event tells nothing about the menu around the item, so that title is left empty.
    const AppMenuItem item{QString(), info.name, MenuKeys::fromBinding(info.binding)};
    for (const auto& w : watching)
        if (w->events.itemSelected) w->events.itemSelected(item);
}

// Knows only menus that stateChanged() saw opening, so it finds nothing unless a watch is held.
// m_showing is used here and there without the mutex, so both must run on the same thread.
std::optional<AppMenuItem> AtspiAppMenus::itemAt(qint64 pid, QPointF point)
{
    auto b = bus();
    if (!b) return std::nullopt;
    // One limit of 300 ms shared by all the open menus of the app, not a fresh one for each.
    const QDeadlineTimer timer(300);
    for (auto it = m_showing.begin(); it != m_showing.end(); ++it) {
        if (pidOf(it.key()) != pid) continue;
        for (const QString& path : it.value()) {
            const QList<Ref> items = childrenOf(*b, timer, {Ref{it.key(), path}}).value(0);
            Batch extents(*b, timer);
            for (const Ref& r : items)
                extents.add(r, "org.a11y.atspi.Component", "GetExtents", {screenCoordinates});
            extents.wait();
            for (int i = 0; i < items.size(); ++i) {
                const auto r = extents.reply(i);
                if (!r) continue;
                const QDBusArgument arg = r->arguments().first().value<QDBusArgument>();
                int x = 0, y = 0, w = 0, h = 0;
                arg.beginStructure();
                arg >> x >> y >> w >> h;
                arg.endStructure();
                // Edges count as inside. An item at (10, 20) sized 100 by 24 reaches down to 44,
                // so a point at y 44 goes to it rather than to a following item that starts there.
                if (!QRectF(x, y, w, h).contains(point)) continue;
                const Info info = infoOf(*b, timer, {items[i]}, true).value(0);
                // The first child under the point decides: if it is no item or has no name, the
                // search ends without trying the other open menus.
                if (!isItem(info.role) || info.name.isEmpty()) return std::nullopt;
                return AppMenuItem{QString(), info.name, MenuKeys::fromBinding(info.binding)};
            }
        }
    }
    return std::nullopt;
}
