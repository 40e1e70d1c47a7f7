#include "graphics/MBitmap.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"

#include <png.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>

// The image libraries report errors through setjmp/longjmp. No C++ exception is ever thrown
// through their C frames: stream failures inside a callback are stored and turned into a
// library error, and the MException is thrown once the library call has returned. The frames
// a longjmp skips (the library's, and the callbacks after their try blocks) hold no objects
// with destructors.

namespace
{
/** Opens path with flags, runs work on the stream and closes the file on every path. */
template <class Work>
void WithFile(const MStringT<60>& path, unsigned char flags, Work&& work)
{
    MFileStream file(path, flags);
    work(file);
}

//==============================================================================
// PNG

/** What the libpng callbacks need; lives in the caller's frame. */
struct PngIO
{
    MStream* Stream = nullptr;
    /** A stream failure caught inside a callback, rethrown after libpng returns. */
    std::exception_ptr StreamError;
};

[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp)
{
    // Silent: the caller turns every libpng error into one message of its own.
    png_longjmp(png, 1);
}

void PngWarningHandler(png_structp, png_const_charp)
{
}

void png_user_read_data(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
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
    if (failed || got != static_cast<long long>(length))
        png_error(png, "read error");
}

void png_user_write_data(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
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
        png_error(png, "write error");
}

void png_user_flush_data(png_structp png)
{
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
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
        png_error(png, "flush error");
}

enum class PngResult
{
    Done,
    LibraryError,
    PaletteError,
};

/** Destroys the libpng structures on every path. */
struct PngReadStructures
{
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngReadStructures() { png_destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr); }
};

struct PngWriteStructures
{
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngWriteStructures() { png_destroy_write_struct(&Png, Info != nullptr ? &Info : nullptr); }
};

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
    const long long rowBits = static_cast<long long>(width) * channels * bitDepth;
    const long long rawBytes = static_cast<long long>(height) * ((rowBits + 7) / 8 + 1);
    return rawBytes / 1032 <= remaining + 64;
}

void ReadPngSteps(png_structp png, png_infop info, MBitmap& bitmap, PngResult& result)
{
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const long long remaining = MImageLimits::RemainingBytes(*static_cast<PngIO*>(png_get_io_ptr(png))->Stream);
    if (!MImageLimits::IsAcceptableSize(width, height) || !PngDataCanFit(width, height, bitDepth, colorType, remaining))
        png_error(png, "image too large");

    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    const bool hasTrans = png_get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0;

    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8)
        png_set_packing(png);
    // A transparent colour of a 16-bit grey image cannot be told apart after scaling to 8
    // bits, so such images are read as RGBA with the transparency turned into alpha.
    const bool palettized =
        colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && !(hasTrans && bitDepth == 16));
    if (!palettized)
    {
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GA)
            png_set_gray_to_rgb(png);
        if (hasTrans)
            png_set_tRNS_to_alpha(png);
        else if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Every row is read straight into the bitmap; the transformations above must have given
    // exactly one byte (palettised) or four bytes (RGBA) per pixel.
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<size_t>(width) * (palettized ? 1 : 4))
        png_error(png, "unexpected row layout");

    const MVector2DT<int> size(static_cast<int>(width), static_cast<int>(height));
    if (palettized)
    {
        MPalette palette;
        for (MColor& entry : palette.Entries)
            entry = MColor(255, 255, 255, 255);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
        {
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &entries, &count);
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
            for (int i = 0; i < 256; ++i)
                palette.Entries[i] = MColor(static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                            static_cast<unsigned char>(i), 255);
            if (hasTrans && transColor != nullptr)
            {
                // The transparent grey level is given at the file's bit depth.
                const int maximum = (1 << bitDepth) - 1;
                const int level = std::min<int>(transColor->gray, maximum) * 255 / maximum;
                palette.Entries[level].A = 0;
            }
        }
        bitmap.CreatePalletized(size, palette);
        unsigned char* indices = bitmap.GetIndices();
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
            {
                png_bytep row = indices + static_cast<std::ptrdiff_t>(y) * width;
                png_read_rows(png, &row, nullptr, 1);
            }
    }
    else
    {
        bitmap.Create(size);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
            {
                png_bytep row = reinterpret_cast<png_bytep>(bitmap.Row(static_cast<int>(y)));
                png_read_rows(png, &row, nullptr, 1);
            }
    }
    png_read_end(png, nullptr);
    result = PngResult::Done;
}

PngResult ReadPng(png_structp png, png_infop info, MBitmap& bitmap)
{
    PngResult result = PngResult::LibraryError;
    if (setjmp(png_jmpbuf(png)))
        return PngResult::LibraryError;
    ReadPngSteps(png, info, bitmap, result);
    return result;
}

void WritePngSteps(png_structp png, png_infop info, const MBitmap& bitmap)
{
    png_set_compression_level(png, 9);
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 bitmap.Palettized ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (bitmap.Palettized)
    {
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
        png_set_PLTE(png, info, entries, 256);
        if (anyTransparent)
            png_set_tRNS(png, info, alphas, 256, nullptr);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
    {
        png_const_bytep row = bitmap.Palettized
                                  ? bitmap.GetIndices() + static_cast<std::ptrdiff_t>(y) * width
                                  : reinterpret_cast<png_const_bytep>(bitmap.Row(y));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
}

bool WritePng(png_structp png, png_infop info, const MBitmap& bitmap)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    WritePngSteps(png, info, bitmap);
    return true;
}

//==============================================================================
// JPEG

constexpr int JpegBufferSize = 4096;

/** The decoder's error manager with the way back to the caller and the formatted message. */
struct JpegErrorManager
{
    jpeg_error_mgr Public;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

/** The source record, allocated from the decoder's permanent pool (so trivially destructible). */
struct JpegSource
{
    jpeg_source_mgr Public;
    MStream* Stream;
    JOCTET* Buffer;
    boolean StartOfFile;
    /** Where a stream failure is kept; in the caller's frame. */
    std::exception_ptr* StreamError;
};

void MJPEGErrorHandler(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}

void MJPEGOutputMessage(j_common_ptr)
{
    // Warnings such as a premature end of data are not shown: the picture decodes anyway.
}

void mjpeg_init_source(j_decompress_ptr info)
{
    reinterpret_cast<JpegSource*>(info->src)->StartOfFile = TRUE;
}

boolean mjpeg_fill_input_buffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    long long count = 0;
    bool failed = false;
    try
    {
        count = source->Stream->Read(source->Buffer, JpegBufferSize);
    }
    catch (...)
    {
        *source->StreamError = std::current_exception();
        failed = true;
    }
    if (failed)
        ERREXIT(info, JERR_FILE_READ);
    if (count <= 0)
    {
        if (source->StartOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->Buffer[0] = 0xFF;
        source->Buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->Public.next_input_byte = source->Buffer;
    source->Public.bytes_in_buffer = static_cast<size_t>(count);
    source->StartOfFile = FALSE;
    return TRUE;
}

void mjpeg_skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer))
    {
        count -= static_cast<long>(source->bytes_in_buffer);
        mjpeg_fill_input_buffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

boolean mresync_to_restart(j_decompress_ptr info, int desired)
{
    return jpeg_resync_to_restart(info, desired);
}

void mjpeg_term_source(j_decompress_ptr)
{
}

/** Destroys the decompressor on every path (also one that was never created: mem is null). */
struct JpegDecompressor
{
    jpeg_decompress_struct Info{};
    ~JpegDecompressor() { jpeg_destroy_decompress(&Info); }
};

inline unsigned char Scale255(unsigned a, unsigned b) noexcept
{
    return static_cast<unsigned char>((a * b + 127) / 255);
}

void DecodeJpegSteps(jpeg_decompress_struct& info, JpegErrorManager& errors, MStream& stream,
                     std::exception_ptr& streamError, MBitmap& bitmap)
{
    info.err = jpeg_std_error(&errors.Public);
    errors.Public.error_exit = MJPEGErrorHandler;
    errors.Public.output_message = MJPEGOutputMessage;
    jpeg_create_decompress(&info);

    auto* source = static_cast<JpegSource*>(
        info.mem->alloc_small(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(JpegSource)));
    source->Buffer = static_cast<JOCTET*>(
        info.mem->alloc_small(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, JpegBufferSize));
    source->Public.init_source = mjpeg_init_source;
    source->Public.fill_input_buffer = mjpeg_fill_input_buffer;
    source->Public.skip_input_data = mjpeg_skip_input_data;
    source->Public.resync_to_restart = mresync_to_restart;
    source->Public.term_source = mjpeg_term_source;
    source->Public.next_input_byte = nullptr;
    source->Public.bytes_in_buffer = 0;
    source->Stream = &stream;
    source->StartOfFile = TRUE;
    source->StreamError = &streamError;
    info.src = &source->Public;

    jpeg_read_header(&info, TRUE);
    if (!MImageLimits::IsAcceptableSize(info.image_width, info.image_height))
        ERREXIT1(&info, JERR_IMAGE_TOO_BIG, static_cast<int>(MImageLimits::MaxSide));
    // Every 8 x 8 block costs at least one bit even in the most compact progressive file, so
    // more than 1,024 pixels per byte left means a header with next to no picture behind it.
    // Truncated downloads of real pictures stay far below this and still decode.
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (remaining >= 0 && static_cast<long long>(info.image_width) * info.image_height >
                              (remaining + static_cast<long long>(source->Public.bytes_in_buffer) + 64) * 1024)
        ERREXIT(&info, JERR_INPUT_EOF);
    // Grey images are widened to RGB by the decoder; four-component images stay CMYK and are
    // converted below. Every pixel of the output then has the components the copy expects.
    if (info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (components != 3 && components != 4)
        ERREXIT(&info, JERR_CONVERSION_NOTIMPL);

    const int width = static_cast<int>(info.output_width);
    bitmap.Create(MVector2DT<int>(width, static_cast<int>(info.output_height)));
    JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            static_cast<JDIMENSION>(width * components), 1);
    // Adobe's CMYK files store inverted samples.
    const bool inverted = info.saw_Adobe_marker != 0;
    while (info.output_scanline < info.output_height)
    {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        MColor* target = bitmap.Row(y);
        const JSAMPLE* samples = row[0];
        if (components == 3)
            for (int x = 0; x < width; ++x, samples += 3)
                target[x] = MColor(samples[0], samples[1], samples[2], 255);
        else
            for (int x = 0; x < width; ++x, samples += 4)
            {
                unsigned c = samples[0], m = samples[1], yellow = samples[2], k = samples[3];
                if (!inverted)
                {
                    c = 255 - c;
                    m = 255 - m;
                    yellow = 255 - yellow;
                    k = 255 - k;
                }
                target[x] = MColor(Scale255(c, k), Scale255(m, k), Scale255(yellow, k), 255);
            }
    }
    jpeg_finish_decompress(&info);
}

bool DecodeJpeg(jpeg_decompress_struct& info, JpegErrorManager& errors, MStream& stream,
                std::exception_ptr& streamError, MBitmap& bitmap)
{
    if (setjmp(errors.Jump))
        return false;
    DecodeJpegSteps(info, errors, stream, streamError, bitmap);
    return true;
}

//==============================================================================
// TGA

/** Reads the image bytes in blocks; a read past the end throws the stream's read error. */
class TgaReader
{
public:
    explicit TgaReader(MStream& stream) : Stream(stream) {}

    unsigned char Byte()
    {
        if (Offset == Count)
            Refill();
        return Buffer[Offset++];
    }

    /** count (at most the buffer's size) bytes, contiguous in the buffer. */
    const unsigned char* Bytes(int count)
    {
        if (Count - Offset < count)
        {
            std::memmove(Buffer, Buffer + Offset, static_cast<size_t>(Count - Offset));
            Count -= Offset;
            Offset = 0;
            Count += static_cast<int>(MImageLimits::ReadFully(Stream, Buffer + Count, BufferSize - Count));
            if (Count < count)
                MStream::ThrowOperatorError();
        }
        const unsigned char* bytes = Buffer + Offset;
        Offset += count;
        return bytes;
    }

    /** Copies length bytes to target; returns how many there were. */
    long long Block(unsigned char* target, long long length)
    {
        const long long buffered = std::min<long long>(length, Count - Offset);
        std::memcpy(target, Buffer + Offset, static_cast<size_t>(buffered));
        Offset += static_cast<int>(buffered);
        return buffered + MImageLimits::ReadFully(Stream, target + buffered, length - buffered);
    }

private:
    static constexpr int BufferSize = 4096;

    void Refill()
    {
        Offset = 0;
        Count = static_cast<int>(MImageLimits::ReadFully(Stream, Buffer, BufferSize));
        if (Count == 0)
            MStream::ThrowOperatorError();
    }

    MStream& Stream;
    unsigned char Buffer[BufferSize];
    int Count = 0;
    int Offset = 0;
};

MColor TgaPixel(const unsigned char* bytes, int depth) noexcept
{
    switch (depth)
    {
        case 32: return MColor(bytes[2], bytes[1], bytes[0], bytes[3]);
        case 24: return MColor(bytes[2], bytes[1], bytes[0], 255);
        case 16:
        {
            const unsigned value = bytes[0] | (bytes[1] << 8);
            return MColor(static_cast<unsigned char>(((value >> 10) & 31) << 3),
                          static_cast<unsigned char>(((value >> 5) & 31) << 3),
                          static_cast<unsigned char>((value & 31) << 3), (value & 0x8000) != 0 ? 128 : 0);
        }
        default: return MColor(bytes[0], bytes[0], bytes[0], 255);
    }
}

/**
 * Decodes run-length packets until count items are stored; store(index, bytes) receives each
 * item's stored bytes (itemSize of them). Packets never store beyond the last item.
 */
template <class Store>
void ReadTgaPackets(TgaReader& reader, long long count, int itemSize, Store store)
{
    long long done = 0;
    while (done < count)
    {
        const unsigned header = reader.Byte();
        const long long run = (header & 0x7F) + 1;
        if ((header & 0x80) != 0)
        {
            const unsigned char* item = reader.Bytes(itemSize);
            for (long long i = 0; i < run && done < count; ++i)
                store(done++, item);
        }
        else
            for (long long i = 0; i < run; ++i)
            {
                const unsigned char* item = reader.Bytes(itemSize);
                if (done < count)
                    store(done++, item);
            }
    }
}

/** Throws the error a reader would meet when the stream cannot hold the image's data. */
void CheckTgaData(MStream& stream, long long minimumBytes, bool corruptMessage)
{
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (remaining >= 0 && remaining < minimumBytes)
    {
        if (corruptMessage)
            throw MException::General("TGA image file is corrupt.");
        MStream::ThrowOperatorError();
    }
}
}

//==============================================================================
// Choosing the reader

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

//==============================================================================
// PNG

void MBitmap::LoadPNG(MStream& stream)
{
    Clear();
    PngReadStructures structures;
    structures.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
    if (structures.Png == nullptr)
        throw MException::General("Could not initialize libpng.");
    structures.Info = png_create_info_struct(structures.Png);
    if (structures.Info == nullptr)
        throw MException::General("Could not initialize libpng info structure.");
    PngIO io;
    io.Stream = &stream;
    png_set_read_fn(structures.Png, &io, png_user_read_data);
    png_set_user_limits(structures.Png, static_cast<png_uint_32>(MImageLimits::MaxSide),
                        static_cast<png_uint_32>(MImageLimits::MaxSide));

    const PngResult result = ReadPng(structures.Png, structures.Info, *this);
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
    WithFile(path, MFileStream::FlagRead, [this](MStream& stream) { LoadPNG(stream); });
}

void MBitmap::SavePNG(MStream& stream) const
{
    if (Size.X < 1 || Size.Y < 1 || Items == nullptr)
        throw MException::General("Empty image cannot be saved to PNG.");
    PngWriteStructures structures;
    structures.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
    if (structures.Png == nullptr)
        throw MException::General("Could not initialize libpng.");
    structures.Info = png_create_info_struct(structures.Png);
    if (structures.Info == nullptr)
        throw MException::General("Could not initialize libpng info structure.");
    PngIO io;
    io.Stream = &stream;
    png_set_write_fn(structures.Png, &io, png_user_write_data, png_user_flush_data);

    const bool written = WritePng(structures.Png, structures.Info, *this);
    if (io.StreamError)
        std::rethrow_exception(io.StreamError);
    if (!written)
        throw MException::General("Error loading a PNG file.");
}

void MBitmap::SavePNG(const MStringT<60>& path) const
{
    WithFile(path, MFileStream::FlagWrite | MFileStream::FlagCreate, [this](MStream& stream) { SavePNG(stream); });
}

//==============================================================================
// JPEG

void MBitmap::LoadJPG(MStream& stream)
{
    ReleaseTexture();
    JpegDecompressor decompressor;
    JpegErrorManager errors{};
    std::exception_ptr streamError;
    const bool decoded = DecodeJpeg(decompressor.Info, errors, stream, streamError, *this);
    if (streamError)
        std::rethrow_exception(streamError);
    if (!decoded)
    {
        const char* text = errors.Message;
        throw MException::General(MStringT<60>::Format("Error loading JPEG file - {0}")
                                      .arg(MStringT<60>(text, static_cast<int>(std::strlen(text)))));
    }
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::LoadJPG(const MStringT<60>& path)
{
    WithFile(path, MFileStream::FlagRead, [this](MStream& stream) { LoadJPG(stream); });
}

//==============================================================================
// TGA

void MBitmap::LoadTGA(MStream& stream, char expandPalette)
{
    Clear();
    unsigned char header[18];
    if (MImageLimits::ReadFully(stream, header, 18) < 18)
        throw MException::InvalidContents("No TGA header present.");
    const int idLength = header[0];
    const bool colorMapped = header[1] != 0;
    const bool runLength = (header[2] & 8) != 0;
    const int colorMapLength = header[5] | (header[6] << 8);
    const int colorMapEntryBits = header[7];
    const int width = header[12] | (header[13] << 8);
    const int height = header[14] | (header[15] << 8);
    const int depth = header[16];
    const bool topDown = (header[17] & 0x20) != 0;
    if (idLength > 0)
        stream.Seek(idLength, MStream::SeekFromCurrent);

    const long long pixelCount = static_cast<long long>(width) * height;
    const MVector2DT<int> size(width, height);
    if (colorMapped)
    {
        if (colorMapLength > 256 || colorMapEntryBits < 24)
            throw MException::InvalidContents("Invalid TGA header.");
        if (width == 0 || height == 0)
            return;
        if (!MImageLimits::IsAcceptableSize(width, height))
            throw MException::InvalidContents("Invalid TGA header.");

        MPalette palette;
        for (MColor& entry : palette.Entries)
            entry = MColor(255, 255, 255, 255);
        const int entryBytes = (colorMapEntryBits + 7) / 8;
        unsigned char map[256 * 32];
        if (MImageLimits::ReadFully(stream, map, static_cast<long long>(colorMapLength) * entryBytes) <
            static_cast<long long>(colorMapLength) * entryBytes)
            MStream::ThrowOperatorError();
        // Entries of other sizes are skipped and leave the palette white.
        if (colorMapEntryBits == 24 || colorMapEntryBits == 32)
            for (int i = 0; i < colorMapLength; ++i)
            {
                const unsigned char* entry = map + i * entryBytes;
                palette.Entries[i] = MColor(entry[2], entry[1], entry[0], colorMapEntryBits == 32 ? entry[3] : 255);
            }

        // Each packet holds at most 128 indices in at least two bytes.
        CheckTgaData(stream, runLength ? (pixelCount + 127) / 128 * 2 : pixelCount, !runLength);
        TgaReader reader(stream);
        if (expandPalette != 0)
        {
            Create(size);
            MColor* pixels = GetPixels();
            if (runLength)
                ReadTgaPackets(reader, pixelCount, 1, [&](long long index, const unsigned char* item) {
                    pixels[index] = palette.Entries[*item];
                });
            else
            {
                unsigned char block[4096];
                for (long long done = 0; done < pixelCount;)
                {
                    const long long count = std::min<long long>(4096, pixelCount - done);
                    if (reader.Block(block, count) < count)
                        throw MException::General("TGA image file is corrupt.");
                    for (long long i = 0; i < count; ++i)
                        pixels[done + i] = palette.Entries[block[i]];
                    done += count;
                }
            }
        }
        else
        {
            CreatePalletized(size, palette);
            unsigned char* indices = GetIndices();
            if (runLength)
            {
                long long done = 0;
                while (done < pixelCount)
                {
                    const unsigned packet = reader.Byte();
                    const long long run = (packet & 0x7F) + 1;
                    if ((packet & 0x80) != 0)
                    {
                        const unsigned char index = reader.Byte();
                        const long long stored = std::min(run, pixelCount - done);
                        std::memset(indices + done, index, static_cast<size_t>(stored));
                        done += stored;
                    }
                    else
                    {
                        unsigned char raw[128];
                        if (reader.Block(raw, run) < run)
                            throw MException::General("TGA image file is corrupt.");
                        const long long stored = std::min(run, pixelCount - done);
                        std::memcpy(indices + done, raw, static_cast<size_t>(stored));
                        done += stored;
                    }
                }
            }
            else if (reader.Block(indices, pixelCount) < pixelCount)
                throw MException::General("TGA image file is corrupt.");
        }
    }
    else
    {
        if (width == 0 || height == 0)
            return;
        if (!MImageLimits::IsAcceptableSize(width, height))
            throw MException::InvalidContents("Invalid TGA header.");
        const bool knownDepth = depth == 8 || depth == 16 || depth == 24 || depth == 32;
        const int pixelBytes = depth / 8;
        if (knownDepth)
            CheckTgaData(stream, runLength ? (pixelCount + 127) / 128 * (1 + pixelBytes) : pixelCount * pixelBytes,
                         !runLength && depth == 32);
        else
        {
            // Pixels of other depths are not decoded (the picture stays white), but a file of
            // that depth still holds them: a header without them is not a picture, and must
            // not cost a picture-sized allocation.
            const long long remaining = MImageLimits::RemainingBytes(stream);
            if (remaining >= 0 && remaining < pixelCount * std::max(1, (depth + 7) / 8) / (runLength ? 128 : 1))
                throw MException::InvalidContents("Invalid TGA header.");
        }
        Create(size);
        MColor* pixels = GetPixels();
        if (knownDepth && runLength)
        {
            TgaReader reader(stream);
            ReadTgaPackets(reader, pixelCount, pixelBytes, [&](long long index, const unsigned char* item) {
                pixels[index] = TgaPixel(item, depth);
            });
        }
        else if (depth == 32)
        {
            if (MImageLimits::ReadFully(stream, pixels, pixelCount * 4) < pixelCount * 4)
                throw MException::General("TGA image file is corrupt.");
            SwapToGetRGBA();
        }
        else if (knownDepth)
        {
            TgaReader reader(stream);
            for (long long i = 0; i < pixelCount; ++i)
                pixels[i] = TgaPixel(reader.Bytes(pixelBytes), depth);
        }
    }

    if (!topDown)
    {
        const size_t rowBytes = static_cast<size_t>(width) * (Palettized ? 1 : 4);
        unsigned char* first = Palettized ? GetIndices() : reinterpret_cast<unsigned char*>(GetPixels());
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(first + y * rowBytes, first + (y + 1) * rowBytes, first + (height - 1 - y) * rowBytes);
        Flags |= Changed;
    }
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::LoadTGA(const MStringT<60>& path, char expandPalette)
{
    WithFile(path, MFileStream::FlagRead, [this, expandPalette](MStream& stream) { LoadTGA(stream, expandPalette); });
}

void MBitmap::LoadTGA(MResourceLibrary::Item& item, char expandPalette)
{
    LoadTGA(item.GetStream(), expandPalette);
}

//==============================================================================
// MIMG by path (the stream reader lives with the MIMG format)

void MBitmap::LoadMIMG(const MStringT<60>& path)
{
    WithFile(path, MFileStream::FlagRead, [this](MStream& stream) { LoadMIMG(stream); });
}
