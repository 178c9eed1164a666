#pragma once

#include "Platform/AppControl.h"

#include <QList>

// Records what was asked; answers as the test sets it.
class FakeAppControl final : public AppControl {
public:
    QString identifier;
    bool resetSucceeds = false;
    bool relaunchSucceeds = true;
    QList<QStringList> resets;
    int relaunches = 0;

    QString bundleIdentifier() const override { return identifier; }
    bool resetPermissionRecord(const QStringList& arguments) override
    {
        resets.append(arguments);
        return resetSucceeds;
    }
    bool relaunchAfterExit() override
    {
        ++relaunches;
        return relaunchSucceeds;
    }
};
