#pragma once

#include <QString>
#include <QStringList>

// The text rules the launcher's matching shares: Unicode default lower-casing (no locale),
// trimming of spaces but not line breaks, and lengths as the user counts them.
namespace RunText {

// Unicode default lower-casing, the same on every machine whatever its locale.
QString lower(const QString& text);
// Without the spaces (tabs and every space separator) at both ends; line breaks stay.
QString trimSpaces(const QString& text);
// Whether `c` is one of the characters `trimSpaces` removes.
bool isSpace(QChar c);
// The number of user-perceived characters (grapheme clusters).
int length(const QString& text);
// The text cut into its user-perceived characters.
QStringList characters(const QString& text);

} // namespace RunText
