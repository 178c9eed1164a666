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
