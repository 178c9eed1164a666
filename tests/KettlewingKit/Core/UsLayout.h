#pragma once

#include <QString>
#include <map>

// What the letter keys and the slash print on a US layout, by virtual key code.
inline std::map<quint32, QString> usLetters()
{
    return {{0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"}, {3, "f"},  {5, "g"},
            {4, "h"},  {34, "i"}, {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"}, {45, "n"},
            {31, "o"}, {35, "p"}, {12, "q"}, {15, "r"}, {1, "s"},  {17, "t"}, {32, "u"},
            {9, "v"},  {13, "w"}, {7, "x"},  {16, "y"}, {6, "z"},  {44, "/"}};
}
