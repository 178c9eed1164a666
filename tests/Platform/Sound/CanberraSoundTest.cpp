#include "Platform/Linux/CanberraSound.h"

#include <QFile>
#include <canberra.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(CanberraSound, theEndOfBreakSoundIsInTheInstalledTheme)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga")))
        << "sound-theme-freedesktop is not installed";
}

// The tests run without a sound server or device: every request must come back without
// blocking or failing the caller, and each later one still reach libcanberra, which answers it
// on its own (an empty name is refused before any sound is looked for).
TEST(CanberraSound, playingWithoutADeviceIsQuietAndHarmless)
{
    CanberraSound sound;
    std::vector<int> results;
    for (const char* name : {"complete", "no-such-sound-in-any-theme", "", "complete"}) {
        sound.play(QString::fromUtf8(name));
        results.push_back(sound.lastResult());
    }
    EXPECT_NE(results[1], CA_SUCCESS);
    EXPECT_EQ(results[2], CA_ERROR_INVALID);
    EXPECT_EQ(results[3], results[0]);
}

} // namespace
