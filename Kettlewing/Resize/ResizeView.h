#pragma once

#include "KettlewingKit/Resize/ResizeOptions.h"

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class ResizeRun;

// The Image Resizer window: the size and how to save, then Resize, a progress bar, and what
// came of each picture. It edits a copy of the stored options and stores them when a run
// starts.
class ResizeView : public QWidget {
    Q_OBJECT
public:
    ResizeView(std::vector<std::filesystem::path> pictures, std::function<void()> close,
               QWidget* parent = nullptr);

    // Stores the options and resizes every picture, one after another; the "Resize" button.
    void run();
    // Leaves the pictures after the current one as they are; the "Stop" button.
    void stop();

    // The options a run would use now.
    ResizeOptions current() const;
    // The example name under the options.
    QString sampleName() const;
    QString title() const;
    const QString& choice() const { return m_choice; }
    bool running() const { return m_running; }
    int progress() const { return m_progress; }
    const std::map<std::filesystem::path, ResizeOutcome>& results() const { return m_results; }
    // The new pictures written, in the order of the pictures.
    std::vector<std::filesystem::path> made() const;

    QAbstractButton* choiceButton(const QString& value) const;
    QSpinBox* widthField() const { return m_customW; }
    QSpinBox* heightField() const { return m_customH; }
    QSlider* percentSlider() const { return m_percentSlider; }
    QLabel* percentLabel() const { return m_percentLabel; }
    QComboBox* shapeChoice() const { return m_shape; }
    QCheckBox* turnBox() const { return m_turn; }
    QCheckBox* shrinkBox() const { return m_shrink; }
    QComboBox* formatChoice() const { return m_format; }
    QWidget* qualityRow() const { return m_qualityRow; }
    QSlider* qualitySlider() const { return m_qualitySlider; }
    QLabel* qualityLabel() const { return m_qualityLabel; }
    QCheckBox* replaceBox() const { return m_replace; }
    QLabel* note() const { return m_note; }
    QWidget* optionsPart() const { return m_optionsPart; }
    QProgressBar* progressBar() const { return m_bar; }
    QLabel* progressLabel() const { return m_barLabel; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* skippedLabel() const { return m_skipped; }
    const std::vector<QLabel*>& failureLines() const { return m_failures; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resizeButton() const { return m_resize; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* showButton() const { return m_show; }
    QPushButton* doneButton() const { return m_done; }

private:
    void build();
    void follow();
    void pictureDone(int index, const ResizeOutcome& outcome);

    std::vector<std::filesystem::path> m_pictures;
    std::function<void()> m_close;
    ResizeOptions m_o;
    QString m_choice;
    qint64 m_customWValue = 1600;
    qint64 m_customHValue = 1200;
    double m_percent = 50;
    bool m_running = false;
    bool m_stopping = false;
    int m_progress = 0;
    std::map<std::filesystem::path, ResizeOutcome> m_results;
    QPointer<ResizeRun> m_run;
    bool m_showing = false;

    QLabel* m_title = nullptr;
    QWidget* m_optionsPart = nullptr;
    QButtonGroup* m_choices = nullptr;
    QWidget* m_customRow = nullptr;
    QSpinBox* m_customW = nullptr;
    QSpinBox* m_customH = nullptr;
    QWidget* m_percentRow = nullptr;
    QSlider* m_percentSlider = nullptr;
    QLabel* m_percentLabel = nullptr;
    QWidget* m_shapeRow = nullptr;
    QComboBox* m_shape = nullptr;
    QCheckBox* m_turn = nullptr;
    QCheckBox* m_shrink = nullptr;
    QComboBox* m_format = nullptr;
    QWidget* m_qualityRow = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QCheckBox* m_replace = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_statusPart = nullptr;
    QWidget* m_barPart = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_barLabel = nullptr;
    QWidget* m_summaryPart = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_skipped = nullptr;
    std::vector<QLabel*> m_failures;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_resize = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_show = nullptr;
    QPushButton* m_done = nullptr;
};

// The image resizer's pane on its settings page: how to reach it and the presets.
class ResizerOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit ResizerOptionsPage(QWidget* parent = nullptr);
};
