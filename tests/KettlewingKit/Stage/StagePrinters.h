/*
 * Gives GoogleTest readable text for Stage values in failed assertions. GoogleTest finds a PrintTo
 * by argument-dependent lookup, so these overloads stand in the global namespace, beside the types
 * they print.
 */
#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const StageMark& m, std::ostream* os)
{
    *os << QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const StageColor& c, std::ostream* os)
{
    *os << "StageColor(" << c.hex.toStdString() << ')';
}
inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << '(' << r.left() << ", " << r.top() << ")-(" << r.right() << ", " << r.bottom() << ')';
}

inline QJsonObject parseObject(const char* json)
{
    /* Text that doesn't parse, or whose top level is an array, gives an empty object here, not an
       error. */
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
