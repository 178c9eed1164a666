#pragma once

#include "Platform/Clipboard.h"

#include <vector>

// Holds what was written last, as the system clipboard would, and counts the writes. copy()
// stands for another application copying, made by the process and window class that
// `copierPid` and `copierClass` name at the time.
class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override
    {
        hold(text, std::nullopt, {QStringLiteral("text/plain")}, true);
        ++writes;
    }
    void setImage(const QImage& image) override
    {
        hold({}, std::nullopt, {QStringLiteral("image/png")}, true);
        heldImage = image;
        ++writes;
    }
    QString text() const override { return heldText; }
    void setTextAndHtml(const QString& text, const std::optional<QString>& html) override
    {
        QStringList forms{QStringLiteral("text/plain")};
        if (html) forms << QStringLiteral("text/html");
        hold(text, html, forms, true);
        ++writes;
    }
    std::optional<QString> html() const override { return heldHtml; }
    QStringList formats() const override { return heldFormats; }
    // With `deferReads`, a read waits in `pendingReads` until the test answers it.
    void readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done) override
    {
        auto withOwner = [this, done = std::move(done)](ClipboardCopy copy) {
            copy.ours = heldOurs;
            copy.ownerPid = heldOurs ? 0 : heldPid;
            copy.ownerClass = heldOurs ? QString() : heldClass;
            done(std::move(copy));
        };
        if (!deferReads) {
            Clipboard::readCopy(maxBytes, std::move(withOwner));
            return;
        }
        pendingReads.push_back(
            [this, maxBytes, withOwner = std::move(withOwner)] { Clipboard::readCopy(maxBytes, withOwner); });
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
        heldPid = copierPid;
        heldClass = copierClass;
        hold(text, html, forms + otherForms, false);
    }

    QString heldText;
    std::optional<QString> heldHtml;
    QStringList heldFormats;
    QImage heldImage;
    bool heldOurs = false;
    qint64 heldPid = 0;
    QString heldClass;
    qint64 copierPid = 0;
    QString copierClass;
    int writes = 0;
    quint64 count = 0;
    std::function<void()> handler;
    bool deferReads = false;
    std::vector<std::function<void()>> pendingReads;

private:
    void hold(const QString& text, const std::optional<QString>& html, const QStringList& forms, bool ours)
    {
        heldOurs = ours;
        heldText = text;
        heldHtml = html;
        heldFormats = forms;
        heldImage = QImage();
        ++count;
        if (handler) handler();
    }
};
