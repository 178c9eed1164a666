#pragma once

#include <memory>

class InstanceChannel;

namespace Platform {
// The instance channel is needed before the app object exists, so main() makes it and
// installs it itself.
std::shared_ptr<InstanceChannel> makeLinuxInstanceChannel();
} // namespace Platform
