#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What another application copied, as read in one go.
struct ClipboardCopy {
    // The forms its owner offers (see Clipboard::formats).
    QStringList formats;
    // Empty when it offers no text.
    QString text;
    std::optional<QString> html;
    // The text and HTML together were larger than the reader was told to take; neither was kept.
    bool tooLarge = false;
    // Who copied it, as far as the desktop tells: the process of the client that holds it (0
    // when unknown) and the window class its window, or that window's leader, names (empty when
    // none). `ours` when this app holds it.
    qint64 ownerPid = 0;
    QString ownerClass;
    bool ours = false;
};

// The system clipboard. A write replaces whatever it held with the one value, and the app
// serves it until another app copies. Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual void setImage(const QImage& image) = 0;
    // The plain text it holds; empty when it holds none.
    virtual QString text() const = 0;

    // Replaces what it holds with a text and, when given, the same content as HTML.
    virtual void setTextAndHtml(const QString& text, const std::optional<QString>& html)
    {
        (void)html;
        setText(text);
    }
    // The HTML form of what it holds; none when the owner offers none.
    virtual std::optional<QString> html() const { return std::nullopt; }
    // The forms its owner offers: MIME types, and the other target names owners use as marks
    // ("x-kde-passwordManagerHint"). Empty when it holds nothing.
    virtual QStringList formats() const { return {}; }

    // Reads the forms, the text and the HTML without holding up the main thread: an owner that
    // doesn't answer gives an empty copy after a moment. Text and HTML beyond `maxBytes` (as
    // UTF-8) together are not read. `done` runs on the main thread, later or at once.
    virtual void readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done);

    // Counts every change of what it holds, our own writes included, from the first call to
    // this or to setChangeHandler on; 0 where changes can't be seen.
    virtual quint64 changeCount() const { return 0; }
    // Called on the main thread after each change counted (nothing polls: the desktop says when
    // another app copies). An empty handler stops the calls.
    virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }

    // HTML as owners send it: UTF-8, or UTF-16 with a byte-order mark (some browsers).
    static QString decodeHtml(const QByteArray& bytes);

    // Writes nothing and reads empty.
    static std::shared_ptr<Clipboard> unavailable();
};
