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
