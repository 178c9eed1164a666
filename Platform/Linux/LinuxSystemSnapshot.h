#pragma once

#include "Platform/SystemSnapshot.h"

#include <filesystem>

// os-release, the DMI product name, sysconf's physical memory and the Qt locale.
class LinuxSystemSnapshot : public SystemSnapshot {
public:
    explicit LinuxSystemSnapshot(std::filesystem::path productName = "/sys/class/dmi/id/product_name");
    SystemFacts facts() const override;

private:
    std::filesystem::path m_productName;
};
