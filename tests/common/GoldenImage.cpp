/*
 * Compares drawn bitmaps with stored PNG images and can rewrite those images on request. CompareIn
 * drives it: in update mode the actual bitmap goes through SavePng to the golden path and nothing
 * is compared; otherwise LoadPng reads the golden, sizes are checked, then pixels. Images for
 * inspection are saved only on failure, and the returned text is empty on success.
 */
#include "GoldenImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
struct FileCloser
{
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

void CreateParent(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A bare file name has an empty parent and needs no folder. Errors are dropped here because a
    // missing folder shows up when the file is opened for writing.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
}

bool UpdateRequested()
{
    const char* value = std::getenv("KESTOWE_UPDATE_GOLDEN");
    // Only the exact value "1" counts; unset, empty or "true" leaves comparison on.
    return value != nullptr && std::string(value) == "1";
}
}

namespace GoldenImage
{
bool SavePng(const MBitmap& bitmap, const std::string& path)
{
    if (bitmap.IsEmpty())
        return false;
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failed allocations, since info stays null when png is.
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handlers given, libpng reports errors by jumping back here, so this must come
    // before the first call that writes.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    // Eight bits in four channels make libpng read Size.X * 4 bytes from each row.
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Size.X), static_cast<png_uint_32>(bitmap.Size.Y), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < bitmap.Size.Y; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(bitmap.Row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool LoadPng(MBitmap& bitmap, const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    bitmap.Create(MVector2DT<int>(static_cast<int>(image.width), static_cast<int>(image.height)));
    // A row stride of 0 means tightly packed rows. The image is freed below because an empty
    // bitmap ends the read before libpng's finishing call.
    if (bitmap.IsEmpty() || !png_image_finish_read(&image, nullptr, bitmap.Items.get(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    return true;
}

std::string CompareIn(const std::string& folder, const MBitmap& actual, const std::string& name)
{
    const std::string goldenPath = folder + "/" + name + ".png";
    if (UpdateRequested())
    {
        CreateParent(goldenPath);
        return SavePng(actual, goldenPath) ? std::string() : "could not write " + goldenPath;
    }

    MBitmap golden;
    const bool loaded = LoadPng(golden, goldenPath);
    const std::string actualPath = name + ".actual.png";
    const std::string differencePath = name + ".diff.png";
    // A name such as "buttons/pressed" needs the folder "buttons" in the working folder; the
    // difference image shares it.
    CreateParent(actualPath);
    // Sizes must match before the loop, which reads both bitmaps with the actual one's bounds.
    if (!loaded || golden.Size != actual.Size)
    {
        SavePng(actual, actualPath);
        return (loaded ? "size differs from " : "cannot read ") + goldenPath + "; actual image written to " +
               std::filesystem::absolute(actualPath).string();
    }
    int differing = 0;
    MBitmap difference(actual.Size);
    for (int y = 0; y < actual.Size.Y; ++y)
    {
        for (int x = 0; x < actual.Size.X; ++x)
        {
            const MColor a = actual.Pixel(x, y), g = golden.Pixel(x, y);
            // Every differing channel is amplified so that a difference of 1 is visible.
            const auto amplify = [](int p, int q) {
                const int delta = p > q ? p - q : q - p;
                // Deltas of 1, 5 and 6 give 96, 224 and 255; equal channels stay 0.
                return static_cast<unsigned char>(delta == 0 ? 0 : (delta * 32 > 191 ? 255 : 64 + delta * 32));
            };
            difference.Pixel(x, y) = MColor(amplify(a.R, g.R), amplify(a.G, g.G), amplify(a.B, g.B), 255);
            if (!(a == g))
                ++differing;
        }
    }
    if (differing == 0)
        return std::string();
    SavePng(actual, actualPath);
    SavePng(difference, differencePath);
    return std::to_string(differing) + " pixels differ from " + goldenPath + "; actual: " +
           std::filesystem::absolute(actualPath).string() + ", difference: " +
           std::filesystem::absolute(differencePath).string();
}
}
