#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

// File names are bytes; the rename rules work on text. A byte that isn't part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte (as Python's "surrogateescape" does), which no
// valid UTF-8 yields, so every name comes back byte for byte.
namespace NameText {

QString toText(std::string_view bytes);
std::string toBytes(QStringView text);
void appendBytes(std::string& out, QStringView text);
// For showing: bytes that aren't UTF-8 appear as U+FFFD.
QString display(std::string_view bytes);

} // namespace NameText
