#pragma once

#include "Platform/Clipboard.h"

// Holds what was written last, as the system clipboard would, and counts the writes.
class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override
    {
        heldText = text;
        heldImage = QImage();
        ++writes;
    }
    void setImage(const QImage& image) override
    {
        heldText.clear();
        heldImage = image;
        ++writes;
    }
    QString text() const override { return heldText; }

    QString heldText;
    QImage heldImage;
    int writes = 0;
};
