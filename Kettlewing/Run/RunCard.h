#pragma once

#include "Kettlewing/Look/Card.h"

class Caddow;
class RowButton;

// The launcher's card in the menu panel: one row that opens Run.
class RunCard : public Card {
    Q_OBJECT
public:
    explicit RunCard(Caddow& caddow, QWidget* parent = nullptr);
    RowButton* openButton() const { return m_open; }

private:
    RowButton* m_open;
};
