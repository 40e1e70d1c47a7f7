// PNG files through libpng: MBitmap::LoadPNG and MBitmap::SavePNG.

#include "graphics/MBitmap.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MSharedLibrary.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <exception>

//==============================================================================
// The libpng functions of the reader and the writer. The library is opened at the first PNG file
// read or written, so that a run that reads and writes none does not load it.
//==============================================================================

#define KESTOWE_PNG_FUNCTIONS(X)                                                                                                            \
    X(png_, create_info_struct)                                                                                                             \
    X(png_, create_read_struct)                                                                                                             \
    X(png_, create_write_struct)                                                                                                            \
    X(png_, destroy_read_struct)                                                                                                            \
    X(png_, destroy_write_struct)                                                                                                           \
    X(png_, error)                                                                                                                          \
    X(png_, get_IHDR)                                                                                                                       \
    X(png_, get_PLTE)                                                                                                                       \
    X(png_, get_io_ptr)                                                                                                                     \
    X(png_, get_rowbytes)                                                                                                                   \
    X(png_, get_tRNS)                                                                                                                       \
    X(png_, longjmp)                                                                                                                        \
    X(png_, read_end)                                                                                                                       \
    X(png_, read_info)                                                                                                                      \
    X(png_, read_rows)                                                                                                                      \
    X(png_, read_update_info)                                                                                                               \
    X(png_, set_IHDR)                                                                                                                       \
    X(png_, set_PLTE)                                                                                                                       \
    X(png_, set_compression_level)                                                                                                          \
    X(png_, set_expand_gray_1_2_4_to_8)                                                                                                     \
    X(png_, set_filler)                                                                                                                     \
    X(png_, set_gray_to_rgb)                                                                                                                \
    X(png_, set_interlace_handling)                                                                                                         \
    X(png_, set_longjmp_fn)                                                                                                                 \
    X(png_, set_packing)                                                                                                                    \
    X(png_, set_read_fn)                                                                                                                    \
    X(png_, set_scale_16)                                                                                                                   \
    X(png_, set_tRNS)                                                                                                                       \
    X(png_, set_tRNS_to_alpha)                                                                                                              \
    X(png_, set_user_limits)                                                                                                                \
    X(png_, set_write_fn)                                                                                                                   \
    X(png_, write_end)                                                                                                                      \
    X(png_, write_info)                                                                                                                     \
    X(png_, write_row)

namespace MPng
{
// The png_ functions below are called through MPng:: without their prefix, so a newly used one has
// to be added to the list above. Macros of png.h need no entry.
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_PNG_FUNCTIONS, KESTOWE_SONAME_PNG)
} // namespace MPng

// libpng reports errors through setjmp/longjmp. No C++ exception is ever thrown through its C
// frames: stream failures inside a callback are stored and turned into a library error, and the
// MException is thrown once the library call has returned. The frames a longjmp skips (the
// library's, and the callbacks after their try blocks) hold no objects with destructors.

namespace
{
/** What the libpng callbacks need; lives in the caller's frame. */
struct PngIO
{
    MStream* Stream = nullptr;
    /** A stream failure caught inside a callback, rethrown after libpng returns. */
    std::exception_ptr StreamError;
};

/** Where libpng jumps back to on an error: png_jmpbuf, through the entry point. */
std::jmp_buf& JumpBuffer(png_structp png)
{
    // One call installs std::longjmp and returns the address of libpng's jump buffer. The size is
    // passed so that the library can notice a jmp_buf that differs from the one it was built with.
    return *MPng::set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

void PngErrorHandler(png_structp png, png_const_charp)
{
    // Silent: the caller turns every libpng error into one message of its own. (png_longjmp
    // does not return, though not every compiler can see that through its entry point.)
    MPng::longjmp(png, 1);
}

// Warnings are dropped, so a file with a flaw that libpng can live with still loads.
void PngWarningHandler(png_structp, png_const_charp)
{
}

// The callback cannot return a shorter count to libpng, so a stream that ends early has to become
// a library error. No exception is stored in that case, and LoadPNG reports its general message.
void png_user_read_data(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngIO*>(MPng::get_io_ptr(png));
    long long got = 0;
    bool failed = false;
    try
    {
        got = MImageLimits::ReadFully(*io->Stream, data, static_cast<long long>(length));
    }
    catch (...)
    {
        io->StreamError = std::current_exception();
        failed = true;
    }
    // Raised only after the try statement is over: a longjmp out of the catch block would leave
    // the caught exception unfinished. MPng::error does not come back here.
    if (failed || got != static_cast<long long>(length))
        MPng::error(png, "read error");
}

// The write side of the same scheme. No byte count is checked here, so only an exception from the
// stream counts as a failure; SavePNG rethrows it.
void png_user_write_data(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngIO*>(MPng::get_io_ptr(png));
    bool failed = false;
    try
    {
        io->Stream->Write(data, static_cast<long long>(length));
    }
    catch (...)
    {
        io->StreamError = std::current_exception();
        failed = true;
    }
    if (failed)
        MPng::error(png, "write error");
}

void png_user_flush_data(png_structp png)
{
    auto* io = static_cast<PngIO*>(MPng::get_io_ptr(png));
    bool failed = false;
    try
    {
        io->Stream->Flush();
    }
    catch (...)
    {
        io->StreamError = std::current_exception();
        failed = true;
    }
    if (failed)
        MPng::error(png, "flush error");
}

// The outcome of a read, from which LoadPNG picks its message. LibraryError is both the starting
// value and the result after a jump, Done is stored as the very last step, and PaletteError comes
// from an ordinary return.
enum class PngResult
{
    Done,
    LibraryError,
    PaletteError,
};

/** Destroys the libpng structures on every path (there are none if the library could not be opened). */
struct PngReadStructures
{
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngReadStructures()
    {
        if (Png != nullptr)
            MPng::destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr);
    }
};

struct PngWriteStructures
{
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngWriteStructures()
    {
        if (Png != nullptr)
            MPng::destroy_write_struct(&Png, Info != nullptr ? &Info : nullptr);
    }
};

/** Creates the libpng structures (read or write) with this file's handlers; throws when it cannot. */
template <class TStructures, class TCreate>
void CreatePngStructures(TStructures& structures, TCreate create)
{
    // The version string lets libpng refuse a program built against an incompatible header by
    // returning null. The pointer goes into the caller's object at once, so that its destructor
    // still frees it if creating the info structure fails next.
    structures.Png = create(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
    if (structures.Png == nullptr)
        throw MException::General("Could not initialize libpng.");
    structures.Info = MPng::create_info_struct(structures.Png);
    if (structures.Info == nullptr)
        throw MException::General("Could not initialize libpng info structure.");
}

/**
 * The uncompressed size of the image data; deflate cannot expand data by more than about
 * 1:1032, so a stream that is much shorter cannot hold the image it claims.
 */
bool PngDataCanFit(png_uint_32 width, png_uint_32 height, int bitDepth, int colorType, long long remaining)
{
    if (remaining < 0)
        return true;
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : colorType == PNG_COLOR_TYPE_RGB    ? 3
                         : colorType == PNG_COLOR_TYPE_GA     ? 2
                                                              : 1;
    // Example: 1,000 x 1,000 RGBA pixels at 8 bits take 4,000 bytes a row plus one filter byte,
    // 4,001,000 in all. Divided by 1,032 that is 3,876, so with the allowance of 64 at least 3,812
    // bytes must be left.
    const long long rowBits = static_cast<long long>(width) * channels * bitDepth;
    const long long rawBytes = static_cast<long long>(height) * ((rowBits + 7) / 8 + 1);
    return rawBytes / 1032 <= remaining + 64;
}

// Kept apart from ReadPng so that the locals changed here are not in the frame that called setjmp,
// where their values would be indeterminate after a jump. The order matters: header, size checks,
// transformations, update, allocation, rows.
void ReadPngSteps(png_structp png, png_infop info, MBitmap& bitmap, PngResult& result)
{
    MPng::read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    // These values describe the file as stored and are not fetched again, so bitDepth still says 4
    // for a 4-bit image after its rows have been set to widen to 8 bits.
    MPng::get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const long long remaining = MImageLimits::RemainingBytes(*static_cast<PngIO*>(MPng::get_io_ptr(png))->Stream);
    if (!MImageLimits::IsAcceptableSize(width, height) || !PngDataCanFit(width, height, bitDepth, colorType, remaining))
        MPng::error(png, "image too large");

    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    // For a palette image libpng fills transAlpha and transCount, for a grey or RGB one
    // transColor. The uses below therefore test the pointer that goes with their colour type.
    const bool hasTrans = MPng::get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0;

    // Grey samples are scaled, while palette indices are only unpacked: a 2-bit grey value of 1
    // becomes 85, but a 2-bit index of 1 stays 1 in its own byte. Scaled indices would point at
    // the wrong entries.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        MPng::set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16)
        MPng::set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8)
        MPng::set_packing(png);
    // A transparent colour of a 16-bit grey image cannot be told apart after scaling to 8
    // bits, so such images are read as RGBA with the transparency turned into alpha.
    const bool palettized =
        colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && !(hasTrans && bitDepth == 16));
    // What is not kept as indices ends as R, G, B, A. RGB gets its alpha from the transparent
    // colour or a filler of 255, and grey with alpha has its grey repeated three times. RGB with
    // alpha already has the layout.
    if (!palettized)
    {
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GA)
            MPng::set_gray_to_rgb(png);
        if (hasTrans)
            MPng::set_tRNS_to_alpha(png);
        else if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY)
            MPng::set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Has to precede read_update_info, which brings the info structure in line with the converted
    // rows. The count is 1 for a plain image and 7 for an interlaced one.
    const int passes = MPng::set_interlace_handling(png);
    MPng::read_update_info(png, info);

    // Every row is read straight into the bitmap; the transformations above must have given
    // exactly one byte (palettised) or four bytes (RGBA) per pixel.
    const size_t rowBytes = MPng::get_rowbytes(png, info);
    // A width of 100 must give 100 or 400 bytes. Any other value has to stop here, because libpng
    // fills as many bytes as it reports, and a longer row would run past its place in the bitmap.
    if (rowBytes != static_cast<size_t>(width) * (palettized ? 1 : 4))
        MPng::error(png, "unexpected row layout");

    const MVector2DT<int> size(static_cast<int>(width), static_cast<int>(height));
    if (palettized)
    {
        // Starts as opaque white, so that indices beyond the end of a short palette still have a
        // defined colour.
        MPalette palette;
        for (MColor& entry : palette.Entries)
            entry = MColor(255, 255, 255, 255);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
        {
            png_colorp entries = nullptr;
            int count = 0;
            MPng::get_PLTE(png, info, &entries, &count);
            // Must precede the copy loop, which would otherwise run past the 256 entries. The
            // plain return carries PaletteError to the caller; a jump through MPng::error would
            // turn it into LibraryError.
            if (count > 256)
            {
                result = PngResult::PaletteError;
                return;
            }
            for (int i = 0; i < count; ++i)
                palette.Entries[i] = MColor(entries[i].red, entries[i].green, entries[i].blue, 255);
            if (hasTrans && transAlpha != nullptr)
                for (int i = 0; i < std::min(transCount, 256); ++i)
                    palette.Entries[i].A = transAlpha[i];
        }
        else
        {
            // Grey images become indices into a ramp in which entry i is grey level i, so the
            // 8-bit samples serve as indices unchanged.
            for (int i = 0; i < 256; ++i)
                palette.Entries[i] = MColor(static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                            static_cast<unsigned char>(i), 255);
            if (hasTrans && transColor != nullptr)
            {
                // The transparent grey level is given at the file's bit depth.
                const int maximum = (1 << bitDepth) - 1;
                // At 4 bits the maximum is 15, so level 5 gives 5 * 255 / 15 = 85, the value its
                // pixels got when widened. Holding the level to the maximum keeps the index within
                // 0 to 255.
                const int level = std::min<int>(transColor->gray, maximum) * 255 / maximum;
                palette.Entries[level].A = 0;
            }
        }
        bitmap.CreatePalletized(size, palette);
        unsigned char* indices = bitmap.GetIndices();
        // Each pass of an interlaced image fills in only its own pixels and leaves the others as
        // they were, so every pass has to be given the same rows. A scratch row would lose the
        // earlier passes.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
            {
                png_bytep row = indices + static_cast<std::ptrdiff_t>(y) * width;
                MPng::read_rows(png, &row, nullptr, 1);
            }
    }
    else
    {
        bitmap.Create(size);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
            {
                png_bytep row = reinterpret_cast<png_bytep>(bitmap.Row(static_cast<int>(y)));
                MPng::read_rows(png, &row, nullptr, 1);
            }
    }
    // Reads on through the chunks after the picture to the end marker, so a file broken off there
    // counts as failed too. The null means that nothing from those chunks is kept.
    MPng::read_end(png, nullptr);
    result = PngResult::Done;
}

PngResult ReadPng(png_structp png, png_infop info, MBitmap& bitmap)
{
    PngResult result = PngResult::LibraryError;
    // The setjmp sits here because its frame must still be active when libpng jumps. After a jump
    // a constant is returned and not result, a local that may have changed since and cannot be
    // relied on.
    if (setjmp(JumpBuffer(png)))
        return PngResult::LibraryError;
    ReadPngSteps(png, info, bitmap, result);
    return result;
}

void WritePngSteps(png_structp png, png_infop info, const MBitmap& bitmap)
{
    // Level 9 is zlib's strongest: more time for a smaller file. Like the header and the palette,
    // it has to be set before write_info.
    MPng::set_compression_level(png, 9);
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    MPng::set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   bitmap.Palettized ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (bitmap.Palettized)
    {
        // All 256 entries are written, used or not, so no index byte can point outside the
        // palette. One alpha other than 255 is enough to add the whole transparency list, which
        // ReadPngSteps puts back into the entries.
        const MPalette& palette = *bitmap.GetPalette();
        png_color entries[256];
        png_byte alphas[256];
        bool anyTransparent = false;
        for (int i = 0; i < 256; ++i)
        {
            entries[i].red = palette.Entries[i].R;
            entries[i].green = palette.Entries[i].G;
            entries[i].blue = palette.Entries[i].B;
            alphas[i] = palette.Entries[i].A;
            anyTransparent = anyTransparent || alphas[i] != 255;
        }
        MPng::set_PLTE(png, info, entries, 256);
        if (anyTransparent)
            MPng::set_tRNS(png, info, alphas, 256, nullptr);
    }
    MPng::write_info(png, info);
    for (int y = 0; y < height; ++y)
    {
        // Both layouts go out as they lie in memory, one index byte or the four bytes of an MColor
        // per pixel, which matches the depth and colour type given to set_IHDR.
        png_const_bytep row = bitmap.Palettized
                                  ? bitmap.GetIndices() + static_cast<std::ptrdiff_t>(y) * width
                                  : reinterpret_cast<png_const_bytep>(bitmap.Row(y));
        MPng::write_row(png, row);
    }
    MPng::write_end(png, nullptr);
}

bool WritePng(png_structp png, png_infop info, const MBitmap& bitmap)
{
    if (setjmp(JumpBuffer(png)))
        return false;
    WritePngSteps(png, info, bitmap);
    return true;
}
} // namespace

void MBitmap::LoadPNG(MStream& stream)
{
    // The old picture goes before anything is read, so a load that throws does not bring it back.
    Clear();
    PngReadStructures structures;
    CreatePngStructures(structures, MPng::create_read_struct);
    PngIO io;
    io.Stream = &stream;
    MPng::set_read_fn(structures.Png, &io, png_user_read_data);
    // Makes libpng itself turn down an oversized header while reading it, before ReadPngSteps gets
    // to its own check.
    MPng::set_user_limits(structures.Png, static_cast<png_uint_32>(MImageLimits::MaxSide),
                          static_cast<png_uint_32>(MImageLimits::MaxSide));

    const PngResult result = ReadPng(structures.Png, structures.Info, *this);
    // A stream failure also ends as LibraryError, so the stored exception is tested first;
    // otherwise the general message would hide the real cause.
    if (io.StreamError)
        std::rethrow_exception(io.StreamError);
    if (result == PngResult::PaletteError)
        throw MException::General("Error loading PNG palette.");
    if (result != PngResult::Done)
        throw MException::General("Error loading a PNG file.");
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::LoadPNG(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadPNG(file);
}

void MBitmap::SavePNG(MStream& stream) const
{
    // PNG has no images without pixels. Testing this first means an empty bitmap fails before
    // libpng is set up or the stream is touched.
    if (Size.X < 1 || Size.Y < 1 || Items == nullptr)
        throw MException::General("Empty image cannot be saved to PNG.");
    PngWriteStructures structures;
    CreatePngStructures(structures, MPng::create_write_struct);
    PngIO io;
    io.Stream = &stream;
    MPng::set_write_fn(structures.Png, &io, png_user_write_data, png_user_flush_data);

    const bool written = WritePng(structures.Png, structures.Info, *this);
    // As in LoadPNG, the stream's own exception goes first. Bytes written before a failure are not
    // taken back from the stream here.
    if (io.StreamError)
        std::rethrow_exception(io.StreamError);
    if (!written)
        throw MException::General("Error loading a PNG file.");
}

void MBitmap::SavePNG(const MStringT<60>& path) const
{
    // In one step: a picture that cannot be encoded whole leaves the file that was there.
    MFile::WriteInOneStep(path, [this](MStream& file) { SavePNG(file); });
}
