// wayland-scanner's C code for the protocol, built as C++ after its header, whose declarations
// give the interfaces the linkage the client needs.
#include "xdg-shell-client-protocol.h"
#include "xdg-shell-protocol.c"
