#pragma once

#include <QAbstractButton>

// A row that is one button over its whole width: its layout's content, shaded while pressed.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
