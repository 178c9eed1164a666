#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QFrame>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Help for a permission switch that looks on and does nothing: why that happens, the four
// steps, and for the permissions with a privacy record a button that resets it.
class StaleGrantHelp : public QFrame {
    Q_OBJECT
public:
    StaleGrantHelp(Permission permission, const QString& tool, QWidget* parent = nullptr);
    // The failure text of the last reset; empty until one failed.
    QString note() const;
    // Null for the permissions without a privacy record.
    QPushButton* resetButton() const { return m_reset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Permission m_permission;
    QPushButton* m_reset = nullptr;
    QLabel* m_note = nullptr;
};

// The content of the gate window.
class GateView : public QWidget {
    Q_OBJECT
public:
    GateView(ToolID tool, Permission permission, std::function<void()> close, QWidget* parent = nullptr);
    // A tool the session keeps from working: the reason, and one button that closes.
    GateView(ToolID tool, const QString& refusal, std::function<void()> close, QWidget* parent = nullptr);
    // "OK" where the session refuses, with no Continue then; else "Not Now".
    QPushButton* notNowButton() const { return m_notNow; }
    // Null where the session refuses: there is nothing to ask for.
    QPushButton* continueButton() const { return m_continue; }
    // What to do instead, shown when Continue had nowhere to go.
    QLabel* howToGrant() const { return m_howTo; }

private:
    QVBoxLayout* header(ToolID tool, const QString& title);
    void finish(std::function<void()> close);

    QLabel* m_howTo = nullptr;
    QPushButton* m_notNow = nullptr;
    QPushButton* m_continue = nullptr;
};
