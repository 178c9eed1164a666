/*
 * Holds one set of facts and returns it by value, so setFacts() affects later reads, not copies
 * already handed out.
 */
#pragma once

#include "Platform/SystemSnapshot.h"

// A system the test describes.
class FakeSystemSnapshot : public SystemSnapshot {
public:
    explicit FakeSystemSnapshot(SystemFacts facts = {}) : m_facts(std::move(facts)) {}
    SystemFacts facts() const override { return m_facts; }
    void setFacts(SystemFacts facts) { m_facts = std::move(facts); }

private:
    SystemFacts m_facts;
};
