/*
 * Supplies a layout that reports itself unavailable and answers both lookups empty, with no fixed
 * key table behind keyCode().
 */
#include "Platform/KeyLayout.h"

namespace {
class NoKeyLayout : public KeyLayout {
public:
    bool isAvailable() const override { return false; }
    QString character(quint32) const override { return {}; }
    std::optional<quint32> keyCode(quint32) const override { return std::nullopt; }
};
} // namespace

std::shared_ptr<KeyLayout> KeyLayout::unavailable()
{
    return std::make_shared<NoKeyLayout>();
}
