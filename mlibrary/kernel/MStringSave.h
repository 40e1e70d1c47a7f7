#pragma once

// The string members that save text through a buffered stream writer (the XML and variant
// savers' MStreamWriter). Declared in MStringT; included by MString.h.

#include "kernel/MString.h"

#include <bit>
#include <cstdint>
#include <type_traits>

template <int N>
template <class Writer>
void MStringT<N>::Save(Writer& writer, char zero) const
{
    const MBuffer bytes = GetUTF8(0);
    writer.Write(bytes.GetData(), bytes.GetSize());
    if (zero)
        writer.Write("", 1);
}

template <int N>
template <class Writer>
void MStringT<N>::SaveASCII(Writer& writer, char zero) const
{
    const MBuffer bytes = GetASCII(0);
    writer.Write(bytes.GetData(), bytes.GetSize());
    if (zero)
        writer.Write("", 1);
}

template <int N>
template <class Size, class Writer>
void MStringT<N>::SaveWithSize(Writer& writer) const
{
    static_assert(std::is_integral_v<Size>);
    static_assert(std::endian::native == std::endian::little, "the saved size is little-endian");
    const MBuffer bytes = GetUTF8(0);
    const Size size = static_cast<Size>(bytes.GetSize());
    writer.Write(&size, sizeof(size));
    writer.Write(bytes.GetData(), bytes.GetSize());
}
