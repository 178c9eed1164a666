/*
 * Holds two constant tables, each built on its first call and then shared by reference: one
 * suggestion per tool, and further keys for tools that already have a suggestion.
 */
#include "KettlewingKit/Core/DefaultShortcuts.h"

const std::map<ToolID, Shortcut>& DefaultShortcuts::suggested()
{
    // KeyCard::keys() repeats these codes, 8 beside C for instance, so both tables must change
    // together. Run is not on that card.
    static const std::map<ToolID, Shortcut> s{
        {ToolID::colorPicker, {8, held}},      {ToolID::textExtractor, {17, held}},
        {ToolID::screenRuler, {46, held}},     {ToolID::shortcutGuide, {44, held}},
        {ToolID::zoomDraw, {6, held}},         {ToolID::mouseTools, {35, held}},
        {ToolID::windowMirror, {13, held}},    {ToolID::advancedPaste, {9, held}},
        {ToolID::run, {49, Shortcut::option}}, {ToolID::fileJournal, {38, held}},
        {ToolID::reopenWindow, {15, held}},    {ToolID::stage, {1, held}},
    };
    return s;
}

const std::map<QString, DefaultShortcuts::Extra>& DefaultShortcuts::extras()
{
    static const std::map<QString, Extra> e{
        {"presentDraw", {ToolID::zoomDraw, 2}},
        {"presentBreak", {ToolID::zoomDraw, 11}},
        {"mouseHighlight", {ToolID::mouseTools, 4}},
        {"mouseCross", {ToolID::mouseTools, 7}},
    };
    return e;
}
