/*
 * Turns operation names into their numbers. A name's index in the table is its value, so table and
 * enum must stay in the same order; both lookups search through the shared Parser.
 */
#include "graphics/MColorOpEnum.h"

#include "kernel/MKeywordResolver.h"

namespace MColorOp
{
const char* const Names[28] = {
    "None",          "AlphaBlend", "Combine",         "Modulate",           "Screen",           "ModulateScreen",
    "ScreenModulate", "Color",     "ColorWithSaturation", "ColorMulSaturation", "CopyS",         "CopyV",
    "Copy",          "Overlay",    "Invert",          "Add",                "Subtract",         "Average",
    "Min",           "Max",        "Lighten",         "Darken",             "Difference",       "IncContrast",
    "DecContrast",   "LightenByContrast", "DarkenByContrast", nullptr,
};

namespace
{
/** The table without its closing null entry. */
using Parser = MKeywordParser<Names, 27>;
}

int FindName(const char* text) noexcept
{
    // Handled before a string is built; -1 lets a caller tell a missing name from AlphaBlend.
    if (text == nullptr || text[0] == 0)
        return -1;
    return Parser::GetResolver().Get(MStringT<60>(text));
}

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(Parser::Parse(text, AlphaBlend));
}
}
