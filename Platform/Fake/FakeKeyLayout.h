#pragma once

#include "Platform/KeyLayout.h"

#include <map>

// A layout that knows only the keys a test gives it.
class FakeKeyLayout : public KeyLayout {
public:
    // A small US layout: the letter keys A-Z and the slash, in lower case.
    static std::map<quint32, QString> usLetters()
    {
        return {{0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"}, {3, "f"},  {5, "g"},
                {4, "h"},  {34, "i"}, {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"}, {45, "n"},
                {31, "o"}, {35, "p"}, {12, "q"}, {15, "r"}, {1, "s"},  {17, "t"}, {32, "u"},
                {9, "v"},  {13, "w"}, {7, "x"},  {16, "y"}, {6, "z"},  {44, "/"}};
    }

    explicit FakeKeyLayout(std::map<quint32, QString> characters = {}) : characters(std::move(characters)) {}

    bool isAvailable() const override { return available; }
    QString character(quint32 code) const override
    {
        ++characterCalls;
        const auto it = characters.find(code);
        return available && it != characters.end() ? it->second : QString();
    }
    std::optional<quint32> keyCode(quint32 nativeScanCode) const override
    {
        const auto it = nativeCodes.find(nativeScanCode);
        return it != nativeCodes.end() ? std::optional<quint32>(it->second) : std::nullopt;
    }

    bool available = true;
    // Virtual key code → what the key prints.
    std::map<quint32, QString> characters;
    // Native scan code → virtual key code.
    std::map<quint32, quint32> nativeCodes;
    mutable int characterCalls = 0;
};
