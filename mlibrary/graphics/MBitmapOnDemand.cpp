/*
 * Fills a bitmap at its first request from one of three origins, checked in a fixed order, and
 * hands out the same object from then on.
 */
#include "graphics/MBitmapOnDemand.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringFormatter.h"

MBitmap* MBitmapOnDemand::GetBitmap()
{
    if (Loaded)
        return &Bitmap;
    Loaded = true;
    try
    {
        if (Source != nullptr)
        {
            // This may set off the source's own first load. The copy therefore already carries
            // that one's alpha fix and colours, and this object's settings are applied on top.
            const MBitmap* original = Source->GetBitmap();
            Bitmap.Clear();
            Bitmap.Duplicate(*original);
        }
        else if (Data != nullptr)
        {
            MMemoryStream memory;
            memory.Attach(Data, DataSize < 0 ? 0 : DataSize);
            Bitmap.LoadMIMG(memory);
        }
        else
            Bitmap.LoadMIMG(Path);
        if (FixAlpha)
            Bitmap.FixZeroAlpha();
    }
    catch (MException&)
    {
        if (Source != nullptr)
            throw MException::General("Error loading image from a copy.");
        if (Data != nullptr)
            throw MException::General("Error loading image from a data storage.");
        throw MException::General(MStringT<60>::Format("Error loading image {0}.").arg(Path));
    }
    Bitmap.Colorize(Colorization);
    return &Bitmap;
}
