/*
 * Translates key positions and modifier bits between the stored numbering and that of an evdev X
 * server. One table pairs the stored key codes with kernel input codes and is searched in either
 * direction; the X keycode functions add or take off the offset of 8 around those lookups. The
 * modifier functions test bit by bit and share no state with the table.
 */
#include "Platform/Linux/X11KeyCodes.h"

#include <linux/input-event-codes.h>

namespace X11Keys {
namespace {

// No code appears twice in either column, which is what makes both directions agree. The searches
// return the first match, so a second row with the same code would be hidden in one direction.
constexpr KeyPair keys[] = {
    // Letters
    {0, KEY_A}, {11, KEY_B}, {8, KEY_C}, {2, KEY_D}, {14, KEY_E}, {3, KEY_F}, {5, KEY_G},
    {4, KEY_H}, {34, KEY_I}, {38, KEY_J}, {40, KEY_K}, {37, KEY_L}, {46, KEY_M}, {45, KEY_N},
    {31, KEY_O}, {35, KEY_P}, {12, KEY_Q}, {15, KEY_R}, {1, KEY_S}, {17, KEY_T}, {32, KEY_U},
    {9, KEY_V}, {13, KEY_W}, {7, KEY_X}, {16, KEY_Y}, {6, KEY_Z},
    // Digits of the main row
    {29, KEY_0}, {18, KEY_1}, {19, KEY_2}, {20, KEY_3}, {21, KEY_4}, {23, KEY_5}, {22, KEY_6},
    {26, KEY_7}, {28, KEY_8}, {25, KEY_9},
    // Punctuation
    {27, KEY_MINUS}, {24, KEY_EQUAL}, {33, KEY_LEFTBRACE}, {30, KEY_RIGHTBRACE},
    {42, KEY_BACKSLASH}, {41, KEY_SEMICOLON}, {39, KEY_APOSTROPHE}, {43, KEY_COMMA},
    {47, KEY_DOT}, {44, KEY_SLASH}, {50, KEY_GRAVE}, {10, KEY_102ND},
    // Editing and movement
    {36, KEY_ENTER}, {48, KEY_TAB}, {49, KEY_SPACE}, {51, KEY_BACKSPACE}, {53, KEY_ESC},
    {117, KEY_DELETE}, {114, KEY_INSERT}, {115, KEY_HOME}, {119, KEY_END}, {116, KEY_PAGEUP},
    {121, KEY_PAGEDOWN}, {123, KEY_LEFT}, {124, KEY_RIGHT}, {125, KEY_DOWN}, {126, KEY_UP},
    // Function keys
    {122, KEY_F1}, {120, KEY_F2}, {99, KEY_F3}, {118, KEY_F4}, {96, KEY_F5}, {97, KEY_F6},
    {98, KEY_F7}, {100, KEY_F8}, {101, KEY_F9}, {109, KEY_F10}, {103, KEY_F11}, {111, KEY_F12},
    {105, KEY_F13}, {107, KEY_F14}, {113, KEY_F15}, {106, KEY_F16}, {64, KEY_F17},
    {79, KEY_F18}, {80, KEY_F19}, {90, KEY_F20},
    // Keypad; the Mac's Clear sits where Num Lock is and sends it on PC keyboards
    {82, KEY_KP0}, {83, KEY_KP1}, {84, KEY_KP2}, {85, KEY_KP3}, {86, KEY_KP4}, {87, KEY_KP5},
    {88, KEY_KP6}, {89, KEY_KP7}, {91, KEY_KP8}, {92, KEY_KP9}, {65, KEY_KPDOT},
    {67, KEY_KPASTERISK}, {69, KEY_KPPLUS}, {75, KEY_KPSLASH}, {78, KEY_KPMINUS},
    {81, KEY_KPEQUAL}, {76, KEY_KPENTER}, {71, KEY_NUMLOCK},
    // Modifier keys themselves
    {55, KEY_LEFTMETA}, {54, KEY_RIGHTMETA}, {56, KEY_LEFTSHIFT}, {60, KEY_RIGHTSHIFT},
    {58, KEY_LEFTALT}, {61, KEY_RIGHTALT}, {59, KEY_LEFTCTRL}, {62, KEY_RIGHTCTRL},
    {57, KEY_CAPSLOCK},
    // Sound keys
    {72, KEY_VOLUMEUP}, {73, KEY_VOLUMEDOWN}, {74, KEY_MUTE},
};

} // namespace

std::span<const KeyPair> table()
{
    return keys;
}

std::optional<std::uint32_t> evdevFromKeyCode(std::uint32_t keyCode)
{
    // Key code 0 is a real key, A, so callers of either lookup must test the optional itself and
    // not whether the number is zero.
    for (const KeyPair& k : keys)
        if (k.keyCode == keyCode)
            return k.evdev;
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeFromEvdev(std::uint32_t evdev)
{
    for (const KeyPair& k : keys)
        if (k.evdev == evdev)
            return k.keyCode;
    return std::nullopt;
}

std::optional<std::uint8_t> xKeycodeFromKeyCode(std::uint32_t keyCode)
{
    const auto evdev = evdevFromKeyCode(keyCode);
    // The highest input code that passes is 247, which becomes 255. Key code 0 maps to KEY_A,
    // which is 30, and so to X keycode 38.
    if (!evdev || *evdev + 8 > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(*evdev + 8);
}

std::optional<std::uint32_t> keyCodeFromXKeycode(std::uint32_t xKeycode)
{
    // X keycodes start at 8; without this test the unsigned subtraction would wrap to a huge
    // number.
    if (xKeycode < 8)
        return std::nullopt;
    return keyCodeFromEvdev(xKeycode - 8);
}

std::uint16_t xModifiersFromMask(std::uint32_t mask)
{
    // Command with Shift, 0x300, becomes 0x41: xMod4 is 0x40 and xShift is 0x01.
    std::uint16_t x = 0;
    if (mask & command)
        x |= xMod4;
    if (mask & shift)
        x |= xShift;
    if (mask & option)
        x |= xMod1;
    if (mask & control)
        x |= xControl;
    return x;
}

std::uint32_t maskFromXModifiers(std::uint16_t state)
{
    // Control pressed while Num Lock is on arrives as 0x14; the 0x10 of xMod2 matches no test, so
    // the result is 0x1000.
    std::uint32_t mask = 0;
    if (state & xMod4)
        mask |= command;
    if (state & xShift)
        mask |= shift;
    if (state & xMod1)
        mask |= option;
    if (state & xControl)
        mask |= control;
    return mask;
}

} // namespace X11Keys
