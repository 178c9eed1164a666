/*
 * Returns the address the test passed in or set later; nullopt, the default, means there is none.
 */
#pragma once

#include "Platform/LocalAddress.h"

// Answers whatever the test sets.
class FakeLocalAddress : public LocalAddress {
public:
    explicit FakeLocalAddress(std::optional<QString> value = std::nullopt) : value(std::move(value)) {}
    std::optional<QString> address() const override { return value; }

    std::optional<QString> value;
};
