#pragma once

#include "Platform/Clipboard.h"

// The desktop's CLIPBOARD selection through Qt's X11 clipboard; needs the application object.
class QtClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
    void setImage(const QImage& image) override;
    QString text() const override;
};
