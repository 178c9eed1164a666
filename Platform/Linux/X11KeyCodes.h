#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The stored key codes are the Mac's virtual key numbering (position on an ANSI
// keyboard, not the character printed on it). X11 keycodes on an evdev server are
// the kernel's input codes plus 8, which also name positions, so one table of
// positions serves both directions.
namespace X11Keys {

struct KeyPair {
    std::uint32_t keyCode; // the stored virtual key code
    std::uint32_t evdev;   // the kernel input code of the same key position
};

// Every key position both numberings share, one row per key.
std::span<const KeyPair> table();

// nullopt when the key has no counterpart on the other side.
std::optional<std::uint32_t> evdevFromKeyCode(std::uint32_t keyCode);
std::optional<std::uint32_t> keyCodeFromEvdev(std::uint32_t evdev);
// X keycodes are evdev + 8 and fit in 8 bits; codes beyond that cannot be grabbed.
std::optional<std::uint8_t> xKeycodeFromKeyCode(std::uint32_t keyCode);
std::optional<std::uint32_t> keyCodeFromXKeycode(std::uint32_t xKeycode);

// The kernel input codes of the left modifier keys.
inline constexpr std::uint32_t evdevLeftControl = 29;
inline constexpr std::uint32_t evdevLeftShift = 42;
inline constexpr std::uint32_t evdevLeftAlt = 56;
inline constexpr std::uint32_t evdevLeftMeta = 125;

// Stored modifier mask bits.
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;

// X core modifier bits.
inline constexpr std::uint16_t xShift = 1 << 0;
inline constexpr std::uint16_t xLock = 1 << 1;
inline constexpr std::uint16_t xControl = 1 << 2;
inline constexpr std::uint16_t xMod1 = 1 << 3; // Alt
inline constexpr std::uint16_t xMod2 = 1 << 4; // usually Num Lock
inline constexpr std::uint16_t xMod4 = 1 << 6; // Super

// Command = Super (Mod4), Option = Alt (Mod1), Control = Control, Shift = Shift.
// Bits without a meaning in the stored mask are dropped.
std::uint16_t xModifiersFromMask(std::uint32_t mask);
// The reverse; Lock, Num Lock and the other Mod bits are dropped.
std::uint32_t maskFromXModifiers(std::uint16_t state);

} // namespace X11Keys
