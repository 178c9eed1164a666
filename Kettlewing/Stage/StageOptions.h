#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"

#include <QWidget>
#include <filesystem>
#include <optional>

class Card;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SegmentedPicker;
class StageController;

// The Stage's settings: how to use it, the palette's arrangement, the pointer's look, the
// stamps, and the keys while drawing. Every control writes the controller (or the stamp
// library) at once and shows changes made elsewhere at once.
class StageOptions : public QWidget {
    Q_OBJECT
public:
    explicit StageOptions(StageController& stage, QWidget* parent = nullptr);

    // Places cards after the stamps and before the keys (the guests' and the remote's).
    void insertCards(const QList<QWidget*>& cards);

    // The text of the pack format's help, shown as it is.
    static QString packFormatHelp();

    // What the cards hold, for tests.
    QPushButton* openButton() const { return m_open; }
    QPushButton* resetButton() const { return m_reset; }
    SegmentedPicker* sizePicker() const { return m_size; }
    QCheckBox* verticalToggle() const { return m_vertical; }
    QAbstractButton* tintWell() const { return m_tint; }
    struct Row {
        PaletteLayout::Button button;
        QCheckBox* shown;
        QToolButton* up;
        QToolButton* down;
    };
    const QList<Row>& rows() const { return m_rows; }
    QComboBox* shapePicker() const { return m_shape; }
    QAbstractButton* pointerWell() const { return m_pointerColour; }
    QSlider* pointerSize() const { return m_pointerSize; }
    QLabel* pointerSizeLabel() const { return m_pointerSizeLabel; }
    SegmentedPicker* edgePicker() const { return m_edge; }
    QCheckBox* trailToggle() const { return m_trail; }
    QWidget* trailRow() const { return m_trailRow; }
    QSlider* trailSlider() const { return m_trailSeconds; }
    QLabel* trailLabel() const { return m_trailLabel; }
    QLabel* problemLabel() const { return m_problem; }
    QPushButton* formatButton() const { return m_formatButton; }
    QLabel* formatHelp() const { return m_format; }
    QWidget* addedList() const { return m_added; }
    QWidget* stampGrid() const { return m_grid; }

    // The Add buttons' work after the file dialog: installs the chosen picture or pack and
    // shows why not. Public so that tests skip the dialog.
    void addChosen(const std::filesystem::path& chosen, bool folder);
    const std::optional<QString>& problem() const { return m_problemText; }
    bool showFormat() const { return m_showFormat; }
    void setShowFormat(bool show);

private:
    Card* howToCard();
    Card* paletteCard();
    Card* pointerCard();
    Card* stampsCard();
    Card* keysCard();
    void syncOpen();
    void syncPalette();
    void rebuildRows();
    void syncPointer();
    void syncStamps();
    void pick(bool folder);

    StageController& m_stage;
    QPushButton* m_open = nullptr;
    QPushButton* m_reset = nullptr;
    SegmentedPicker* m_size = nullptr;
    QCheckBox* m_vertical = nullptr;
    QAbstractButton* m_tint = nullptr;
    QVBoxLayout* m_rowsBox = nullptr;
    QList<Row> m_rows;
    QComboBox* m_shape = nullptr;
    QAbstractButton* m_pointerColour = nullptr;
    QSlider* m_pointerSize = nullptr;
    QLabel* m_pointerSizeLabel = nullptr;
    SegmentedPicker* m_edge = nullptr;
    QCheckBox* m_trail = nullptr;
    QWidget* m_trailRow = nullptr;
    QSlider* m_trailSeconds = nullptr;
    QLabel* m_trailLabel = nullptr;
    QWidget* m_grid = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_formatButton = nullptr;
    QLabel* m_format = nullptr;
    QWidget* m_added = nullptr;
    std::optional<QString> m_problemText;
    bool m_showFormat = false;
};
