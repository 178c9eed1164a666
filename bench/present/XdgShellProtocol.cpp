// wayland-scanner's C code for the protocol, built as C++ after its header, whose declarations
// give the interfaces the linkage the client needs (the scanner's hidden visibility on its tables
// applies to C only, and GCC says so).
#include "xdg-shell-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "xdg-shell-protocol.c"
#pragma GCC diagnostic pop
