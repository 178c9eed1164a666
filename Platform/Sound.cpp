#include "Platform/Sound.h"

namespace {
class Silence : public Sound {
public:
    void play(const QString&) override {}
};
} // namespace

std::shared_ptr<Sound> Sound::unavailable()
{
    return std::make_shared<Silence>();
}
