/*
 * Names shortcuts for display, converts their modifiers between the Carbon mask and key-event
 * flags, stores them as JSON and checks them against the desktop's own shortcuts. Two process-wide
 * functions, one for layout characters and one for the desktop's list, are installed through
 * setters and consulted at each call, so a later installation affects shortcuts that already
 * exist. The overloads that take a layout or a list as an argument use no installed function.
 * Comparison with the desktop is done in key-event flags, the form its entries carry.
 */
#include "KettlewingKit/Core/Shortcut.h"

#include <QDebug>
#include <QHashFunctions>
#include <QJsonValue>
#include <cmath>

namespace {
// Holds the one installed layout function, empty until setKeyLayout() runs. Being a local static,
// it is built on first use, but nothing locks later reads against a replacement.
Shortcut::KeyLayoutFunction& installedLayout()
{
    static Shortcut::KeyLayoutFunction layout;
    return layout;
}

Shortcut::SystemShortcutsFunction& installedSystemShortcuts()
{
    static Shortcut::SystemShortcutsFunction source;
    return source;
}

// Takes a single UTF-16 unit, so a symbol that needs a surrogate pair can't be passed.
QString glyph(char16_t c)
{
    return QString(QChar(c));
}

std::optional<quint32> unsigned32(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast, since casting a double outside the target's range is
    // undefined. The upper bound, the largest quint32, is exact in a double.
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::floor(d) != d) return std::nullopt;
    return static_cast<quint32>(d);
}

constexpr quint64 eventShift = 0x20000;
constexpr quint64 eventControl = 0x40000;
constexpr quint64 eventOption = 0x80000;
constexpr quint64 eventCommand = 0x100000;
} // namespace

QString Shortcut::display() const
{
    QString text;
    // Modifiers 6400 are 0x1900, that is 0x1000 + 0x800 + 0x100, so with key code 49 the text is
    // "⌃⌥⌘Space".
    if (modifiers & control) text += glyph(u'⌃');
    if (modifiers & option) text += glyph(u'⌥');
    if (modifiers & shift) text += glyph(u'⇧');
    if (modifiers & command) text += glyph(u'⌘');
    return text + keyName(keyCode);
}

void Shortcut::setKeyLayout(KeyLayoutFunction layout)
{
    installedLayout() = std::move(layout);
}

QString Shortcut::keyName(quint32 keyCode)
{
    return keyName(keyCode, installedLayout());
}

QString Shortcut::keyName(quint32 keyCode, const KeyLayoutFunction& layout)
{
    // Both tables come before the layout, so a layout can't rename Space or F1.
    if (const auto it = namedKeys().find(keyCode); it != namedKeys().end()) return it->second;
    if (const auto it = functionKeys().find(keyCode); it != functionKeys().end()) return it->second;
    // Codes beyond 16 bits cannot name a key on any layout.
    if (layout && keyCode <= 0xFFFF) {
        const QString c = layout(keyCode);
        // An empty answer falls through to the number, so a key code never ends up with an empty
        // name because of the layout.
        if (!c.isEmpty()) return c.toUpper();
    }
    return QStringLiteral("#") + QString::number(keyCode);
}

const std::map<quint32, QString>& Shortcut::namedKeys()
{
    static const std::map<quint32, QString> keys{
        {49, QStringLiteral("Space")},
        {36, glyph(u'↩')},
        {48, glyph(u'⇥')},
        {51, glyph(u'⌫')},
        {117, glyph(u'⌦')},
        {53, glyph(u'⎋')},
        {123, glyph(u'←')},
        {124, glyph(u'→')},
        {126, glyph(u'↑')},
        {125, glyph(u'↓')},
        {115, glyph(u'↖')},
        {119, glyph(u'↘')},
        {116, glyph(u'⇞')},
        {121, glyph(u'⇟')},
        {76, glyph(u'⌤')},
    };
    return keys;
}

const std::map<quint32, QString>& Shortcut::functionKeys()
{
    static const std::map<quint32, QString> keys{
        {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
        {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
    };
    return keys;
}

quint32 Shortcut::carbonModifiers(quint64 eventFlags)
{
    quint32 m = 0;
    if (eventFlags & eventControl) m |= control;
    if (eventFlags & eventOption) m |= option;
    if (eventFlags & eventShift) m |= shift;
    if (eventFlags & eventCommand) m |= command;
    return m;
}

// Unknown mask bits are dropped. For example 0x900, option and command, becomes 0x80000 + 0x100000
// = 0x180000.
quint64 Shortcut::eventFlags(quint32 carbonModifiers)
{
    quint64 f = 0;
    if (carbonModifiers & shift) f |= eventShift;
    if (carbonModifiers & control) f |= eventControl;
    if (carbonModifiers & option) f |= eventOption;
    if (carbonModifiers & command) f |= eventCommand;
    return f;
}

QJsonObject Shortcut::toJson() const
{
    // QJsonValue has no constructor for unsigned numbers; qint64 holds every quint32 without
    // changing its sign.
    return QJsonObject{{"keyCode", static_cast<qint64>(keyCode)},
                       {"modifiers", static_cast<qint64>(modifiers)}};
}

std::optional<Shortcut> Shortcut::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    // A missing member reads as undefined and is refused like any other non-number, so no default
    // key code slips in.
    const auto key = unsigned32(o.value("keyCode"));
    const auto mods = unsigned32(o.value("modifiers"));
    if (!key || !mods) return std::nullopt;
    return Shortcut{*key, *mods};
}

std::optional<QString> Shortcut::systemConflict() const
{
    const auto& source = installedSystemShortcuts();
    return systemConflict(source ? source() : std::vector<SystemShortcut>{});
}

std::optional<QString> Shortcut::systemConflict(const std::vector<SystemShortcut>& list) const
{
    // Converted once, before the loop. Flag bits outside 0x1F0000 in an entry are ignored, while
    // an extra modifier inside it prevents a match.
    const quint64 flags = eventFlags(modifiers);
    for (const auto& e : list) {
        // Caps lock (0x10000) stays in the mask, so an entry that needs it never matches.
        if (e.enabled && e.keyCode == keyCode && (e.flags & 0x1F0000) == flags)
            return e.label.isEmpty() ? SystemShortcut::name(e.id) : e.label;
    }
    return std::nullopt;
}

void Shortcut::setSystemShortcuts(SystemShortcutsFunction source)
{
    installedSystemShortcuts() = std::move(source);
}

size_t qHash(const Shortcut& shortcut, size_t seed) noexcept
{
    // Hashes the same two fields that equality compares, so equal shortcuts get equal hashes for
    // the same seed.
    return qHashMulti(seed, shortcut.keyCode, shortcut.modifiers);
}

QDebug operator<<(QDebug debug, const Shortcut& shortcut)
{
    // Restores the caller's stream settings on return; otherwise nospace() and the hexadecimal
    // base would stay in force for later output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Shortcut(" << shortcut.keyCode << ", 0x" << Qt::hex << shortcut.modifiers << ')';
    return debug;
}
