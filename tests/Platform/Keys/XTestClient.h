#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

// A second X client for tests: presses keys through XTest and holds grabs of its own.
class XTestClient {
public:
    explicit XTestClient(const std::string& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool isValid() const;
    std::vector<std::uint32_t> roots() const;

    // Presses the keys in order, then releases them in reverse order.
    void tap(const std::vector<std::uint8_t>& keycodes);
    void press(std::uint8_t keycode);
    void release(std::uint8_t keycode);
    // True when the grab was made; false on any error (BadAccess when someone holds it).
    bool grab(std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers);
    void ungrab(std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers);
    // Makes a held key repeat after `delayMs`, every `intervalMs`, for the whole server.
    bool setRepeat(std::uint16_t delayMs, std::uint16_t intervalMs);
    // Locks the keyboard group (layout) `group` of a multi-layout keymap.
    bool lockGroup(std::uint8_t group);
    // Waits until the server has handled everything sent so far.
    void sync();

    // X keycodes of the default evdev keymap
    static constexpr std::uint8_t controlL = 37, altL = 64, superL = 133, shiftL = 50, numLock = 77,
                                  capsLock = 66;

private:
    xcb_connection_t* m_c = nullptr;
};
