/*
 * Watches a root widget for a plain Return or Enter and clicks the first visible, enabled default
 * button found under it. The filter is a child of the root, so it lives just as long.
 */
#include "Kettlewing/Look/Keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {
class DefaultButtonKeys : public QObject {
public:
    explicit DefaultButtonKeys(QWidget* root) : QObject(root), m_root(root) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key press the focus widget ignored travels up to here.
        if (watched != m_root || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Enter on the keypad carries KeypadModifier, which is masked out; with any other
        // modifier, such as Shift, the key passes on untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        for (QPushButton* button : m_root->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisibleTo(m_root) && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_root;
};
} // namespace

namespace Look {

void returnPressesDefault(QWidget* root)
{
    root->installEventFilter(new DefaultButtonKeys(root));
}

} // namespace Look
