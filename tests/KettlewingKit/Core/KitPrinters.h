/*
 * GoogleTest finds these PrintTo overloads by argument type, so failed comparisons show names and
 * key codes in readable form.
 */
#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for the kit's value types.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(", ").toStdString() << ']';
}
inline void PrintTo(ToolID t, std::ostream* os)
{
    *os << rawValue(t).toStdString();
}
inline void PrintTo(Permission p, std::ostream* os)
{
    *os << rawValue(p).toStdString();
}
// std::hex stays set on a stream, so std::dec puts it back for whatever is printed next. An
// example is Shortcut{8, 0x1900}.
inline void PrintTo(const Shortcut& s, std::ostream* os)
{
    *os << "Shortcut{" << s.keyCode << ", 0x" << std::hex << s.modifiers << std::dec << '}';
}
