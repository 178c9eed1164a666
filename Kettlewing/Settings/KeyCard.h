#pragma once

#include "Kettlewing/Look/Card.h"

#include <QWidget>

class Caddow;
class FlowLayout;
class QLabel;
class QTimer;

// One drawn keyboard key: a glyph, maybe its small name, lit in the accent when pressed.
class KeyCap : public QWidget {
    Q_OBJECT
    // 0 to 1: how far the key has come in (scale from 0.8 and fade); 1 at rest.
    Q_PROPERTY(qreal appear READ appear WRITE setAppear)
public:
    KeyCap(const QString& symbol, const QString& word, bool lit, int width, int height,
           QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString word() const { return m_word; }
    bool isLit() const { return m_lit; }
    void setSymbol(const QString& symbol);
    qreal appear() const { return m_appear; }
    void setAppear(qreal appear);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_word;
    bool m_lit;
    qreal m_appear = 1;
};

// The card that teaches ⌃⌥⌘ and a letter: a row of keys whose letter walks through the key
// table on every tick, and optionally the whole table below. With `tickMs` above 0 the card
// ticks itself, but only while it is shown; with reduced motion it never moves.
class KeyCardView : public QWidget {
    Q_OBJECT
public:
    KeyCardView(bool showList, int tickMs, QWidget* parent = nullptr);

    // The row of the key table shown now.
    int index() const { return m_index; }
    // The first row whose key is "Z", else 0.
    static int startIndex();
    // One tick: the next row (wrapping), unless motion is reduced.
    void tick();

    KeyCap* letterKey() const { return m_letter; }
    QList<KeyCap*> keys() const;
    QLabel* doesLabel() const { return m_does; }
    QLabel* hookLabel() const { return m_hook; }
    // Null without the list.
    FlowLayout* listGrid() const { return m_grid; }
    // The line under the list that names Run's key; null without the list.
    QLabel* runLine() const { return m_runLine; }
    // Names Run's Alt-Space under the list only while the registry may: not once the desktop
    // refused or took it. Followed as the keys change.
    void followKeys(const Caddow& caddow);
    static QString runLineText(bool namesAltSpace);
    QTimer* timer() const { return m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showRow(bool animated);

    int m_index;
    KeyCap* m_letter;
    QLabel* m_does;
    QLabel* m_hook;
    FlowLayout* m_grid = nullptr;
    QLabel* m_runLine = nullptr;
    QTimer* m_timer = nullptr;
};

// The key-card block of the General page.
class KeyCardSettings : public Card {
    Q_OBJECT
public:
    // `caddow`, when given, decides whether Run's key is named (see KeyCardView::followKeys).
    explicit KeyCardSettings(const Caddow* caddow = nullptr, QWidget* parent = nullptr);
    KeyCardView* card() const { return m_card; }
    static constexpr int tickMs = 1800;
    // Said once where the shortcuts are listed: the Mac key signs on a PC keyboard.
    static QString superAltNote()
    {
        return QStringLiteral(
            "On this keyboard \u2318 is Super (the key with the Windows or distribution logo), "
            "\u2325 is Alt and \u2303 is Ctrl.");
    }

private:
    KeyCardView* m_card;
};
