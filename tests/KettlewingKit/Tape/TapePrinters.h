/*
 * Adds failure texts for Tape values to the Stage ones it includes. Most print their stored JSON,
 * so a mismatch can be compared directly with the expected bytes in the file tests.
 */
#pragma once

#include "KettlewingKit/Tape/TapeInfo.h"
#include "KettlewingKit/Tape/TapeTrack.h"
#include "tests/KettlewingKit/Stage/StagePrinters.h"

inline void PrintTo(const TapeEvent& e, std::ostream* os)
{
    *os << QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const TapeTrack& t, std::ostream* os)
{
    *os << t.encoded().toStdString();
}
inline void PrintTo(const TapeInfo& i, std::ostream* os)
{
    *os << i.encoded().toStdString();
}
inline void PrintTo(const TapeChapter& c, std::ostream* os)
{
    *os << "Chapter(" << c.t << ", " << c.name.toStdString() << ')';
}
