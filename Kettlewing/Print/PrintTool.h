#pragma once

#include <QWidget>

class QLabel;
class QSpinBox;
class ToolRegistry;

// The Print tool's options: how it prints, and when it asks first.
class PrintOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit PrintOptionsPage(QWidget* parent = nullptr);

    QSpinBox* askOver() const { return m_askOver; }
    QLabel* askOverLabel() const { return m_askOverLabel; }
    QLabel* printerLabel() const { return m_printer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QLabel* m_printer = nullptr;
    QLabel* m_askOverLabel = nullptr;
    QSpinBox* m_askOver = nullptr;
};

// The tool's registration: the "print" and "printDialog" requests, its panel row and pane.
void registerPrint(ToolRegistry& tools);
