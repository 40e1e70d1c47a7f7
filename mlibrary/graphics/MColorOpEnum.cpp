#include "graphics/MColorOpEnum.h"

namespace MColorOp
{
const char* const Names[28] = {
    "None",          "AlphaBlend", "Combine",         "Modulate",           "Screen",           "ModulateScreen",
    "ScreenModulate", "Color",     "ColorWithSaturation", "ColorMulSaturation", "CopyS",         "CopyV",
    "Copy",          "Overlay",    "Invert",          "Add",                "Subtract",         "Average",
    "Min",           "Max",        "Lighten",         "Darken",             "Difference",       "IncContrast",
    "DecContrast",   "LightenByContrast", "DarkenByContrast", nullptr,
};

int FindName(const char* text) noexcept
{
    if (text == nullptr)
        return -1;
    const auto lower = [](char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (int index = 0; Names[index] != nullptr; ++index)
    {
        const char* name = Names[index];
        const char* probe = text;
        while (*name != 0 && lower(*name) == lower(*probe))
        {
            ++name;
            ++probe;
        }
        if (*name == 0 && *probe == 0)
            return index;
    }
    return -1;
}
}
