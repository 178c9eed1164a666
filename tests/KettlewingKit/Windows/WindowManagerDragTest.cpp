/*
 * The tests feed configuration text of three window managers to one parser each and check which
 * modifier keys let a left-button drag move a window. Keys come back under the names shift,
 * option, control and command, whatever the source calls them. The resulting lists are the input
 * of the advice function, tested last with lists written out by hand, which turns them and the
 * user's chosen key into a sentence or an empty string.
 */
#include "KettlewingKit/Windows/WindowManagerDrag.h"

#include <gtest/gtest.h>

namespace {

// Wraps mouse contexts in the smallest document that counts as an openbox configuration, so each
// case spells out just its bindings.
QByteArray rc(const QByteArray& contexts)
{
    return R"(<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc"><mouse>)" + contexts +
           "</mouse></openbox_config>";
}

TEST(WindowManagerDrag, openboxMovesWithTheKeysOfItsLeftDragMoveBindingsOnTheFrame)
{
    // An absent list means the input was no readable openbox configuration; an empty list means it
    // was one, but no single key moves a window. The two results must stay distinct.
    struct Case {
        const char* name;
        QByteArray xml;
        std::optional<QStringList> keys;
    };
    const Case cases[] = {
        {"openbox's own defaults: Alt anywhere, the title bar without a key",
         rc(R"(<context name="Frame"><mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
               <mousebind button="A-Right" action="Drag"><action name="Resize"/></mousebind></context>
               <context name="Titlebar"><mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
               </context>)"),
         QStringList{"option"}},
        {"Shift and Super on the title bar",
         rc(R"(<context name="Titlebar"><mousebind button="W-Left" action="Drag"><action name="Move"/></mousebind>
               <mousebind button="S-Left" action="Drag"><action name="Move"/></mousebind></context>)"),
         QStringList{"shift", "command"}},
        {"a press, two keys, another context, another action",
         rc(R"(<context name="Frame"><mousebind button="C-Left" action="Press"><action name="Move"/></mousebind>
               <mousebind button="C-A-Left" action="Drag"><action name="Move"/></mousebind></context>
               <context name="Desktop"><mousebind button="S-Left" action="Drag"><action name="Move"/></mousebind>
               </context><context name="Frame"><mousebind button="S-Left" action="Drag">
               <action name="Raise"/></mousebind></context>)"),
         QStringList{}},
        {"no openbox configuration", "<config/>", std::nullopt},
        {"not XML at all", "<openbox_config><mouse>", std::nullopt},
    };
    // In the third case each binding fails for its own reason: a press instead of a drag, two
    // modifiers at once, the Desktop context, and an action other than Move. The result is
    // therefore an empty list, not an absent one.
    for (const Case& c : cases)
        EXPECT_EQ(WindowManagerDrag::openboxMoveKeys(c.xml), c.keys) << c.name;
}

// fluxbox's own keys file moves a window on a title-bar drag without a key and with Alt held
// anywhere; Control on the title bar tabs, Shift does nothing.
TEST(WindowManagerDrag, fluxboxMovesWithTheKeysOfItsStartMovingBindingsOfTheLeftButton)
{
    // Only the line with Mod1 and Mouse1 yields a key here, and its StartMoving sits inside a
    // MacroCmd, so the parser has to look into macros. The Move1 lines do move windows but hold no
    // modifier, so they add nothing to the list.
    const QByteArray defaults =
        "# click on the desktop to get menus\n"
        "OnDesktop Mouse1 :HideMenus\n"
        "OnWindow Mod1 Mouse1 :MacroCmd {Raise} {Focus} {StartMoving}\n"
        "OnWindowBorder Move1 :StartMoving\n"
        "OnWindow Mod1 Mouse3 :MacroCmd {Raise} {Focus} {StartResizing NearestCorner}\n"
        "OnTitlebar Control Mouse1 :StartTabbing\n"
        "OnTitlebar Double Mouse1 :Shade\n"
        "OnTitlebar Mouse1 :MacroCmd {Raise} {Focus} {ActivateTab}\n"
        "OnTitlebar Move1  :StartMoving\n"
        "Mod1 Tab :NextWindow {groups} (workspace=[current])\n";
    struct Case {
        const char* name;
        QByteArray keys;
        QStringList moving;
    };
    // The expected order is fixed as shift, option, control, command and doesn't follow the file:
    // Mod1 comes first in the text, yet shift leads the result. Rebinding works by replacement, so
    // a later Lower on the same key and button removes option. Mod2 doesn't count as a held key,
    // which leaves Control alone on its line.
    const Case cases[] = {
        {"its defaults", defaults, {"option"}},
        {"Shift and Super added, in any order and letter case",
         defaults + "shift ontitlebar Move1 :StartMoving\nOnTitlebar Mod4 Mouse1 :startmoving\n",
         {"shift", "option", "command"}},
        {"a later line rebinds Alt", defaults + "OnWindow Mod1 Mouse1 :Lower\n", {}},
        {"two keys, another button, a comment, a key chain",
         "OnWindow Mod1 Shift Mouse1 :StartMoving\nOnWindow Control Mouse2 :StartMoving\n"
         "! OnWindow Mod4 Mouse1 :StartMoving\nMod4 x Mouse1 :StartMoving\n",
         {}},
        {"Num Lock aside", "OnWindow Mod2 Control Mouse1 :StartMoving\n", {"control"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowManagerDrag::fluxboxMoveKeys(c.keys), c.moving) << c.name;
}

// KWin moves a window whose title bar is dragged whatever the key, tiles it while Shift is held,
// and gives its window-action key (Alt or Meta) what CommandAll1 says.
TEST(WindowManagerDrag, kwinTilesOnShiftAndMovesWithTheOtherKeysUnlessItsWindowActionSaysOtherwise)
{
    struct Case {
        const char* name;
        // Files run from the system's to the user's, and a later one overrides single entries, not
        // whole groups. In the fourth case Meta survives from the first file while Nothing
        // replaces Move, so command drops out.
        QList<QByteArray> files;
        QStringList moving;
    };
    const Case cases[] = {
        {"no configuration", {}, {"option", "control", "command"}},
        {"its window actions on Meta, moving",
         {"[MouseBindings]\nCommandAllKey=Meta\nCommandAll1=Move\n"},
         {"option", "control", "command"}},
        {"Alt resizes",
         {"[Windows]\nCommandAll1=Move\n[MouseBindings]\nCommandAllKey=Alt\nCommandAll1=Resize\n"},
         {"control", "command"}},
        {"the user's file over the system's",
         {"[MouseBindings]\nCommandAllKey[$i]=Meta\nCommandAll1=Move\n",
          "[MouseBindings]\nCommandAll1=Nothing\n"},
         {"option", "control"}},
        {"the key unnamed and its action not a move",
         {"[MouseBindings]\nCommandAll1=Toggle raise and lower\n"},
         {"control"}},
    };
    // When CommandAll1 is not a move and no file names the key, both option and command are left
    // out, because either could be the window-action key. The entry under [Windows] in the third
    // case must not be mistaken for the one under [MouseBindings].
    for (const Case& c : cases) {
        const auto drag = WindowManagerDrag::kwinDragKeys(c.files);
        EXPECT_EQ(drag.moving, c.moving) << c.name;
        EXPECT_EQ(drag.tiling, QStringList{"shift"}) << c.name;
    }
}

TEST(WindowManagerDrag, theAdviceNamesAKeyThatWorksOnlyWhenTheChosenOneDoesNot)
{
    // The arguments are the manager's name, the keys that move, the chosen key and, optionally,
    // the keys that tile. The stored name option is shown to the user as Alt.
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"option"}, "shift"),
              "Openbox doesn't move a window dragged with Shift held: hold Alt instead.");
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"option"}, "option"), QString());
    // A stored key that is none of the four counts as Shift.
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"shift"}, "hyper"), QString());
    // A tiling key gets its own wording, since the window does move but ends up in the manager's
    // tiles.
    EXPECT_EQ(
        WindowManagerDrag::advice("KWin", {"option", "control"}, "shift", {"shift"}),
        "KWin lays out a window dragged with Shift held in tiles of its own, against the zones: hold Alt "
        "instead.");
    EXPECT_EQ(WindowManagerDrag::advice("KWin", {"option", "control"}, "control", {"shift"}), QString());
    // With no working key there is none to suggest, so the text points to the number keys.
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {}, "control"),
              "Openbox moves no window dragged with a key held, so dragging can't snap here; the number "
              "keys still do.");
}

} // namespace
