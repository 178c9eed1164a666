/*
 * Turns the application's shortcuts into key grabs and passes presses back to one handler. Calls
 * that need the server go through grabber(), which opens the display the first time and keeps the
 * result. Key codes and modifier masks are handed on as stored, except in
 * modifiersHeldElsewhere(), which translates to X modifier bits and back.
 */
#include "Platform/Linux/X11GlobalHotKeys.h"

#include "Platform/Linux/X11HotKeyGrabber.h"
#include "Platform/Linux/X11KeyCodes.h"

X11GlobalHotKeys::X11GlobalHotKeys(QByteArray display) : m_display(std::move(display)) {}

X11GlobalHotKeys::~X11GlobalHotKeys() = default;

X11HotKeyGrabber* X11GlobalHotKeys::grabber() const
{
    if (!m_opened) {
        // Set before the attempt, so a display that fails to open is not tried again and the null
        // result stands for this object's lifetime.
        m_opened = true;
        m_grabber = X11HotKeyGrabber::open(m_display.isEmpty() ? nullptr : m_display.constData());
        if (m_grabber) {
            // `m_handler` is read at each press, so setPressHandler() works before or after the
            // display is opened.
            m_grabber->onPressed = [this](std::uint32_t id) {
                if (m_handler) m_handler(id);
            };
        }
    }
    return m_grabber.get();
}

bool X11GlobalHotKeys::isAvailable() const
{
    return grabber() != nullptr;
}

bool X11GlobalHotKeys::registerKey(quint32 id, const Shortcut& shortcut)
{
    X11HotKeyGrabber* g = grabber();
    return g && g->grab(id, shortcut.keyCode, shortcut.modifiers) == X11HotKeyGrabber::Result::Grabbed;
}

std::vector<bool> X11GlobalHotKeys::registerKeys(const std::vector<std::pair<quint32, Shortcut>>& keys)
{
    X11HotKeyGrabber* g = grabber();
    // One false for each key keeps the answers in step with `keys`.
    if (!g) return std::vector<bool>(keys.size(), false);
    std::vector<X11HotKeyGrabber::Key> asked;
    for (const auto& [id, shortcut] : keys)
        asked.push_back({id, shortcut.keyCode, shortcut.modifiers});
    std::vector<bool> taken;
    for (const X11HotKeyGrabber::Result result : g->grabAll(asked))
        taken.push_back(result == X11HotKeyGrabber::Result::Grabbed);
    return taken;
}

quint32 X11GlobalHotKeys::modifiersHeldElsewhere(quint32 modifiers)
{
    X11HotKeyGrabber* g = grabber();
    if (!g) return 0;
    quint32 held = 0;
    const std::uint16_t x = g->modifiersHeldAlone(X11Keys::xModifiersFromMask(modifiers));
    // Maps the X bits back one modifier at a time: asked for command and shift, with only
    // command's bit in `x`, this returns command.
    for (const quint32 one : {Shortcut::command, Shortcut::shift, Shortcut::option, Shortcut::control})
        if ((modifiers & one) && (x & X11Keys::xModifiersFromMask(one))) held |= one;
    return held;
}

void X11GlobalHotKeys::unregisterKey(quint32 id)
{
    // Uses `m_grabber` directly, so releasing a key never opens the display.
    if (m_grabber) m_grabber->ungrab(id);
}

void X11GlobalHotKeys::setPressHandler(PressHandler handler)
{
    m_handler = std::move(handler);
}
