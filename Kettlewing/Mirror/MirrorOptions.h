#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

class MirrorWindow;
class Mirrors;
class QCheckBox;
class QPushButton;
class QSlider;
class QVBoxLayout;

// One open mirror on the settings page: its name, Close, its opacity and click-through. The row
// is tied to its mirror, not to its name: two mirrors of one window look alike.
class MirrorRow : public QWidget {
    Q_OBJECT
public:
    explicit MirrorRow(MirrorWindow* mirror, QWidget* parent = nullptr);
    MirrorWindow* mirror() const;
    QPushButton* closeButton() const { return m_close; }
    QSlider* opacitySlider() const { return m_opacity; }
    QCheckBox* throughBox() const { return m_through; }
    // Reads the panel's opacity and click-through again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<MirrorWindow> m_mirror;
    QPushButton* m_close;
    QSlider* m_opacity;
    QCheckBox* m_through;
};

// The window mirror's options: how to use it, a button for the chooser, and the open mirrors.
class MirrorOptions : public QWidget {
    Q_OBJECT
public:
    explicit MirrorOptions(Mirrors& mirrors, QWidget* parent = nullptr);
    QList<MirrorRow*> rows() const { return m_rows; }
    QLabel* openHeading() const { return m_heading; }
    QPushButton* pickButton() const { return m_pick; }

private:
    void rebuild();

    Mirrors& m_mirrors;
    QPushButton* m_pick;
    QLabel* m_heading;
    QVBoxLayout* m_list;
    QList<MirrorRow*> m_rows;
};

// The line under the Presenting card's mirror row: how many mirrors are open, while any are.
class MirrorCountLine : public QLabel {
    Q_OBJECT
public:
    explicit MirrorCountLine(Mirrors& mirrors, QWidget* parent = nullptr);

private:
    void refresh();
    Mirrors& m_mirrors;
};
