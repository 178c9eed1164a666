#pragma once

#include <QPointer>
#include <QScrollArea>

// A column that scrolls up and down only. It asks for its content's width plus the room of
// its scroll bar, so the bar, when it shows, neither covers the content nor squeezes it.
class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // From now on, in every scrolling page of the app, a slider, spin box or drop-down takes
    // the wheel only once it has focus; the wheel over it scrolls the page instead.
    static void keepWheelForScrolling();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitHeight();
    int sideRoom() const;
    QPointer<QWidget> m_watching;
};
