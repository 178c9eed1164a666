#pragma once

#include "KettlewingKit/Run/RavelookLink.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class RunTool;

// The launcher's options on its settings page: how to use it, the sums and pages switches,
// reading open windows, files, and whether Ravelook answers.
class RunOptions : public QWidget {
    Q_OBJECT
public:
    explicit RunOptions(RunTool& run, QWidget* parent = nullptr);

    // The line for one outcome of the check of Ravelook.
    static QString ravelookLine(const RavelookLink::Outcome& outcome, bool installed);

    QCheckBox* sumsSwitch() const { return m_sums; }
    QCheckBox* pagesSwitch() const { return m_pages; }
    QCheckBox* windowsSwitch() const { return m_windows; }
    QCheckBox* filesSwitch() const { return m_files; }
    QComboBox* limitPicker() const { return m_limit; }
    QCheckBox* spotlightSwitch() const { return m_spotlight; }
    QLabel* ravelookLabel() const { return m_ravelook; }
    QWidget* windowsWarning() const { return m_warning; }

    // Asks Ravelook in the background; the line shows the check that finished last.
    void check();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    RunTool& m_run;
    QCheckBox* m_sums;
    QCheckBox* m_pages;
    QCheckBox* m_windows;
    QWidget* m_warning;
    QCheckBox* m_files;
    QComboBox* m_limit;
    QCheckBox* m_spotlight;
    QLabel* m_ravelook;
};
