/*
 * Builds a clickable row from child widgets that let the mouse through, so presses reach the
 * button itself. The tile constructor makes the layout and the title; the setters work on these
 * and so need a row built that way. The button's own text holds the title as well, while the key
 * label exists only as long as there is key text.
 */
#include "Kettlewing/Look/RowButton.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

RowButton::RowButton(ToolTile* tile, const QString& title, const QString& keys, QWidget* parent)
    : RowButton(parent)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 2, 0, 2);
    l->setSpacing(10);
    // The title gives way to the key text, never below a letter and the ellipsis.
    m_title = Look::oneLine(title, QStringLiteral("W…"), this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(m_title);
    l->addStretch(1);
    setTile(tile);
    setText(title);
    setKeys(keys);
}

void RowButton::setTile(ToolTile* tile)
{
    auto* l = static_cast<QHBoxLayout*>(layout());
    tile->setParent(this);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_tile) {
        l->replaceWidget(m_tile, tile);
        // Deleted from the event loop, as the old tile may still be handling an event.
        m_tile->deleteLater();
    } else {
        l->insertWidget(0, tile);
    }
    // Giving a widget a new parent hides it, so it has to be shown again.
    tile->show();
    m_tile = tile;
}

void RowButton::setTitle(const QString& title)
{
    m_title->setText(title);
    setText(title);
}

void RowButton::setKeys(const QString& keys)
{
    m_keysText = keys;
    if (keys.isEmpty()) {
        // Deleting the label also takes it out of the layout.
        delete m_keys;
        m_keys = nullptr;
        return;
    }
    if (!m_keys) {
        m_keys = Look::label(keys, Look::Font::callout, true, false, this);
        m_keys->setObjectName(QStringLiteral("shortcut"));
        m_keys->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(m_keys);
    }
    m_keys->setText(keys);
}

void RowButton::addAtEnd(QWidget* widget)
{
    widget->setParent(this);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(widget);
}

void RowButton::runOnClick(int delayMs, std::function<void()> action)
{
    // Each call adds an action; earlier ones stay connected.
    connect(this, &QAbstractButton::clicked, this, [this, delayMs, action = std::move(action)] {
        // Only the panel: the active window behind a popup is Settings or the welcome, which stay.
        if (QWidget* panel = window(); panel && panel != this) panel->hide();
        // Bound to the application, so the action still runs if the row is gone by then.
        QTimer::singleShot(delayMs, qApp, action);
    });
}

QSize RowButton::sizeHint() const
{
    // Without a layout the size is invalid, which to Qt means no preference.
    return layout() ? layout()->sizeHint() : QSize();
}

void RowButton::paintEvent(QPaintEvent*)
{
    if (!isDown()) return;
    QPainter p(this);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.06f);
    p.fillRect(rect(), c);
}
