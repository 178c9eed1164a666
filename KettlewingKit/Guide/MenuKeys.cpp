/*
 * Converts a toolkit's key binding text into a MenuKey, writes shortcuts with the ⌃⌥⇧⌘ signs, and
 * sorts menu items into groups. fromBinding() picks the field that holds the shortcut, fromOne()
 * chooses the GTK or Qt reader by its first character, and both readers collect a modifier mask
 * and leave the rest to keyNamed(). The MenuKey then goes through keys(), which puts the text of
 * modifiers() before the character or the glyph of the key code. The lookup tables are built once
 * on first use and only read afterwards.
 */
#include "KettlewingKit/Guide/MenuKeys.h"

#include <QHash>

namespace {

// Each code that namedKeys() can give has an entry here, so a key recognised by name can also be
// written. A code added there needs one here too, or keys() returns none for it.
const QHash<int, QString>& glyphTable()
{
    static const QHash<int, QString> table{
        {36, QStringLiteral("\u21A9")},  {48, QStringLiteral("\u21E5")},  {49, QStringLiteral("Space")},
        {51, QStringLiteral("\u232B")},  {53, QStringLiteral("\u238B")},  {117, QStringLiteral("\u2326")},
        {123, QStringLiteral("\u2190")}, {124, QStringLiteral("\u2192")}, {125, QStringLiteral("\u2193")},
        {126, QStringLiteral("\u2191")}, {115, QStringLiteral("\u2196")}, {119, QStringLiteral("\u2198")},
        {116, QStringLiteral("\u21DE")}, {121, QStringLiteral("\u21DF")}, {122, QStringLiteral("F1")},
        {120, QStringLiteral("F2")},     {99, QStringLiteral("F3")},      {118, QStringLiteral("F4")},
        {96, QStringLiteral("F5")},      {97, QStringLiteral("F6")},      {98, QStringLiteral("F7")},
        {100, QStringLiteral("F8")},     {101, QStringLiteral("F9")},     {109, QStringLiteral("F10")},
        {103, QStringLiteral("F11")},    {111, QStringLiteral("F12")},
    };
    return table;
}

// Key names of both toolkits (Qt's key names, X keysym names) for keys without a character of
// their own, by the key code of their position. Compared in lower case.
const QHash<QString, int>& namedKeys()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t{
            {QStringLiteral("return"), 36},       {QStringLiteral("enter"), 36},
            {QStringLiteral("kp_enter"), 36},     {QStringLiteral("tab"), 48},
            {QStringLiteral("iso_left_tab"), 48}, {QStringLiteral("backspace"), 51},
            {QStringLiteral("esc"), 53},          {QStringLiteral("escape"), 53},
            {QStringLiteral("del"), 117},         {QStringLiteral("delete"), 117},
            {QStringLiteral("left"), 123},        {QStringLiteral("right"), 124},
            {QStringLiteral("down"), 125},        {QStringLiteral("up"), 126},
            {QStringLiteral("home"), 115},        {QStringLiteral("end"), 119},
            {QStringLiteral("pgup"), 116},        {QStringLiteral("page_up"), 116},
            {QStringLiteral("pageup"), 116},      {QStringLiteral("prior"), 116},
            {QStringLiteral("pgdown"), 121},      {QStringLiteral("page_down"), 121},
            {QStringLiteral("pagedown"), 121},    {QStringLiteral("next"), 121},
        };
        // The key codes of F1 to F12 follow no numeric order, so they are listed by position: f[0]
        // = 122 is F1 and f[4] = 96 is F5.
        const int f[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        for (int i = 0; i < 12; ++i)
            t.insert(QStringLiteral("f%1").arg(i + 1), f[i]);
        return t;
    }();
    return table;
}

// X keysym names of printable keys, as GTK writes them.
const QHash<QString, QString>& keysymCharacters()
{
    // The names must be in lower case, because keyNamed() lowers its text before looking here.
    static const QHash<QString, QString> table{
        {QStringLiteral("space"), QStringLiteral(" ")},
        {QStringLiteral("slash"), QStringLiteral("/")},
        {QStringLiteral("backslash"), QStringLiteral("\\")},
        {QStringLiteral("comma"), QStringLiteral(",")},
        {QStringLiteral("period"), QStringLiteral(".")},
        {QStringLiteral("minus"), QStringLiteral("-")},
        {QStringLiteral("plus"), QStringLiteral("+")},
        {QStringLiteral("equal"), QStringLiteral("=")},
        {QStringLiteral("semicolon"), QStringLiteral(";")},
        {QStringLiteral("colon"), QStringLiteral(":")},
        {QStringLiteral("apostrophe"), QStringLiteral("'")},
        {QStringLiteral("quotedbl"), QStringLiteral("\"")},
        {QStringLiteral("grave"), QStringLiteral("`")},
        {QStringLiteral("asciitilde"), QStringLiteral("~")},
        {QStringLiteral("bracketleft"), QStringLiteral("[")},
        {QStringLiteral("bracketright"), QStringLiteral("]")},
        {QStringLiteral("braceleft"), QStringLiteral("{")},
        {QStringLiteral("braceright"), QStringLiteral("}")},
        {QStringLiteral("parenleft"), QStringLiteral("(")},
        {QStringLiteral("parenright"), QStringLiteral(")")},
        {QStringLiteral("less"), QStringLiteral("<")},
        {QStringLiteral("greater"), QStringLiteral(">")},
        {QStringLiteral("question"), QStringLiteral("?")},
        {QStringLiteral("exclam"), QStringLiteral("!")},
        {QStringLiteral("at"), QStringLiteral("@")},
        {QStringLiteral("numbersign"), QStringLiteral("#")},
        {QStringLiteral("dollar"), QStringLiteral("$")},
        {QStringLiteral("percent"), QStringLiteral("%")},
        {QStringLiteral("asciicircum"), QStringLiteral("^")},
        {QStringLiteral("ampersand"), QStringLiteral("&")},
        {QStringLiteral("asterisk"), QStringLiteral("*")},
        {QStringLiteral("underscore"), QStringLiteral("_")},
        {QStringLiteral("bar"), QStringLiteral("|")},
    };
    return table;
}

// Applies one modifier name to the mask; false for a name that is no modifier.
bool applyModifier(const QString& name, int& mask)
{
    // Lowering lets GTK's "Control" and Qt's "Ctrl" share one list. The Super names clear a bit
    // where the others set one, so callers have to start with noCommandBit set.
    const QString n = name.toLower();
    if (n == u"ctrl" || n == u"control" || n == u"primary")
        mask |= MenuKeys::controlBit;
    else if (n == u"shift")
        mask |= MenuKeys::shiftBit;
    else if (n == u"alt" || n == u"mod1")
        mask |= MenuKeys::optionBit;
    else if (n == u"super" || n == u"meta" || n == u"mod4" || n == u"hyper")
        mask &= ~MenuKeys::noCommandBit;
    else
        return false;
    return true;
}

// Tries the name as a single character, then as a keysym name for a character, then as a named key
// with a code. Only one of character and virtualKey is filled, and an unknown name gives none.
std::optional<MenuKey> keyNamed(const QString& name, int mask)
{
    // Happens when a binding holds modifiers only, such as "<Control>".
    if (name.isEmpty()) return std::nullopt;
    MenuKey key;
    key.modifiers = mask;
    // Counts code points and not UTF-16 units, so a character stored as a surrogate pair still
    // counts as one.
    const QList<uint> points = name.toUcs4();
    if (points.size() == 1) {
        // Control characters and stray surrogates are no key anyone could press.
        if (!QChar::isPrint(char32_t(points.first())) && points.first() != u' ') return std::nullopt;
        // Kept as written, "t" or "T"; keys() makes the capital when the shortcut is shown.
        key.character = name;
        return key;
    }
    const QString lower = name.toLower();
    if (const auto c = keysymCharacters().find(lower); c != keysymCharacters().end()) {
        key.character = *c;
        return key;
    }
    if (const auto k = namedKeys().find(lower); k != namedKeys().end()) {
        key.virtualKey = *k;
        return key;
    }
    return std::nullopt;
}

// "<Control><Shift>t"
std::optional<MenuKey> fromGtk(const QString& text)
{
    // Starts without ⌘. "<Control><Shift>t" goes from 8 to 12 to 13 and leaves "t", which keys()
    // writes as "⌃⇧T".
    int mask = MenuKeys::noCommandBit;
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == u'<') {
        const qsizetype close = text.indexOf(u'>', at);
        // An unclosed "<" or an unknown modifier rejects the whole binding, so a shortcut is never
        // shown with a modifier missing.
        if (close < 0) return std::nullopt;
        if (!applyModifier(text.mid(at + 1, close - at - 1), mask)) return std::nullopt;
        at = close + 1;
    }
    return keyNamed(text.mid(at), mask);
}

// "Ctrl+Shift+T", "Ctrl++", "Alt+Home"
std::optional<MenuKey> fromQt(const QString& text)
{
    // Several keys in a row ("Ctrl+K, Ctrl+C") can't be written as one shortcut.
    if (text.contains(QLatin1String(", "))) return std::nullopt;
    int mask = MenuKeys::noCommandBit;
    qsizetype at = 0;
    while (true) {
        // In "Ctrl++" the first plus, at 4, ends "Ctrl"; the next is found at the start of the
        // rest, so the loop stops and "+" is the key. In "Ctrl+Shift+T" the search after the
        // second plus finds none, which leaves "T".
        const qsizetype plus = text.indexOf(u'+', at);
        // The last part is the key, also when it is "+" itself.
        if (plus < 0 || plus == at || plus == text.size() - 1) break;
        // Stopping here passes the rest, plus sign included, to keyNamed(), which knows no such
        // name. "Ctrl+Foo+T" therefore gives none.
        if (!applyModifier(text.mid(at, plus - at), mask)) break;
        at = plus + 1;
    }
    return keyNamed(text.mid(at), mask);
}

std::optional<MenuKey> fromOne(const QString& field)
{
    const QString text = field.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A key without modifiers, such as "F3", takes the Qt path whichever toolkit wrote it; with no
    // plus sign it reaches keyNamed() unchanged.
    if (text.startsWith(u'<')) return fromGtk(text);
    return fromQt(text);
}

} // namespace

namespace MenuKeys {

QString modifiers(int mask)
{
    // A mask of 0 gives "⌘" alone and 8 gives an empty string. With 13, which is 8 + 4 + 1, the
    // result is "⌃⇧".
    QString out;
    if (mask & controlBit) out += QChar(0x2303);
    if (mask & optionBit) out += QChar(0x2325);
    if (mask & shiftBit) out += QChar(0x21E7);
    if (!(mask & noCommandBit)) out += QChar(0x2318);
    return out;
}

std::optional<QString> glyph(int virtualKey)
{
    const auto it = glyphTable().find(virtualKey);
    if (it == glyphTable().end()) return std::nullopt;
    return *it;
}

std::optional<QString> keys(const std::optional<QString>& character, std::optional<int> virtualKey, int mask)
{
    QString key;
    // An empty string or a single null character counts as no character, so the key code gets its
    // turn.
    if (character && !character->isEmpty() && *character != QString(QChar(0))) {
        // A space would be invisible in the written shortcut, so it is spelled out.
        key = *character == QLatin1String(" ") ? QStringLiteral("Space") : character->toUpper();
    } else {
        if (!virtualKey) return std::nullopt;
        const auto g = glyph(*virtualKey);
        // Without a name for the key nothing is written, not even the modifiers.
        if (!g) return std::nullopt;
        key = *g;
    }
    return modifiers(mask) + key;
}

QList<MenuGroup> group(const QList<MenuShortcut>& items, const QStringList& order)
{
    QList<MenuGroup> out;
    // The outer loop sets the order of the groups and the inner one keeps the items in the order
    // they came. A title listed twice in `order` gives two groups with the same items.
    for (const QString& title : order) {
        if (title.isEmpty() || title == QLatin1String("Apple")) continue;
        QList<MenuShortcut> of;
        for (const MenuShortcut& item : items)
            if (item.menu == title) of << item;
        // Keeps the rule that a MenuGroup is never empty.
        if (!of.isEmpty()) out.append({title, of});
    }
    return out;
}

std::optional<MenuKey> fromBinding(const QString& binding)
{
    // Longer text is turned away before any splitting or parsing.
    if (binding.size() > 256) return std::nullopt;
    // Empty fields are kept, since the count and position matter: "f;;<Control>s" has three fields
    // and the third is read, while "f;;" has an empty third and gives none. "Alt+F;Ctrl+S" has
    // two, so the last is taken.
    const QStringList fields = binding.split(u';');
    // GTK: the accelerator is the third field; a mnemonic alone is no shortcut.
    if (fields.size() == 3) return fromOne(fields.at(2));
    // Qt hands the mnemonic first when the item has both, so the shortcut is the last field.
    for (qsizetype i = fields.size() - 1; i >= 0; --i)
        if (!fields.at(i).trimmed().isEmpty()) return fromOne(fields.at(i));
    // Reached when each field is blank, as with an empty binding.
    return std::nullopt;
}

} // namespace MenuKeys
