#pragma once

#include <QComboBox>

// A drop-down that gives up width where its row has less than its longest item needs: the
// chosen item then shows shortened with "…", down to a few characters. Its list shows every
// item whole.
class ElidingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
