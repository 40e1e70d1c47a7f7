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
            throw MException("", "Error loading image from a copy.", 0);
        if (Data != nullptr)
            throw MException("", "Error loading image from a data storage.", 0);
        throw MException("", MStringT<60>::Format("Error loading image {0}.").arg(Path), 0);
    }
    Bitmap.Colorize(Colorization);
    return &Bitmap;
}
