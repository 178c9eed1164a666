#pragma once

#include <QImage>
#include <QString>
#include <memory>

// The system clipboard. A write replaces whatever it held with the one value, and the app
// serves it until another app copies. Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual void setImage(const QImage& image) = 0;
    // The plain text it holds; empty when it holds none.
    virtual QString text() const = 0;

    // Writes nothing and reads empty.
    static std::shared_ptr<Clipboard> unavailable();
};
