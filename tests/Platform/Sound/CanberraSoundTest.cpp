#include "Platform/Linux/CanberraSound.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(CanberraSound, theEndOfBreakSoundIsInTheInstalledTheme)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga")))
        << "sound-theme-freedesktop is not installed";
}

// The tests run without a sound server or device: every request must come back without
// blocking or failing the caller, and later requests still be taken.
TEST(CanberraSound, playingWithoutADeviceIsQuietAndHarmless)
{
    CanberraSound sound;
    for (const char* name : {"complete", "no-such-sound-in-any-theme", "", "complete"})
        sound.play(QString::fromUtf8(name));
    SUCCEED() << "last result " << sound.lastResult();
}

TEST(Sound, theUnavailableServicePlaysNothing)
{
    Sound::unavailable()->play(QStringLiteral("complete"));
}

} // namespace
