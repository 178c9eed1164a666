#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"

#include <QByteArray>
#include <QString>

// The phone remote's page, served at "/remote".
namespace RemotePage {
// The glyph of each palette button on the phone.
QString icon(PaletteLayout::Button button);
// The page with the button titles and glyphs filled in.
QByteArray html();
} // namespace RemotePage
