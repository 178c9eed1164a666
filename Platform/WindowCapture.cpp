#include "Platform/WindowCapture.h"

namespace {
class NoWindowCapture : public WindowCapture {
public:
    std::optional<QSize> size(quint32) override { return std::nullopt; }
    QImage still(quint32, int) override { return {}; }
    std::shared_ptr<void> stream(quint32, const QRect&, int, Listener, QString* error) override
    {
        if (error) *error = QStringLiteral("Windows can't be captured in this session.");
        return {};
    }
};
} // namespace

std::unique_ptr<WindowCapture::Presentation>
WindowCapture::present(quint32, const QRect&, quint32, const QRect&, int, PresentListener, QString* error)
{
    if (error) *error = QStringLiteral("This window system can't draw one window into another.");
    return nullptr;
}

std::shared_ptr<WindowCapture> WindowCapture::unavailable()
{
    return std::make_shared<NoWindowCapture>();
}
