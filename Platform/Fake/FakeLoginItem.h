#pragma once

#include "Platform/LoginItem.h"

// A login item held in memory; set `error` to make the next changes fail with that reason.
class FakeLoginItem : public LoginItem {
public:
    QString registerApp() override
    {
        ++registerCalls;
        if (error.isEmpty())
            m_status = Status::Enabled;
        return error;
    }
    QString unregisterApp() override
    {
        ++unregisterCalls;
        if (error.isEmpty())
            m_status = Status::NotRegistered;
        return error;
    }
    Status status() const override { return m_status; }

    QString error;
    int registerCalls = 0;
    int unregisterCalls = 0;

private:
    Status m_status = Status::NotRegistered;
};
