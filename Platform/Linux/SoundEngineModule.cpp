// The entry point of the sound engine module that LazySound loads.
#include "Platform/Linux/CanberraSound.h"

extern "C" __attribute__((visibility("default"))) Sound* kettlewing_sound_create()
{
    return new CanberraSound();
}
