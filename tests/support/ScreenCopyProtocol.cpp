// wayland-scanner's C code for the protocol, built as C++ after its header, whose declarations
// give the interfaces the linkage the client needs.
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-protocol.c"
