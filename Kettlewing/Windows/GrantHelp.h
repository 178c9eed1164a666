#pragma once

#include "KettlewingKit/Core/Permission.h"

#include <QString>

// Asking for a permission, with the answer handled: either the desktop opened a place to grant
// it, or the user is told in words what to do instead.
namespace GrantHelp {
// Asks the platform for `permission`. Empty when a place was opened; else the words to show.
QString request(Permission permission);
// The words to show for `permission` when nothing could be opened; never empty.
QString words(Permission permission);
} // namespace GrantHelp
