/*
 * Checks how shortcuts become glyph text and how they are grouped by menu. One path starts from a
 * menu item's character, key code and modifier mask; the other starts from a Qt or GTK binding
 * string, which fromBinding reads into a key that keys() then writes. Both give no value when the
 * key can't be named, so callers get no half-written shortcut.
 */
#include "KettlewingKit/Guide/MenuKeys.h"

#include <gtest/gtest.h>

namespace {

// One character long, unlike an empty string; the cases below use both, and both fall back to the
// key code.
const QString nul = QString(QChar(0));

struct KeysCase {
    std::optional<QString> character;
    std::optional<int> virtualKey;
    int mask;
    std::optional<QString> want;
};

TEST(MenuKeys, WritesShortcuts)
{
    // In the mask 1 adds ⇧, 2 adds ⌥, 4 adds ⌃ and 8 takes ⌘ away. So 10 is 8 + 2 and gives ⌥
    // without ⌘, while 16 changes nothing. A usable character wins over a key code, as "x" with 53
    // shows.
    const KeysCase cases[] = {
        {u"s"_qs, {}, 0, u"⌘S"_qs},
        {u"n"_qs, {}, 1, u"⇧⌘N"_qs},
        {u" "_qs, {}, 10, u"⌥Space"_qs},
        {u" "_qs, {}, 2, u"⌥⌘Space"_qs},
        {{}, 96, 12, u"⌃F5"_qs},
        {nul, 36, 0, u"⌘↩"_qs},
        {u""_qs, 51, 0, u"⌘⌫"_qs},
        {u"x"_qs, 53, 0, u"⌘X"_qs},
        {{}, {}, 0, {}},
        {{}, 0, 0, {}},
        {u"q"_qs, {}, 8, u"Q"_qs},
        {u"q"_qs, {}, 16, u"⌘Q"_qs},
        {u"/"_qs, {}, 6, u"⌃⌥⌘/"_qs},
        {u"ß"_qs, {}, 8, u"SS"_qs},
        {{}, 111, 15, u"⌃⌥⇧F12"_qs},
        {{}, 105, 0, {}}, // F13 has no glyph
    };
    for (const KeysCase& c : cases)
        EXPECT_EQ(MenuKeys::keys(c.character, c.virtualKey, c.mask), c.want)
            << c.character.value_or(u"<none>"_qs).toStdString() << " " << c.virtualKey.value_or(-1) << " "
            << c.mask;
}

TEST(MenuKeys, ModifierGlyphsStandInFixedOrder)
{
    EXPECT_EQ(MenuKeys::modifiers(0), u"⌘"_qs);
    EXPECT_EQ(MenuKeys::modifiers(1), u"⇧⌘"_qs);
    EXPECT_EQ(MenuKeys::modifiers(6), u"⌃⌥⌘"_qs);
    EXPECT_EQ(MenuKeys::modifiers(8), QString());
    EXPECT_EQ(MenuKeys::modifiers(12), u"⌃"_qs);
    EXPECT_EQ(MenuKeys::modifiers(7 | 8), u"⌃⌥⇧"_qs);
}

TEST(MenuKeys, GlyphTableHasTwentySixKeys)
{
    int found = 0;
    for (int code = 0; code < 256; ++code)
        found += MenuKeys::glyph(code).has_value();
    // Pins the size of the table, so adding or removing a key means changing this number too.
    EXPECT_EQ(found, 26);
    EXPECT_EQ(MenuKeys::glyph(115), u"↖"_qs);
    EXPECT_EQ(MenuKeys::glyph(49), u"Space"_qs);
}

TEST(MenuKeys, GroupsByMenuBarOrder)
{
    const QList<MenuShortcut> items{
        {u"Help"_qs, u"Search"_qs, u"⌘?"_qs}, {u"File"_qs, u"Save"_qs, u"⌘S"_qs},
        {u"Edit"_qs, u"Copy"_qs, u"⌘C"_qs},   {u"File"_qs, u"Open…"_qs, u"⌘O"_qs},
        {u"file"_qs, u"Close"_qs, u"⌘W"_qs},
    };
    // Help and the lower-case "file" aren't in the bar, so their items are dropped. Menus without
    // items give no group, and items keep their order within a menu.
    const auto groups = MenuKeys::group(items, {u"Apple"_qs, u"File"_qs, u""_qs, u"Edit"_qs, u"View"_qs});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].first, u"File"_qs);
    EXPECT_EQ(groups[0].second, (QList<MenuShortcut>{items[1], items[3]}));
    EXPECT_EQ(groups[1].first, u"Edit"_qs);
    EXPECT_TRUE(MenuKeys::group({}, {u"File"_qs}).isEmpty());
    EXPECT_EQ(items[1].id(), u"File|Save|⌘S"_qs);
}

struct BindingCase {
    const char* binding;
    std::optional<QString> want;
};

TEST(MenuKeys, ReadsQtAndGtkBindings)
{
    // A chord of two strokes or an unknown modifier refuses the whole binding. In "Ctrl++" the
    // last plus is the key itself. In the GTK form only the third field counts, so an empty one
    // gives nothing even when the mnemonic is set.
    const BindingCase cases[] = {
        // Qt
        {"Ctrl+S", u"⌃S"_qs},
        {"Ctrl+Shift+T", u"⌃⇧T"_qs},
        {"Ctrl+Alt+P", u"⌃⌥P"_qs},
        {"F3", u"F3"_qs},
        {"Alt+Home", u"⌥↖"_qs},
        {"Meta+Space", u"⌘Space"_qs},
        {"Ctrl++", u"⌃+"_qs},
        {"Ctrl+PgDown", u"⌃⇟"_qs},
        {"Shift+Del", u"⇧⌦"_qs},
        {"Alt+F;Ctrl+O", u"⌃O"_qs},
        {"Ctrl+K, Ctrl+C", {}},
        {"Hyperdrive+S", {}},
        // GTK: mnemonic;sequence;accelerator
        {"s;<Alt>f:s;<Control>s", u"⌃S"_qs},
        {"n;<Alt>f:n;<Primary><Shift>n", u"⌃⇧N"_qs},
        {";;<Super>slash", u"⌘/"_qs},
        {"q;<Alt>f:q;", {}},
        {";;<Alt>Page_Up", u"⌥⇞"_qs},
        {";;<Control>BackSpace", u"⌃⌫"_qs},
        {";;<Control", {}},
        {";;<Control>XF86Launch1", {}},
        {"", {}},
    };
    for (const BindingCase& c : cases) {
        const auto key = MenuKeys::fromBinding(QString::fromUtf8(c.binding));
        const std::optional<QString> got = key ? MenuKeys::keys(*key) : std::nullopt;
        EXPECT_EQ(got, c.want) << c.binding;
    }
}

} // namespace
