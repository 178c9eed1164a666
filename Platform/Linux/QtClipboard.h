#pragma once

#include "Platform/Clipboard.h"

class QObject;

// The desktop's CLIPBOARD selection through Qt's X11 clipboard; needs the application object.
// Qt's X11 backend hears of another client taking the selection through XFixes, so a copy
// arrives as an event. text(), html() and formats() wait for another client's answer on the
// main thread (up to Qt's five seconds when it hangs); readCopy() asks on a connection of its
// own on a worker thread instead.
class QtClipboard : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;

    void setText(const QString& text) override;
    void setImage(const QImage& image) override;
    QString text() const override;
    void setTextAndHtml(const QString& text, const std::optional<QString>& html) override;
    std::optional<QString> html() const override;
    QStringList formats() const override;
    void readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done) override;
    quint64 changeCount() const override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    void watch() const;

    mutable std::unique_ptr<QObject> m_watch;
    mutable quint64 m_count = 0;
    std::function<void()> m_handler;
    // Cleared when this goes, so a read still running hands its copy to no one.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
