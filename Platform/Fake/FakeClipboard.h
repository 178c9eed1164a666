#pragma once

#include "Platform/Clipboard.h"

#include <vector>

// Holds what was written last, as the system clipboard would, and counts the writes. copy()
// stands for another application copying.
class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override
    {
        hold(text, std::nullopt, {QStringLiteral("text/plain")});
        ++writes;
    }
    void setImage(const QImage& image) override
    {
        hold({}, std::nullopt, {QStringLiteral("image/png")});
        heldImage = image;
        ++writes;
    }
    QString text() const override { return heldText; }
    void setTextAndHtml(const QString& text, const std::optional<QString>& html) override
    {
        QStringList forms{QStringLiteral("text/plain")};
        if (html) forms << QStringLiteral("text/html");
        hold(text, html, forms);
        ++writes;
    }
    std::optional<QString> html() const override { return heldHtml; }
    QStringList formats() const override { return heldFormats; }
    // With `deferReads`, a read waits in `pendingReads` until the test answers it.
    void readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done) override
    {
        if (!deferReads) {
            Clipboard::readCopy(maxBytes, std::move(done));
            return;
        }
        pendingReads.push_back(
            [this, maxBytes, done = std::move(done)] { Clipboard::readCopy(maxBytes, done); });
    }
    void answerReads()
    {
        auto reads = std::move(pendingReads);
        pendingReads.clear();
        for (auto& read : reads)
            read();
    }
    quint64 changeCount() const override { return count; }
    void setChangeHandler(std::function<void()> h) override { handler = std::move(h); }

    // Another application's copy: plain text (none for a picture), HTML, and any other forms.
    void copy(const QString& text, const std::optional<QString>& html = std::nullopt,
              const QStringList& otherForms = {})
    {
        QStringList forms;
        if (!text.isNull()) forms << QStringLiteral("text/plain");
        if (html) forms << QStringLiteral("text/html");
        hold(text, html, forms + otherForms);
    }

    QString heldText;
    std::optional<QString> heldHtml;
    QStringList heldFormats;
    QImage heldImage;
    int writes = 0;
    quint64 count = 0;
    std::function<void()> handler;
    bool deferReads = false;
    std::vector<std::function<void()>> pendingReads;

private:
    void hold(const QString& text, const std::optional<QString>& html, const QStringList& forms)
    {
        heldText = text;
        heldHtml = html;
        heldFormats = forms;
        heldImage = QImage();
        ++count;
        if (handler) handler();
    }
};
