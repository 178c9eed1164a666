#pragma once

#include <QByteArray>
#include <QString>

class QMessageBox;

// A message the user must read once, about the app itself rather than a tool (preferences that
// can't be kept, a desktop without a tray): a window of its own that doesn't block the app.
namespace Notice {
// Shows `text` under `title`; the window deletes itself when closed.
QMessageBox* show(const QString& title, const QString& text);
// `why`, worded by a service as the end of a line (lower-case, with its full stop or without),
// as a sentence after `lead` ("Nothing was done with it: "), or one of its own without a lead.
QString sentence(const QString& lead, const QByteArray& why);
} // namespace Notice
