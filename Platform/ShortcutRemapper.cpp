#include "Platform/ShortcutRemapper.h"

namespace {
class NoShortcutRemaps : public ShortcutRemapper {
public:
    QString start(const std::vector<Shortcut>&, Decide) override
    {
        return QStringLiteral("Shortcut remaps need an X11 session; this one can't rewrite key presses.");
    }
    void stop() override {}
    bool isRunning() const override { return false; }
};
} // namespace

std::shared_ptr<ShortcutRemapper> ShortcutRemapper::unavailable()
{
    return std::make_shared<NoShortcutRemaps>();
}
