#pragma once

class QWidget;

// Keys every window handles the same way.
namespace Look {
// Qt presses a default button on Return only inside a dialog: in any other window, Return or
// Enter that no widget used presses the visible, enabled default button under `root`.
void returnPressesDefault(QWidget* root);
} // namespace Look
