#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The page guests draw on, served at "/".
namespace GuestPage {
// The glyph the page shows for each symbol stamp id.
const QHash<QString, QString>& glyph();
// The page with the built-in stamps' glyph table filled in.
QByteArray html();
} // namespace GuestPage
