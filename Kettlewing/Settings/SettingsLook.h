#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// Fonts and small building blocks shared by the settings pages and the welcome window.
namespace SettingsLook {
enum class Font { largeTitle, title, title2, title3, headline, body, callout, caption, caption2 };
QFont font(Font kind, bool bold = false);
// A label in a font; `secondary` greys it, `wrap` lets it take as many lines as it needs.
QLabel* label(const QString& text, Font kind, bool secondary = false, bool wrap = false, QWidget* parent = nullptr);
QColor secondary(const QWidget* w = nullptr);
QColor tertiary(const QWidget* w = nullptr);
QColor systemGreen();
QColor systemOrange();
// A label of a symbol and a text, as one row.
QWidget* symbolLabel(const QString& symbol, const QString& text, Font kind, const QColor& color, QWidget* parent = nullptr);
} // namespace SettingsLook

// The title and subtitle that open a settings page.
class PageTitle : public QWidget {
    Q_OBJECT
public:
    PageTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};
