#pragma once

#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Windows/ToolWindows.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QGridLayout;
class QScrollArea;
class PartChooser;

// The chooser of what to mirror: a grid of the windows on screen, then the chosen window large,
// to mirror whole or to drag out the part to mirror.
class MirrorPicker : public QWidget {
    Q_OBJECT
public:
    MirrorPicker(Mirrors& mirrors, ToolWindows::Close close, QWidget* parent = nullptr);

    static constexpr int thumbnailWidth = 340;
    static constexpr int previewWidth = 1200;

    // Gathers the windows and their pictures (off the main thread), then shows the grid.
    void load();
    // Shows the grid of these windows (what load() ends with).
    void setWindows(const QList<MirrorSource>& windows);
    // Moves on to the part chooser for one window.
    void choose(const MirrorSource& window);
    // Back to the grid, forgetting the chosen window and the drag.
    void back();
    // Mirrors the chosen window, whole or the dragged part, and closes.
    void mirrorAll();
    void mirrorPart();

    bool loading() const { return m_loading; }
    const QList<MirrorSource>& windows() const { return m_windows; }
    const std::optional<MirrorSource>& chosen() const { return m_chosen; }
    PartChooser* chooser() const { return m_chooser; }
    QList<QWidget*> cells() const { return m_cells; }
    QString heading() const;

private:
    void showGrid();
    void layOutGrid();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Mirrors& m_mirrors;
    ToolWindows::Close m_close;
    QLabel* m_heading;
    QStackedWidget* m_body;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    PartChooser* m_chooser;
    QList<MirrorSource> m_windows;
    QList<QWidget*> m_cells;
    std::optional<MirrorSource> m_chosen;
    bool m_loading = true;
    int m_columns = 0;
};

// The chosen window large, over which the user drags the part to mirror.
class PartChooser : public QWidget {
    Q_OBJECT
public:
    explicit PartChooser(QWidget* parent = nullptr);

    void setPreview(const QImage& preview);
    const QImage& preview() const { return m_preview; }
    void forgetDrag();
    const std::optional<QRectF>& drag() const { return m_drag; }
    // The crop for the window (size in points) from the drag over the preview as shown in an
    // area of `area`; empty (the whole window) without a drag or a preview.
    QRectF crop(const QSizeF& area, const QSizeF& window) const;

    QPushButton* backButton() const { return m_back; }
    QPushButton* allButton() const { return m_all; }
    QPushButton* partButton() const { return m_part; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QImage m_preview;
    std::optional<QRectF> m_drag;
    QPointF m_start;
    bool m_pressed = false;
    bool m_moved = false;
    QPushButton* m_back;
    QPushButton* m_all;
    QPushButton* m_part;
};
