/*
 * Supplies hot keys that refuse every registration, and words a key combination for a desktop by
 * joining modifier names to the key.
 */
#include "Platform/GlobalHotKeys.h"

namespace {
class NoGlobalHotKeys : public GlobalHotKeys {
public:
    bool isAvailable() const override { return false; }
    bool registerKey(quint32, const Shortcut&) override { return false; }
    void unregisterKey(quint32) override {}
    void setPressHandler(PressHandler) override {}
};
} // namespace

std::shared_ptr<GlobalHotKeys> GlobalHotKeys::unavailable()
{
    return std::make_shared<NoGlobalHotKeys>();
}

QString GlobalHotKeys::written(const QString& keysym, quint32 modifiers,
                               const std::array<const char*, 4>& names)
{
    // The fixed order of tests sets the order of the words, and no separator is added: command and
    // shift with "Super+" and "Shift+" before "K" give "Super+Shift+K".
    QString out;
    if (modifiers & Shortcut::command) out += QLatin1String(names[0]);
    if (modifiers & Shortcut::control) out += QLatin1String(names[1]);
    if (modifiers & Shortcut::option) out += QLatin1String(names[2]);
    if (modifiers & Shortcut::shift) out += QLatin1String(names[3]);
    return out + keysym;
}
