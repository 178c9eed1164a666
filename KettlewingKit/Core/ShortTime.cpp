#include "KettlewingKit/Core/ShortTime.h"

#include <QRegularExpression>

QString shortTime(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Seconds with the separator before them, then a zone with the space before it.
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP\\s]?s+(\\.z+)?"));
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    format.remove(seconds).remove(zone);
    return locale.toString(time, format.trimmed());
}

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday with the separators that join it to the rest, whichever side it stands on.
    static const QRegularExpression trailing(QStringLiteral("[\\s,\u060C]*d{4}$"));
    static const QRegularExpression inside(QStringLiteral("d{4}[\\s,\u060C]*"));
    format.remove(trailing).remove(inside);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}
