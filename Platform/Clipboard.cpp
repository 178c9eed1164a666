#include "Platform/Clipboard.h"

namespace {
class NoClipboard : public Clipboard {
public:
    void setText(const QString&) override {}
    void setImage(const QImage&) override {}
    QString text() const override { return {}; }
};
} // namespace

std::shared_ptr<Clipboard> Clipboard::unavailable()
{
    return std::make_shared<NoClipboard>();
}
