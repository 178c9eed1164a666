#pragma once

#include "Platform/DesktopOpener.h"

#include <QList>

// Records every URL it is asked to open; answers `succeeds` for valid URLs.
class FakeDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return succeeds && url.isValid();
    }

    QList<QUrl> opened;
    bool succeeds = true;
};
