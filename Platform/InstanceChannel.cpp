/*
 * Supplies a channel with no other instance behind it: claim() answers primary at once, take()
 * yields nothing and leaves failure() empty, and startReceiving() drops both callbacks uncalled.
 */
#include "Platform/InstanceChannel.h"

namespace {
class AlonePrimary final : public InstanceChannel {
public:
    Role claim(const QByteArray&) override { return Role::primary; }
    QByteArray failure() const override { return {}; }
    std::optional<QByteArray> take(const QByteArray&) override { return std::nullopt; }
    void discard(const QByteArray&) override {}
    void startReceiving(std::function<void(const QByteArray&)>,
                        std::function<void(const QByteArray&)>) override
    {
    }
};
} // namespace

std::shared_ptr<InstanceChannel> InstanceChannel::unavailable()
{
    return std::make_shared<AlonePrimary>();
}
