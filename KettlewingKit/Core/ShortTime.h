#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The locale's short time style, hours and minutes: some locales (C among them) put seconds,
// or the time zone, in their short format, where a clock time for people has neither.
QString shortTime(const QTime& time, const QLocale& locale = QLocale());
