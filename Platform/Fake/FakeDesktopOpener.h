#pragma once

#include "Platform/DesktopOpener.h"

#include <QList>
#include <vector>

// Records every URL it is asked to open and every item to reveal; answers `succeeds` for valid
// URLs. A reveal opens the folder that holds the item, as where no file manager can select it.
class FakeDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return succeeds && url.isValid();
    }

    bool reveal(const std::filesystem::path& item) override
    {
        revealed.push_back(item);
        return DesktopOpener::reveal(item);
    }
    bool revealAll(const std::vector<std::filesystem::path>& items) override
    {
        revealedTogether.push_back(items);
        return DesktopOpener::revealAll(items);
    }

    QList<QUrl> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::vector<std::filesystem::path>> revealedTogether;
    bool succeeds = true;
};
