#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

// Fonts, text colours and the labels built from them: the one source every window, card and
// settings page takes its type from.
namespace Look {
enum class Font { largeTitle, title, title2, title3, headline, body, callout, caption, caption2 };
QFont font(Font kind, bool bold = false);
// A font of the kind's size whose digits are all one width, so numbers in a column line up.
QFont digitsFont(Font kind);
// A label in a font; `secondary` greys it, `wrap` lets it take as many lines as it needs at
// the width it is given.
QLabel* label(const QString& text, Font kind, bool secondary = false, bool wrap = false,
              QWidget* parent = nullptr);
// A label on one line that is shortened with an ellipsis (at its end, or where `mode` says) when
// it has less room than its text needs, and then says its whole text in its tooltip; it asks for
// room for `shortest` at the least (none: for nothing).
QLabel* oneLine(const QString& text, const QString& shortest = {}, QWidget* parent = nullptr,
                Qt::TextElideMode mode = Qt::ElideRight);
// The bold line that opens a card (on more lines where the card is narrower).
QLabel* headline(const QString& text, QWidget* parent = nullptr);
// Text that wraps, in the body font unless told otherwise.
QLabel* wrapped(const QString& text, QWidget* parent = nullptr, Font kind = Font::body,
                bool secondary = false);
// A small, grey, wrapping note.
QLabel* caption(const QString& text = {}, QWidget* parent = nullptr);
// Under a list of keys written with symbols: what ⌘ and the others are on this keyboard.
QLabel* keyLegend(QWidget* parent = nullptr);
// A table of keys and what each does: the keys in a column of their own, in the font whose
// digits are one width, each row's words beside them, or under them where the column is too
// narrow for both.
QVBoxLayout* keyTable(const std::vector<std::pair<QString, QString>>& rows, QWidget* parent);
// A thin line between the parts of a card or panel.
QFrame* divider(QWidget* parent = nullptr);
QColor secondary(const QWidget* w = nullptr);
QColor tertiary(const QWidget* w = nullptr);
QColor systemGreen();
QColor systemOrange();
// A label of a symbol and a text, as one row.
QWidget* symbolLabel(const QString& symbol, const QString& text, Font kind, const QColor& color,
                     QWidget* parent = nullptr);
} // namespace Look
