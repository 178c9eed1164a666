/*
 * Registers the keyboard tool and words the line that counts its remaps. The entries are callbacks
 * that fetch KeyboardTools::shared() when called, so registering alone does not create it. The
 * options pane and the menu line use that same object, so an edit in the pane reaches the line
 * through the object's signals.
 */
#include "Kettlewing/Keyboard/KeyboardTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keyboard/KeyboardOptions.h"
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"

#include <QLabel>

void registerKeyboard(ToolRegistry& tools)
{
    ToolRegistration& keyboard = tools.add(ToolID::keyboard);
    keyboard.start = [](Caddow&) { KeyboardTools::shared().start(); };
    keyboard.stop = [](Caddow&) { KeyboardTools::shared().stop(); };
    keyboard.shortcutField = false;
    // The System card lists the rows to choose first, then the line about the keyboard.
    keyboard.menuLast = true;
    keyboard.pane = [](Caddow& caddow) {
        return new KeyboardOptions(KeyboardTools::shared(), caddow, HotKeyCenter::shared());
    };
    keyboard.menuItem = [](Caddow&) -> QWidget* {
        auto* line = new QLabel;
        line->setObjectName(QStringLiteral("keyboardRemaps"));
        QFont f = line->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        line->setFont(f);
        line->setForegroundRole(QPalette::PlaceholderText);
        KeyboardTools& tools = KeyboardTools::shared();
        auto update = [line, &tools] {
            line->setText(keyboardRemapLine(tools.keyRemaps().size(), tools.shortcutRemaps().size()));
        };
        // The label is the context object, so both connections end with it and update cannot touch
        // a deleted label.
        QObject::connect(&tools, &KeyboardTools::keyRemapsChanged, line, update);
        QObject::connect(&tools, &KeyboardTools::shortcutRemapsChanged, line, update);
        update();
        return line;
    };
}

QString keyboardRemapLine(size_t keys, size_t shortcuts)
{
    // Each count picks its own ending and only 1 is singular: 1 and 0 give "1 key and 0 shortcuts
    // remapped."
    return QString::number(keys) + (keys == 1 ? QStringLiteral(" key") : QStringLiteral(" keys")) +
           QStringLiteral(" and ") + QString::number(shortcuts) +
           (shortcuts == 1 ? QStringLiteral(" shortcut") : QStringLiteral(" shortcuts")) +
           QStringLiteral(" remapped.");
}
