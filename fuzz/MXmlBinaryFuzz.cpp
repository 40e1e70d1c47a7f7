// Fuzzes the MBX reader. The first input byte chooses the form, the rest is the data:
//   0: plain MBX (LoadMBX);
//   1: the data compressed here with zlib, read as compressed MBX (LoadMBXCompressed), so that
//      the parser sees arbitrary records behind a valid zlib stream;
//   2: the data as it is through LoadMBXCompressed (damaged zlib streams, then plain MBX);
//   3: the data through Load, which tries every stored form in turn.
// Plain MBX that loads holds every element name and text of its tree in a record, as the writer
// stores it: no bytes that are not UTF-8 were read as other characters. A tree that loads is saved
// again as plain MBX, compressed MBX and the "$" line; each must load back to a tree that saves to
// the same plain MBX, unless MBX refuses the tree as its rule says (one that Load read from text
// XML may have an attribute name beyond U+00FF).
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace
{
std::string PlainMBX(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveMBX(stream, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** Loads `stream` into a new tree with `load` and returns its plain MBX. */
template <class Load>
std::string Reloaded(MMemoryStream& stream, Load load)
{
    stream.Seek(0, MStream::SeekFromStart);
    std::unique_ptr<MXmlItem> again(new MXmlItem());
    load(*again, stream);
    return PlainMBX(*again);
}

void CheckRoundTrips(const MXmlItem& item)
{
    const std::u16string refusal = ExpectedRefusal(item);
    if (!refusal.empty())
    {
        MMemoryStream refused;
        try
        {
            item.SaveMBX(refused, false);
        }
        catch (MException& e)
        {
            FuzzRequire(TextUnits(e.GetMessage()) == refusal, "MBX refuses what it cannot carry, naming it");
            return;
        }
        FuzzRequire(false, "MBX wrote what it cannot carry");
    }
    // A record may be stored otherwise than the writer stores it (a number in more bytes than it
    // needs, a text below U+0100 as UTF-8): the first save settles them, from then on every form
    // must reproduce the same bytes.
    MMemoryStream settled;
    item.SaveMBX(settled, false);
    const std::string reference = Reloaded(settled, [](MXmlItem& e, MStream& s) { e.LoadMBX(s); });

    MMemoryStream plain;
    plain.Write(reference.data(), static_cast<long long>(reference.size()));
    FuzzRequire(Reloaded(plain, [](MXmlItem& e, MStream& s) { e.LoadMBX(s); }) == reference,
                "plain MBX round trip");
    FuzzRequire(Reloaded(plain, [](MXmlItem& e, MStream& s) { e.Load(s); }) == reference,
                "Load recognises plain MBX");

    std::unique_ptr<MXmlItem> tree(new MXmlItem());
    plain.Seek(0, MStream::SeekFromStart);
    tree->LoadMBX(plain);
    MMemoryStream compressed;
    tree->SaveMBX(compressed, true);
    FuzzRequire(Reloaded(compressed, [](MXmlItem& e, MStream& s) { e.LoadMBXCompressed(s); }) == reference,
                "compressed MBX round trip");

    const MStringT<60> line = tree->SaveBASE64();
    MMemoryStream lineStream;
    const MBuffer lineBytes = line.GetUTF8(0);
    lineStream.Write(lineBytes.GetData(), lineBytes.GetSize());
    FuzzRequire(Reloaded(lineStream, [](MXmlItem& e, MStream& s) { e.Load(s); }) == reference,
                "Base64 line round trip");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    MMemoryStream input;
    if (form == 1)
    {
        MZLibStream filter;
        filter.Reset(&input, 1, 100);
        filter.Write(data + 1, static_cast<long long>(size - 1));
        filter.Finalize();
        filter.Close();
        input.Seek(0, MStream::SeekFromStart);
    }
    else
        input.Attach(data + 1, static_cast<long long>(size - 1));

    std::unique_ptr<MXmlItem> item(new MXmlItem());
    try
    {
        switch (form)
        {
        case 0:
            item->LoadMBX(input);
            break;
        case 1:
        case 2:
            item->LoadMBXCompressed(input);
            break;
        default:
            item->Load(input);
            break;
        }
    }
    catch (MException&)
    {
        // A failed load leaves a partial tree: it must still be usable (saved, or refused as any tree is).
        try
        {
            (void)PlainMBX(*item);
        }
        catch (MException&)
        {
        }
        return 0;
    }
    if (form == 0)
        FuzzRequire(UnspelledText(*item, std::string(reinterpret_cast<const char*>(data + 1), size - 1)).empty(),
                    "every name and text loaded is spelled by a record");
    // Load also returns quietly for unrecognised data, with whatever a failed text XML parse
    // left: that tree must round-trip like any other.
    CheckRoundTrips(*item);
    return 0;
}
