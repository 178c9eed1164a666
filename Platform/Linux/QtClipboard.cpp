/*
 * Reads and writes the desktop's clipboard through Qt and counts its changes. Text, markup and
 * formats are fetched on the calling thread, while readCopy can move the wait for another client
 * to a pool thread and bring the result back through the application's event queue. Counting
 * begins with the first changeCount or setChangeHandler call that finds a GUI application; one
 * connection then feeds both the counter and the handler.
 */
#include "Platform/Linux/QtClipboard.h"

#include "Platform/Linux/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>

namespace {
QClipboard* clipboard()
{
    // Under a plain QCoreApplication, or with no application at all, the cast gives null, and
    // callers then do nothing or answer as for an empty clipboard.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}
} // namespace

QtClipboard::QtClipboard() = default;
QtClipboard::~QtClipboard()
{
    *m_alive = false;
}

// Qt's writes replace the whole content with a fresh mime object: nothing copied earlier stays.
void QtClipboard::setText(const QString& text)
{
    if (QClipboard* c = clipboard()) c->setText(text, QClipboard::Clipboard);
}

void QtClipboard::setImage(const QImage& image)
{
    if (QClipboard* c = clipboard()) c->setImage(image, QClipboard::Clipboard);
}

QString QtClipboard::text() const
{
    QClipboard* c = clipboard();
    return c ? c->text(QClipboard::Clipboard) : QString();
}

void QtClipboard::setTextAndHtml(const QString& text, const std::optional<QString>& html)
{
    QClipboard* c = clipboard();
    if (!c) return;
    // The clipboard takes ownership of this object. Text and markup go in together because a
    // second write would replace the first.
    auto* data = new QMimeData;
    data->setText(text);
    if (html) data->setHtml(*html);
    c->setMimeData(data, QClipboard::Clipboard);
}

std::optional<QString> QtClipboard::html() const
{
    QClipboard* c = clipboard();
    const QMimeData* data = c ? c->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasHtml()) return std::nullopt;
    return data->html();
}

QStringList QtClipboard::formats() const
{
    QClipboard* c = clipboard();
    const QMimeData* data = c ? c->mimeData(QClipboard::Clipboard) : nullptr;
    return data ? data->formats() : QStringList();
}

void QtClipboard::readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done)
{
    QClipboard* c = clipboard();
    // Our own copy, or no X display to ask: Qt answers at once.
    if (!c || c->ownsClipboard() || QGuiApplication::platformName() != QLatin1String("xcb")) {
        const bool ours = c && c->ownsClipboard();
        Clipboard::readCopy(maxBytes, [ours, done = std::move(done)](ClipboardCopy copy) {
            copy.ours = ours;
            done(std::move(copy));
        });
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // The worker holds the shared flag and not this object, so the clipboard may be destroyed
    // while the read runs.
    QThreadPool::globalInstance()->start([display, maxBytes, done = std::move(done), alive = m_alive] {
        ClipboardCopy copy = X11SelectionReader::read(display, maxBytes, 1000).value_or(ClipboardCopy{});
        QMetaObject::invokeMethod(
            qApp,
            [done, alive, copy = std::move(copy)] {
                if (*alive) done(copy);
            },
            Qt::QueuedConnection);
    });
}

quint64 QtClipboard::changeCount() const
{
    watch();
    return m_count;
}

void QtClipboard::setChangeHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
    watch();
}

void QtClipboard::watch() const
{
    QClipboard* c = clipboard();
    // A second connection would count each change twice. With no clipboard yet, nothing is set, so
    // a later call tries again.
    if (m_watch || !c) return;
    m_watch = std::make_unique<QObject>();
    QObject::connect(c, &QClipboard::changed, m_watch.get(), [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        // Raised before the handler runs, so a handler that asks for changeCount sees the new
        // value.
        ++m_count;
        if (m_handler) m_handler();
    });
}
