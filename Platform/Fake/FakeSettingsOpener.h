#pragma once

#include "Platform/SettingsOpener.h"

#include <QSet>
#include <QStringList>

// Has the pages in `pages` (every page when `all`), records those opened.
class FakeSettingsOpener : public SettingsOpener {
public:
    bool has(const QString& pageID) override { return all || pages.contains(pageID); }
    bool open(const QString& pageID) override
    {
        opened.append(pageID);
        return has(pageID);
    }

    bool all = true;
    QSet<QString> pages;
    QStringList opened;
};
