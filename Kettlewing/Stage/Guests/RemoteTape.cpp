/*
 * Supplies a tape that is never recording or playing and ignores commands, so callers can hold a
 * reference without testing for null.
 */
#include "Kettlewing/Stage/Guests/RemoteTape.h"

namespace {
class NoTape final : public RemoteTape {
public:
    bool recording() const override { return false; }
    bool hasPlayer() const override { return false; }
    bool playing() const override { return false; }
    bool intervening() const override { return false; }
    void start() override {}
    void remoteStop() override {}
    void openPanel() override {}
    void play() override {}
    void intervene() override {}
    void resume() override {}
};
} // namespace

RemoteTape& RemoteTape::none()
{
    // Never deleted, so the reference stays valid during exit.
    static NoTape* tape = new NoTape;
    return *tape;
}
