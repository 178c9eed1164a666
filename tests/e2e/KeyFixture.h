#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

// A small window of another client that holds the keyboard focus and reads the key presses it
// is sent, as any application would: the keysym comes from the server's keymap at the moment of
// the press, so a remapped key reads as its destination. Also presses keys through XTest.
class KeyFixture {
public:
    explicit KeyFixture(const std::string& display);
    ~KeyFixture();
    KeyFixture(const KeyFixture&) = delete;
    KeyFixture& operator=(const KeyFixture&) = delete;

    // Maps the window and gives it the focus; false when the server did not let it within
    // the deadline.
    bool show(int timeoutMs = 5000);
    bool hasFocus() const;

    struct Press {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0;
        // When the event was read, before the keymap lookup.
        std::chrono::steady_clock::time_point seen;
        // The modifier and button mask of the press.
        std::uint16_t state = 0;
    };
    // The next key press that reaches the window within the deadline; releases are skipped.
    std::optional<Press> nextPress(int timeoutMs);
    // Drops every event waiting.
    void drain();

    void press(std::uint8_t keycode);
    void release(std::uint8_t keycode);
    // Waits until the server has handled everything sent so far.
    void sync();

    std::uint32_t keysymOf(std::uint8_t keycode);
    // The keys the server has down.
    std::vector<std::uint8_t> keysDown();

private:
    xcb_connection_t* m_c = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0;
};
