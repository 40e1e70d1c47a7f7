// JPEG files through libjpeg: MBitmap::LoadJPG.

#include "graphics/MBitmap.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStringFormatter.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>

//==============================================================================
// The libjpeg functions of the reader. The library is opened at the first JPEG file read, so that
// a run that reads none does not load it.
//==============================================================================

#define KESTOWE_JPEG_FUNCTIONS(X)                                                                                                           \
    X(jpeg_, CreateDecompress)                                                                                                              \
    X(jpeg_, destroy_decompress)                                                                                                            \
    X(jpeg_, finish_decompress)                                                                                                             \
    X(jpeg_, read_header)                                                                                                                   \
    X(jpeg_, read_scanlines)                                                                                                                \
    X(jpeg_, resync_to_restart)                                                                                                             \
    X(jpeg_, start_decompress)                                                                                                              \
    X(jpeg_, std_error)

namespace MJpeg
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_JPEG_FUNCTIONS, KESTOWE_SONAME_JPEG)
} // namespace MJpeg

// libjpeg reports errors through setjmp/longjmp. No C++ exception is ever thrown through its C
// frames: stream failures inside a callback are stored and turned into a library error, and the
// MException is thrown once the library call has returned. The frames a longjmp skips (the
// library's, and the callbacks after their try blocks) hold no objects with destructors.

namespace
{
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
    return MJpeg::resync_to_restart(info, desired);
}

void mjpeg_term_source(j_decompress_ptr)
{
}

/** Destroys the decompressor on every path once it was created (mem is null until then). */
struct JpegDecompressor
{
    jpeg_decompress_struct Info{};
    ~JpegDecompressor()
    {
        if (Info.mem != nullptr)
            MJpeg::destroy_decompress(&Info);
    }
};

inline unsigned char Scale255(unsigned a, unsigned b) noexcept
{
    return static_cast<unsigned char>((a * b + 127) / 255);
}

void DecodeJpegSteps(jpeg_decompress_struct& info, JpegErrorManager& errors, MStream& stream,
                     std::exception_ptr& streamError, MBitmap& bitmap)
{
    info.err = MJpeg::std_error(&errors.Public);
    errors.Public.error_exit = MJPEGErrorHandler;
    errors.Public.output_message = MJPEGOutputMessage;
    MJpeg::CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));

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

    MJpeg::read_header(&info, TRUE);
    if (!MImageLimits::IsAcceptableSize(info.image_width, info.image_height))
        ERREXIT1(&info, JERR_IMAGE_TOO_BIG, static_cast<int>(MImageLimits::MaxSide));
    // Every 8 x 8 block costs at least one bit even in the most compact progressive file, so
    // more than 1,024 pixels per byte left means a header with next to no picture behind it.
    // Truncated downloads of real pictures stay far below this and still decode.
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (remaining >= 0 && static_cast<long long>(info.image_width) * info.image_height >
                              (remaining + static_cast<long long>(source->Public.bytes_in_buffer) + 64) * 1024)
        ERREXIT(&info, JERR_INPUT_EOF);
    // Grey, RGB and YCbCr images are decoded as R, G, B, 255 straight into the bitmap's rows:
    // the library's colour conversion writes the four bytes of an MColor itself (in its vector
    // paths), so no row is copied. Its RGBA and RGB outputs differ only in the bytes' places.
    // Four-component images stay CMYK and are converted below from a row of samples.
    if (info.jpeg_color_space == JCS_GRAYSCALE || info.out_color_space == JCS_RGB)
        info.out_color_space = JCS_EXT_RGBA;
    MJpeg::start_decompress(&info);
    const int components = info.output_components;
    if (components != 4)
        ERREXIT(&info, JERR_CONVERSION_NOTIMPL);

    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    bitmap.Create(MVector2DT<int>(width, height));
    if (info.out_color_space == JCS_EXT_RGBA)
    {
        static_assert(sizeof(MColor) == 4, "an MColor is the decoder's four output samples");
        // Up to 16 rows per call: the decoder fills as many as its current row group holds.
        JSAMPROW rows[16];
        while (info.output_scanline < info.output_height)
        {
            const int y = static_cast<int>(info.output_scanline);
            const int count = std::min(16, height - y);
            for (int i = 0; i < count; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(bitmap.Row(y + i));
            if (MJpeg::read_scanlines(&info, rows, static_cast<JDIMENSION>(count)) == 0)
                break;
        }
    }
    else
    {
        JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * components), 1);
        // Adobe's CMYK files store inverted samples.
        const bool inverted = info.saw_Adobe_marker != 0;
        while (info.output_scanline < info.output_height)
        {
            const int y = static_cast<int>(info.output_scanline);
            if (MJpeg::read_scanlines(&info, row, 1) != 1)
                break;
            MColor* target = bitmap.Row(y);
            const JSAMPLE* samples = row[0];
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
    }
    MJpeg::finish_decompress(&info);
}

bool DecodeJpeg(jpeg_decompress_struct& info, JpegErrorManager& errors, MStream& stream,
                std::exception_ptr& streamError, MBitmap& bitmap)
{
    if (setjmp(errors.Jump))
        return false;
    DecodeJpegSteps(info, errors, stream, streamError, bitmap);
    return true;
}
} // namespace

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
    MFileStream file(path, MFileStream::FlagRead);
    LoadJPG(file);
}
