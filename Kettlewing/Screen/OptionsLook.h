#pragma once

class QLabel;
class QString;
class QWidget;

// The rows the three screen-tool option panes share.
namespace OptionsLook {
// "Options" in the headline font.
QLabel* headline(QWidget* parent);
// A wrapping caption in the secondary colour.
QLabel* caption(const QString& text, QWidget* parent);
} // namespace OptionsLook
