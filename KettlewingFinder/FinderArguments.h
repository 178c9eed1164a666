#pragma once

// The request a file manager's right-click entry asks for on a command line:
// "--finder <action> [--template NAME] [--folder DIR] -- PATH…". Both the app and the small
// hand-over program the entries start read it here. Plain C++: no Qt, no GLib.

#include "KettlewingKit/Finder/FinderRequest.h"

#include <optional>

namespace FinderArguments {
// `i` is at "--finder"; it is left at the last argument read (everything after "--finder" is the
// request's). No request for an unknown action. The token is left empty: it is read from the
// preferences file by whoever hands the request over, never taken from a command line.
std::optional<FinderRequest> read(int argc, char** argv, int& i);
} // namespace FinderArguments
