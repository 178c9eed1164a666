#pragma once

#include <QCheckBox>
#include <QPushButton>

// A button or check box whose text goes onto more lines where it has less room than its one
// line takes, and that says how tall it is at a width, so a layout gives it those lines. Its
// text stays as it was given; only the drawing breaks it, between words. It never grows wider
// than its one line, and it needs no less than its longest word.
template <class Button> class Wrapping : public Button {
public:
    explicit Wrapping(QWidget* parent = nullptr);
    explicit Wrapping(const QString& text, QWidget* parent = nullptr);

    // The text as drawn at `width`, its lines joined by line breaks.
    QString linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // What the style puts around the text (and the icon and box beside it), across.
    int chrome() const;
    QSize sizeFor(const QString& text) const;
};

using WrapButton = Wrapping<QPushButton>;
using WrapCheckBox = Wrapping<QCheckBox>;

extern template class Wrapping<QPushButton>;
extern template class Wrapping<QCheckBox>;
