// The entry point of the picture engine module that LazyImageResizer loads.
#include "Platform/Linux/VipsImageResizer.h"

extern "C" __attribute__((visibility("default"))) ImageResizer* kettlewing_image_engine_create()
{
    return new VipsImageResizer();
}
