// Loading a picture file by its name: the reader is chosen by the extension, with the TGA reader
// as the last resort. The readers: MBitmapPNG.cpp, MBitmapJPEG.cpp, MBitmapTGA.cpp and
// MBitmapMIMG.cpp.

#include "graphics/MBitmap.h"

#include "kernel/MException.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"

void MBitmap::Load(const MStringT<60>& path)
{
    Flags |= Changed;
    const MStringT<60> extension = MPathFormat<0>::ExtractExtension(path);
    try
    {
        if (extension == MStringT<60>("png"))
        {
            LoadPNG(path);
            return;
        }
        if (extension == MStringT<60>("mimg"))
        {
            LoadMIMG(path);
            return;
        }
        if (extension == MStringT<60>("jpg") || extension == MStringT<60>("jpeg"))
        {
            LoadJPG(path);
            return;
        }
    }
    catch (MException&)
    {
        // The extension may lie: the TGA reader gets its chance below.
    }
    try
    {
        LoadTGA(path, 0);
        return;
    }
    catch (MException&)
    {
        // Reported below with the path.
    }
    throw MException::General(MStringT<60>::Format("Could not load image \"{0}\".").arg(path));
}
