#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The locale's short time style, hours and minutes: some locales (C among them) put seconds,
// or the time zone, in their short format, where a clock time for people has neither.
QString shortTime(const QTime& time, const QLocale& locale = QLocale());

// The locale's abbreviated date style ("Jan 5, 2024", "5 janv. 2024", "2024年1月5日"): Qt has
// none of its own, so its long style with the month's short name and without the weekday.
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());
