#pragma once

#include "Platform/Sound.h"

#include <QStringList>

// Remembers every sound asked for, in order.
class FakeSound : public Sound {
public:
    void play(const QString& eventName) override { played << eventName; }

    QStringList played;
};
