#pragma once

#include "Platform/PermissionProbe.h"

#include <map>
#include <vector>

// Permissions the test grants and refuses; records every request.
class FakePermissionProbe : public PermissionProbe {
public:
    bool isGranted(Permission permission) const override
    {
        ++reads;
        const auto it = granted.find(permission);
        return it != granted.end() && it->second;
    }
    bool request(Permission permission) override
    {
        requested.push_back(permission);
        return opensSettings;
    }

    std::map<Permission, bool> granted;
    std::vector<Permission> requested;
    bool opensSettings = true;
    mutable int reads = 0;
};
