#pragma once

#include <QString>

// The converted forms a clipboard history entry can be pasted in. Each always gives a text.
namespace PasteAs {

// Markdown from an HTML fragment or document: headings, bold, emphasis, code, double-quoted
// links, list items, block quotes and line breaks; every other tag goes, ten entities are
// decoded, runs of spaces shrink and at most one empty line separates two lines.
QString markdown(const QString& html);
// Well-formed JSON (bare values too) pretty-printed with sorted keys; else two or more
// "key: value" lines as an object with typed values; else the text as one JSON string.
QString json(const QString& text);
// Line-break variants become line feeds, no-break spaces plain spaces, zero-width spaces go.
QString plain(const QString& text);

} // namespace PasteAs
