// The tables wayland-scanner generates from the protocols' XML, C compiled as C++: the headers'
// extern declarations come first so the constants defined after them keep external linkage (the
// scanner's hidden visibility applies to C only).
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "virtual-keyboard-unstable-v1-protocol.c"
#include "wlr-data-control-unstable-v1-protocol.c"
}
