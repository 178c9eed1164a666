/*
 * Holds which tools are on, their shortcuts, the permission states and the notes about keys, and
 * runs the tools' registered functions. setOn checks permissions first, then changes the enabled
 * set, the store, the hot keys and at last starts the tool. applyShortcuts registers the keys from
 * scratch and sorts the results into working keys, notes and notices, which queue up and show one
 * after another. A tool held back by a permission waits in m_waitingFor until refreshPermissions
 * finds it granted. Construction loads the stored state and runs the launch functions; the start
 * functions wait for startOnTools.
 */
#include "Kettlewing/Core/Caddow.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "KettlewingKit/Core/ShortcutClash.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "Platform/Defaults.h"
#include "Platform/LoginItem.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemShortcuts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {
Defaults& defaults()
{
    return Platform::get<Defaults>();
}

// The window manager's own name without its version ("IceWM 3.3.1 (Linux…)" is IceWM); empty
// when it names none.
QString desktopName()
{
    return Platform::get<RunningApps>().windowManager().name.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// The modifiers in the order their glyphs are shown: glyph, key, and the name stored for it.
struct ModifierInfo {
    quint32 bit;
    const char16_t* glyph;
    const char* key;
    const char* name;
};
// The names in the last column are stored in the list of modifiers already told about, so a
// renamed one would no longer be recognised there.
constexpr ModifierInfo modifierInfos[] = {{Shortcut::control, u"⌃", "Control", "control"},
                                          {Shortcut::option, u"⌥", "Alt", "option"},
                                          {Shortcut::shift, u"⇧", "Shift", "shift"},
                                          {Shortcut::command, u"⌘", "Super", "command"}};

// Shift for a bit that names no modifier.
const ModifierInfo& modifierInfo(quint32 modifier)
{
    for (const ModifierInfo& m : modifierInfos)
        if (m.bit == modifier) return m;
    return modifierInfos[2];
}

QString modifierGlyph(quint32 modifier)
{
    return QString::fromUtf16(modifierInfo(modifier).glyph);
}

QString modifierKeyName(quint32 modifier)
{
    return QStringLiteral("%1 key (%2)")
        .arg(QLatin1String(modifierInfo(modifier).key), modifierGlyph(modifier));
}

// The first of several modifier bits, in the order the glyphs are shown.
quint32 lostFirst(quint32 modifiers)
{
    for (const ModifierInfo& m : modifierInfos)
        if (modifiers & m.bit) return m.bit;
    return 0;
}

QString modifierName(quint32 modifier)
{
    return QLatin1String(modifierInfo(modifier).name);
}

quint32 modifierFromName(const QString& name)
{
    for (const ModifierInfo& m : modifierInfos)
        if (name == QLatin1String(m.name)) return m.bit;
    return 0;
}

// Unreadable, not a list, or any element not text: the default set.
std::set<ToolID> loadEnabled()
{
    const auto stored = defaults().textList(QString::fromLatin1(Caddow::enabledKey));
    if (!stored) return {ToolID::awake};
    std::set<ToolID> enabled;
    // Names that belong to no tool are skipped here, and the next persist writes the list without
    // them.
    for (const QString& raw : *stored)
        if (const auto tool = toolIDFromRaw(raw)) enabled.insert(*tool);
    return enabled;
}

// The object decodes whole or not at all; then keys that name no tool are dropped.
std::map<ToolID, Shortcut> loadShortcuts()
{
    const QJsonValue stored = defaults().value(QString::fromLatin1(Caddow::shortcutsKey));
    if (!stored.isObject()) return {};
    const QJsonObject object = stored.toObject();
    std::map<QString, Shortcut> decoded;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto shortcut = Shortcut::fromJson(it.value());
        // One bad entry gives up the whole set, even if it belongs to no tool, because the names
        // are checked only afterwards.
        if (!shortcut) return {};
        decoded.emplace(it.key(), *shortcut);
    }
    std::map<ToolID, Shortcut> shortcuts;
    for (const auto& [raw, shortcut] : decoded)
        if (const auto tool = toolIDFromRaw(raw)) shortcuts.emplace(*tool, shortcut);
    return shortcuts;
}
} // namespace

Caddow::Caddow(HotKeyCenter& hotKeys, const ToolRegistry& tools, QObject* parent)
    : QObject(parent), m_hotKeys(hotKeys), m_tools(tools)
{
    m_groupOrder = MenuOrder::normalized(defaults().textList(MenuOrder::defaultsKey));
    m_enabled = loadEnabled();
    m_shortcuts = loadShortcuts();
    // Nothing waits for a permission yet, so this switches no tool on; it reads the states before
    // the keys are registered and the launch functions run.
    refreshPermissions();
    applyShortcuts();
    // The launch functions run for tools that are off too; a tool that is on gets its start from
    // startOnTools.
    for (ToolID tool : allToolIDs)
        if (const auto launch = m_tools[tool].launch) launch(*this);
}

Caddow::~Caddow()
{
    for (ToolID tool : allToolIDs)
        m_hotKeys.unregister(tool);
}

Caddow& Caddow::shared()
{
    static QPointer<Caddow> registry;
    return SharedObjects::one(registry,
                              [] { return new Caddow(HotKeyCenter::shared(), ToolRegistry::shared()); });
}

const std::map<ToolID, Shortcut>& Caddow::suggested()
{
    static const std::map<ToolID, Shortcut> copy = DefaultShortcuts::suggested();
    return copy;
}

QString Caddow::suggestedKey(ToolID tool)
{
    return QStringLiteral("shortcut.suggested.") + rawValue(tool);
}

std::optional<Shortcut> Caddow::shortcut(ToolID tool) const
{
    const auto it = m_shortcuts.find(tool);
    if (it == m_shortcuts.end()) return std::nullopt;
    return it->second;
}

std::optional<Shortcut> Caddow::workingShortcut(ToolID tool) const
{
    // A key that is set but clashed, was refused or has a held modifier gives none.
    if (!m_registeredKeys.count(tool)) return std::nullopt;
    return shortcut(tool);
}

// Tells whether a text may name this key for the tool. With a key set, it must be that key, and
// while the tool is on it must be among the registered ones. Without one, it must be the suggested
// key and the offer still unmade. When the tool is off or has no key set, the notices told earlier
// decide the rest.
bool Caddow::keyCanBeNamed(ToolID tool, const Shortcut& key) const
{
    const auto current = shortcut(tool);
    if (current) {
        if (*current != key) return false;
        // Refused or taken at the last registration.
        if (isOn(tool)) return m_registeredKeys.count(tool) != 0;
    } else {
        const auto offer = suggested().find(tool);
        if (offer == suggested().end() || offer->second != key ||
            defaults().boolValue(suggestedKey(tool)).value_or(false))
            return false;
    }
    // Off now: what the user was told of before still holds until the key works again.
    const QStringList refused =
        defaults().textList(QString::fromLatin1(refusedToldKey)).value_or(QStringList());
    if (refused.contains(rawValue(tool) + u'=' + key.display())) return false;
    const QStringList held =
        defaults().textList(QString::fromLatin1(heldModifiersToldKey)).value_or(QStringList());
    for (const QString& name : held)
        if (key.modifiers & modifierFromName(name)) return false;
    return true;
}

QString Caddow::keyTextHere(const QString& keys)
{
    const QStringList held =
        defaults().textList(QString::fromLatin1(heldModifiersToldKey)).value_or(QStringList());
    // With Super noted as held, a text containing ⌘ comes back empty, while one with just ⌃ comes
    // back unchanged unless Control is noted too. A stored name that isn't known gives 0 and is
    // passed over.
    for (const QString& name : held)
        if (const quint32 m = modifierFromName(name); m && keys.contains(modifierGlyph(m))) return {};
    return keys;
}

// A note from the last registration comes first. A key that works may still clash: macOS's own use
// is named before the window manager's.
QString Caddow::shortcutNote(ToolID tool) const
{
    if (const auto it = m_shortcutNotes.find(tool); it != m_shortcutNotes.end()) return it->second;
    const auto shortcut = m_shortcuts.find(tool);
    if (!m_registeredKeys.count(tool) || shortcut == m_shortcuts.end()) return {};
    const auto system = shortcut->second.systemConflict();
    if (system)
        return Wording::local(QStringLiteral("%1 is also macOS's shortcut for %2."))
            .arg(shortcut->second.display(), *system);
    const auto taken = shortcut->second.systemConflict(Platform::get<SystemShortcuts>().windowKeys());
    if (!taken) return {};
    return QStringLiteral("%1 opens %2 instead of %3.")
        .arg(shortcut->second.display(), Catalog::info(tool).name, *taken);
}

std::map<ToolID, QString> Caddow::shortcutNotes() const
{
    std::map<ToolID, QString> notes = m_shortcutNotes;
    for (ToolID tool : m_registeredKeys)
        if (QString note = shortcutNote(tool); !note.isEmpty()) notes[tool] = note;
    return notes;
}

bool Caddow::isGranted(Permission permission) const
{
    const auto it = m_permissions.find(permission);
    return it != m_permissions.end() && it->second;
}

bool Caddow::hasFor(ToolID tool, Permission permission) const
{
    // A tool can declare that it does without a permission; one that declares nothing needs the
    // grant.
    if (isGranted(permission)) return true;
    const auto& doesWithout = m_tools[tool].doesWithout;
    return doesWithout && doesWithout(permission);
}

void Caddow::setPendingPermission(std::optional<PendingPermission> pending)
{
    if (m_pendingPermission == pending) return;
    m_pendingPermission = pending;
    emit pendingPermissionChanged();
}

std::optional<Permission> Caddow::waiting(ToolID tool) const
{
    const auto it = m_waitingFor.find(tool);
    if (it == m_waitingFor.end()) return std::nullopt;
    return it->second;
}

void Caddow::setOn(ToolID tool, bool on)
{
    const ToolInfo& info = Catalog::info(tool);
    if (!info.available) return;
    if (on) {
        // The last read states decide; a fresh reading is refreshPermissions' job.
        for (Permission permission : info.permissions) {
            // Switching on stops at the first missing permission, which becomes the pending one;
            // the enabled set and the keys stay as they were.
            if (!hasFor(tool, permission)) {
                setPendingPermission(PendingPermission{tool, permission});
                return;
            }
        }
        // A tool that is on already emits nothing here but still reaches startTool below, so a
        // start function has to bear a second call, as ShortcutCoach::start does by returning at
        // once while it runs.
        if (m_enabled.insert(tool).second) emit enabledChanged();
        giveDefaultShortcut(tool);
    } else {
        if (m_enabled.erase(tool)) emit enabledChanged();
        // The tool is out of the enabled set before its stop function runs, and its key is given
        // up right after.
        stopTool(tool);
    }
    persist();
    applyShortcuts();
    if (on) startTool(tool);
}

void Caddow::tellRefused(const std::map<ToolID, QString>& refused, const std::set<ToolID>& registered)
{
    // Told once per tool and key, kept across starts; a key that works again is forgotten, so
    // losing it later is told again.
    const QString key = QString::fromLatin1(refusedToldKey);
    const QStringList told = defaults().textList(key).value_or(QStringList());
    QStringList now;
    for (const QString& entry : told) {
        const auto tool = toolIDFromRaw(entry.section(u'=', 0, 0));
        // A told entry has the form tool=keys. It is kept while its tool has no working key, so a
        // tool switched off and on again with the same refused key isn't told twice.
        if (tool && !registered.count(*tool)) now << entry;
    }
    QStringList fresh;
    for (const auto& [tool, display] : refused) {
        const QString entry = rawValue(tool) + u'=' + display;
        if (now.contains(entry)) continue;
        now << entry;
        fresh << QStringLiteral("%1 is held by another program, so it doesn't open %2. Pick another "
                                "in %2's settings.")
                     .arg(display, Catalog::info(tool).name);
    }
    if (now != told) defaults().setTextList(key, now);
    // From the event loop: at the start the app's windows come first.
    for (const QString& detail : fresh)
        tell(QStringLiteral("A shortcut couldn't be set"), detail);
}

QString Caddow::heldModifierTitle(quint32 modifier)
{
    return QStringLiteral("Shortcuts with %1 don't reach Kettlewing").arg(modifierGlyph(modifier));
}

QString Caddow::heldModifierDetail(quint32 modifier, const QString& windowManager)
{
    const QString glyph = modifierGlyph(modifier);
    const QString keeper = windowManager.isEmpty() ? QStringLiteral("The desktop") : windowManager;
    QString change = windowManager.isEmpty()
                         ? QStringLiteral("Free that key in the desktop's keyboard settings")
                         : QStringLiteral("Free that key in %1's settings").arg(windowManager);
    // IceWM takes Super for its start menu and window list unless told not to.
    if (modifier == Shortcut::command &&
        windowManager.compare(QLatin1String("IceWM"), Qt::CaseInsensitive) == 0)
        change = QStringLiteral("Set Win95Keys=0 in ~/.icewm/preferences and restart IceWM");
    return QStringLiteral(
               "%1 keeps the %2 for itself, so no shortcut with %3 reaches Kettlewing. %4, or pick "
               "shortcuts without %3 in Kettlewing's settings.")
        .arg(keeper, modifierKeyName(modifier), glyph, change);
}

void Caddow::tellHeldModifiers(quint32 held, quint32 checked)
{
    const QString key = QString::fromLatin1(heldModifiersToldKey);
    const QStringList told = defaults().textList(key).value_or(QStringList());
    // An earlier entry for control goes when checked has the Control bit and held doesn't. When no
    // registered shortcut uses Control, checked lacks the bit, the desktop wasn't asked, and the
    // entry stays.
    QStringList now;
    // A modifier asked about and free again is forgotten, so losing it later is told again.
    for (const QString& entry : told)
        if (const quint32 m = modifierFromName(entry); !m || !(checked & m) || (held & m)) now << entry;
    QList<quint32> fresh;
    for (const quint32 m : {Shortcut::control, Shortcut::option, Shortcut::shift, Shortcut::command}) {
        if (!(held & m) || now.contains(modifierName(m))) continue;
        now << modifierName(m);
        fresh << m;
    }
    if (now != told) defaults().setTextList(key, now);
    if (fresh.isEmpty()) return;
    const QString desktop = desktopName();
    for (const quint32 m : fresh)
        tell(heldModifierTitle(m), heldModifierDetail(m, desktop));
}

void Caddow::tellDesktopKeysTaken(const std::set<ToolID>& registered)
{
    const QString key = QString::fromLatin1(desktopKeysToldKey);
    const QStringList told = defaults().textList(key).value_or(QStringList());
    // With nothing registered and nothing told there is nothing to compare, so the window
    // manager's keys aren't read.
    if (registered.empty() && told.isEmpty()) return;
    const std::vector<SystemShortcut> windowKeys = Platform::get<SystemShortcuts>().windowKeys();
    QStringList now;
    QStringList fresh;
    for (ToolID tool : registered) {
        const Shortcut& shortcut = m_shortcuts[tool];
        const auto binding = shortcut.systemConflict(windowKeys);
        if (!binding) continue;
        const QString entry = rawValue(tool) + u'=' + shortcut.display();
        now << entry;
        if (told.contains(entry)) continue;
        const QString name = Catalog::info(tool).name;
        fresh << QStringLiteral("%1 now opens %2, so %3 no longer opens with it. To have it back, give %2 "
                                "another key in its settings.")
                     .arg(shortcut.display(), name, *binding);
    }
    // A key that no longer takes the desktop's is forgotten, so taking it again is told again;
    // what is told of tools not registered now stays.
    for (const QString& entry : told) {
        const auto tool = toolIDFromRaw(entry.section(u'=', 0, 0));
        if (tool && !registered.count(*tool) && !now.contains(entry)) now << entry;
    }
    if (now != told) defaults().setTextList(key, now);
    for (const QString& detail : fresh)
        tell(QStringLiteral("A desktop shortcut no longer works"), detail);
}

void Caddow::tell(const QString& title, const QString& detail)
{
    m_notices.emplace_back(title, detail);
    // From the event loop: at the start the app's windows come first.
    if (!m_telling) {
        // m_telling stays set while a notice is up, so notices added meanwhile join the queue and
        // don't start a second chain.
        m_telling = true;
        QTimer::singleShot(0, this, &Caddow::tellNext);
    }
}

// Shows the front notice and comes back when its panel is destroyed, until the queue is empty. The
// queued connection returns to the event loop first, so the next toast isn't built while the old
// panel is being torn down.
void Caddow::tellNext()
{
    if (m_notices.empty()) {
        m_telling = false;
        return;
    }
    // A copy, not a reference: pop_front destroys the entry it was read from.
    const auto [title, detail] = m_notices.front();
    m_notices.pop_front();
    // Long enough to read a few lines.
    HUD::show(title, detail, std::nullopt, 6.0);
    HUDView* shown = HUD::panel();
    // Without a panel no destroyed signal would come to carry the chain on, so it ends here and
    // the notices left are dropped.
    if (!shown) {
        m_telling = false;
        m_notices.clear();
        return;
    }
    // Gone by itself or replaced by another toast: the next notice follows.
    connect(shown, &QObject::destroyed, this, &Caddow::tellNext, Qt::QueuedConnection);
}

void Caddow::giveDefaultShortcut(ToolID tool)
{
    if (m_shortcuts.count(tool)) return;
    const QString flag = suggestedKey(tool);
    // The suggestion is made once per tool: a user who removed the key later doesn't get it back
    // by switching the tool off and on.
    if (defaults().boolValue(flag).value_or(false)) return;
    const auto offer = suggested().find(tool);
    if (offer == suggested().end()) return;
    // From here on the offer counts as made, whatever follows.
    defaults().setBool(flag, true);
    const Shortcut& shortcut = offer->second;
    // The map holds shortcuts of tools that are off as well, so a suggestion doesn't take a key
    // another tool would want once it is switched on.
    for (const auto& [other, taken] : m_shortcuts)
        if (taken == shortcut) return;
    if (shortcut.systemConflict()) return;
    m_shortcuts[tool] = shortcut;
    emit shortcutsChanged();
}

void Caddow::persist()
{
    std::vector<ToolID> sorted(m_enabled.begin(), m_enabled.end());
    std::sort(sorted.begin(), sorted.end(), rawValueLess);
    QStringList raws;
    for (ToolID tool : sorted)
        raws << rawValue(tool);
    defaults().setTextList(QString::fromLatin1(enabledKey), raws);

    QJsonObject shortcuts;
    // Keys of tools that are off are written too, so they are there again when the tool is
    // switched on.
    for (const auto& [tool, shortcut] : m_shortcuts)
        shortcuts.insert(rawValue(tool), shortcut.toJson());
    defaults().setValue(QString::fromLatin1(shortcutsKey), shortcuts);
}

void Caddow::refreshPermissions()
{
    PermissionProbe& probe = Platform::get<PermissionProbe>();
    std::map<Permission, bool> fresh;
    for (Permission permission : allPermissions)
        fresh[permission] = probe.isGranted(permission);
    if (fresh != m_permissions) {
        m_permissions = fresh;
        emit permissionsChanged();
    }
    // The loop erases from m_waitingFor and setOn runs tool code, so it walks a copy.
    const std::map<ToolID, Permission> snapshot = m_waitingFor;
    for (const auto& [tool, permission] : snapshot) {
        if (!fresh[permission]) continue;
        // Removed before setOn, so a permission refresh from inside it doesn't find the tool
        // waiting and switch it on twice.
        m_waitingFor.erase(tool);
        emit waitingForChanged();
        // setOn checks every permission again: one still missing makes the tool pending anew.
        setOn(tool, true);
    }
}

// Asks for the permission and leaves the tool off, waiting; the switch itself comes from a
// refreshPermissions that finds the permission granted.
void Caddow::grantAndEnable(ToolID tool, Permission permission)
{
    Platform::get<PermissionProbe>().request(permission);
    setPendingPermission(std::nullopt);
    m_waitingFor[tool] = permission;
    emit waitingForChanged();
}

// Builds the registered keys anew from the shortcuts of the tools that are on. Results are
// gathered in locals and stored at the end, so a change is announced once and unchanged results
// not at all.
void Caddow::applyShortcuts()
{
    std::map<ToolID, QString> notes;
    std::map<ToolID, QString> refused;
    std::set<ToolID> registeredKeys;
    // The old keys are given up for tools that are off too, so a tool just switched off loses its
    // key and a chord can move from one tool to another in the same pass.
    for (ToolID tool : allToolIDs)
        m_hotKeys.unregister(tool);

    std::map<ToolID, Shortcut> active;
    for (const auto& [tool, shortcut] : m_shortcuts)
        if (isOn(tool)) active.emplace(tool, shortcut);
    const auto clashes = ShortcutClash::clashes(active);

    // The hot key center keeps the callbacks, so they hold a guarded pointer and do nothing once
    // this object is gone.
    QPointer<Caddow> self(this);
    std::vector<HotKeyCenter::ToolKey> asked;
    for (const auto& [tool, shortcut] : active) {
        const auto clash = clashes.find(shortcut);
        // The first tool in a clash keeps the chord; the others get a note and aren't asked for.
        // If two tools share a chord, one is registered and one noted.
        if (clash != clashes.end() && clash->second.front() != tool) {
            notes[tool] = QStringLiteral("%1 is already used by %2.")
                              .arg(shortcut.display(), Catalog::info(clash->second.front()).name);
            continue;
        }
        const ToolID id = tool;
        asked.push_back({shortcut, tool, [self, id] {
                             if (self) self->runTool(id);
                         }});
    }
    // All the keys in one exchange with the desktop: at start-up they are what the tray icon waits for.
    const std::vector<bool> taken = m_hotKeys.registerTools(asked);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const ToolID tool = asked[i].tool;
        if (taken[i]) {
            registeredKeys.insert(tool);
            continue;
        }
        // Only a refused key is named: naming reads the keyboard layout from the X server.
        const QString display = asked[i].shortcut.display();
        // Without the service the tools get a note but stay out of refused, so no notice blames
        // another program for it.
        if (!m_hotKeys.serviceAvailable()) {
            // Another key would fail the same way: say why none works.
            notes[tool] = QStringLiteral("%1 can't work here: this session doesn't let Kettlewing listen for "
                                         "shortcuts (a Wayland session, or no X server).")
                              .arg(display);
        } else {
            notes[tool] = QStringLiteral("%1 couldn't be registered. Pick another.").arg(display);
            refused.emplace(tool, display);
        }
    }
    // A chord whose modifier key the desktop takes on its own registers and never arrives.
    quint32 used = 0;
    for (ToolID tool : registeredKeys)
        used |= m_shortcuts[tool].modifiers;
    const quint32 held = used ? m_hotKeys.modifiersHeldElsewhere(used) : 0;
    if (held) {
        const QString desktop = desktopName();
        for (auto it = registeredKeys.begin(); it != registeredKeys.end();) {
            const Shortcut& shortcut = m_shortcuts[*it];
            const quint32 lost = shortcut.modifiers & held;
            if (!lost) {
                ++it;
                continue;
            }
            // A shortcut can lose several modifiers; the note names the first in glyph order. With
            // Control and Super both held, ⌃⌘K is noted for Control.
            notes[*it] =
                QStringLiteral("%1 never reaches Kettlewing: %2 keeps the %3 for itself.")
                    .arg(shortcut.display(), desktop.isEmpty() ? QStringLiteral("the desktop") : desktop,
                         modifierKeyName(lostFirst(lost)));
            // erase returns the next element, so the loop steps on by itself just for keys it
            // keeps. The tool loses its place among the working keys though its hot key stays
            // registered.
            it = registeredKeys.erase(it);
        }
    }
    tellRefused(refused, registeredKeys);
    tellHeldModifiers(held, used);
    tellDesktopKeysTaken(registeredKeys);
    if (notes != m_shortcutNotes || registeredKeys != m_registeredKeys) {
        m_shortcutNotes = std::move(notes);
        m_registeredKeys = std::move(registeredKeys);
        emit shortcutNotesChanged();
    }
}

void Caddow::setShortcut(std::optional<Shortcut> shortcut, ToolID tool)
{
    if (shortcut)
        m_shortcuts[tool] = *shortcut;
    else
        m_shortcuts.erase(tool);
    // The new map is announced before it is stored and registered, so a listener still sees the
    // old notes and working keys; shortcutNotesChanged follows if they change.
    emit shortcutsChanged();
    persist();
    applyShortcuts();
}

bool Caddow::shortcutsCanWork() const
{
    return m_hotKeys.serviceAvailable();
}

QString Caddow::whyShortcutsCannotWork() const
{
    return m_hotKeys.whyUnavailable();
}

void Caddow::startOnTools()
{
    // A start may switch tools on or off; walk a copy.
    const std::set<ToolID> on = m_enabled;
    for (ToolID tool : on)
        startTool(tool);
}

void Caddow::startTool(ToolID tool)
{
    // A copy: the entry may replace the tool's registration while it runs.
    if (const auto start = m_tools[tool].start) start(*this);
}

void Caddow::stopTool(ToolID tool)
{
    if (const auto stop = m_tools[tool].stop) stop(*this);
}

void Caddow::runTool(ToolID tool)
{
    if (const auto run = m_tools[tool].run) run(*this);
}

void Caddow::quitTool(ToolID tool)
{
    // A quit function replaces stop, even an empty one such as Awake's, which leaves the stored
    // plan in place.
    if (const auto quit = m_tools[tool].quit)
        quit(*this);
    else
        stopTool(tool);
}

void Caddow::setGroupOrder(const QStringList& order)
{
    const QStringList normalized = MenuOrder::normalized(order);
    if (normalized != m_groupOrder) {
        m_groupOrder = normalized;
        emit groupOrderChanged();
    }
    // The standard order is stored by removing the entry, so the defaults hold a list just when it
    // differs.
    if (MenuOrder::isStandard(normalized))
        defaults().remove(MenuOrder::defaultsKey);
    else
        defaults().setTextList(MenuOrder::defaultsKey, normalized);
}

void Caddow::setLaunchAtLogin(bool on)
{
    LoginItem& item = Platform::get<LoginItem>();
    // Both calls return an error text, empty on success, so a success also clears an earlier
    // error.
    const QString error = on ? item.registerApp() : item.unregisterApp();
    m_launchAtLoginError =
        error.isEmpty() ? QString() : Wording::local(QStringLiteral("macOS didn't allow it: ")) + error;
    emit launchAtLoginChanged();
}

namespace {
// Kept in a function so it exists at first use, whatever order the program's statics are set up
// in. It starts empty, and diagnostics checks for that.
std::function<void(DiagnosticsState&)>& diagnosticsOptions()
{
    static std::function<void(DiagnosticsState&)> fill;
    return fill;
}
} // namespace

void Caddow::setDiagnosticsOptions(std::function<void(DiagnosticsState&)> fill)
{
    diagnosticsOptions() = std::move(fill);
}

FeedbackPayload::Diagnostics Caddow::diagnostics() const
{
    DiagnosticsState state;
    state.enabled.assign(m_enabled.begin(), m_enabled.end());
    // The permission states are those of the last refresh; the probe isn't asked again here.
    state.permissions = m_permissions;
    if (diagnosticsOptions()) diagnosticsOptions()(state);
    const DiagnosticsSummary summary = DiagnosticsSummary::from(state);
    return {summary.toolsOn, summary.permissions, summary.options, std::nullopt};
}
