#include "Platform/Linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}
} // namespace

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
