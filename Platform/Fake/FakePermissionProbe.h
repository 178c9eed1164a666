/*
 * Answers permission questions from maps and flags the test fills in. A request is only recorded
 * and leaves `granted` alone, so a permission changes state when the test edits that map. A
 * permission with no entry counts as not granted and has empty texts.
 */
#pragma once

#include "Platform/PermissionProbe.h"

#include <map>
#include <set>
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

    QString howToGrant(Permission permission) const override
    {
        const auto it = howTo.find(permission);
        return it == howTo.end() ? QString() : it->second;
    }
    bool grantsCanGoStale() const override { return staleGrants; }
    bool sessionRefuses(Permission permission) const override
    {
        return refusedBySession.count(permission) != 0;
    }
    QString sessionRefusal(const QString& what) const override
    {
        // Goes by `refusal` alone, while sessionRefuses goes by the set, so a test fills in both
        // for a session that refuses. "No %1 here" with "keys" gives "No keys here".
        return refusal.isEmpty() ? QString() : refusal.arg(what);
    }
    QString firstUseQuestion(Permission permission) const override
    {
        const auto it = firstUse.find(permission);
        return it == firstUse.end() ? QString() : it->second;
    }

    std::map<Permission, bool> granted;
    std::map<Permission, QString> howTo;
    std::map<Permission, QString> firstUse;
    bool staleGrants = true;
    std::set<Permission> refusedBySession;
    // With %1 for what is refused; empty: the session refuses nothing.
    QString refusal;
    std::vector<Permission> requested;
    // What request returns, whichever permission it is asked for.
    bool opensSettings = true;
    mutable int reads = 0;
};
