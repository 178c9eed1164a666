/*
 * Puts up non-modal warning boxes and words their text; show returns while the box is still open,
 * and the returned pointer dies with the box.
 */
#include "Kettlewing/Shell/Notice.h"

#include <QMessageBox>

QMessageBox* Notice::show(const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("kettlewingNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

QString Notice::sentence(const QString& lead, const QByteArray& why)
{
    QString text = QString::fromUtf8(why);
    // Without a lead, "disk full" becomes "Disk full."; the emptiness test keeps text[0] off an
    // empty string.
    if (lead.isEmpty() && !text.isEmpty()) text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return lead + text;
}
