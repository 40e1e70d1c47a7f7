#include "platform/MGLTexture.h"

#include "GLTestCanvas.h"
#include "graphics/MAlphaMask.h"
#include "kernel/MException.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

//==============================================================================
// The texture cache: when pictures are uploaded, the sizes and padding of the power-of-two
// forms, sub-textures for tiles and oversized bitmaps, the upload error, and the release of
// texture names and objects.
//==============================================================================

namespace
{
using GLTest::Canvas;

MGLTexture* TextureOf(MBaseBitmap& picture)
{
    return dynamic_cast<MGLTexture*>(picture.Texture.get());
}

/** Pixel (x, y) is (x, y, 7, 255): every pixel tells where it came from. */
MBitmap Numbered(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7, 255);
    return bitmap;
}

struct TextureImage
{
    int Width = 0, Height = 0;
    std::vector<MColor> Pixels;
    MColor At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

/** The texture's level 0 as OpenGL holds it (RGBA; an ALPHA texture gives its coverage in A). */
TextureImage ReadTexture(const MGLTexture& texture)
{
    TextureImage image;
    glBindTexture(GL_TEXTURE_2D, texture.TextureName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.Width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.Height);
    image.Pixels.resize(static_cast<std::size_t>(image.Width) * image.Height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.Pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

/** Turns the exact-size uploads off for one test, as a failed upload would. */
struct PowerOfTwoOnly
{
    PowerOfTwoOnly() { MDrawerOpenGL::NPOTTexturesSupported = false; }
    ~PowerOfTwoOnly() { MDrawerOpenGL::NPOTTexturesSupported = true; }
};

struct SmallMaxTextureSize
{
    explicit SmallMaxTextureSize(int size) : Saved(MDrawerOpenGL::MaxTextureSize) { MDrawerOpenGL::MaxTextureSize = size; }
    ~SmallMaxTextureSize() { MDrawerOpenGL::MaxTextureSize = Saved; }
    int Saved;
};
}

TEST(MGLTextureTest, PicturesUploadOnceAndAgainOnlyAfterAChange)
{
    Canvas canvas(8, 8);
    MBitmap bitmap = Numbered(5, 3);
    MGLTexture* texture = MGLTexture::Get(bitmap, canvas.Drawer, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->SourceBitmap, &bitmap);
    EXPECT_EQ(texture->SourceRect, MRectT<int>(0, 0, 4, 2));
    const unsigned name = texture->TextureName;
    EXPECT_EQ(ReadTexture(*texture).At(4, 2), MColor(4, 2, 7, 255));

    // Unchanged: the same object, not uploaded again.
    bitmap.Pixel(4, 2) = MColor(1, 1, 1, 255);
    EXPECT_EQ(MGLTexture::Get(bitmap, canvas.Drawer, 0), texture);
    EXPECT_EQ(ReadTexture(*texture).At(4, 2), MColor(4, 2, 7, 255));

    // Changed: uploaded again into the same object and name.
    bitmap.Flags |= MBaseBitmap::Changed;
    EXPECT_EQ(MGLTexture::Get(bitmap, canvas.Drawer, 0), texture);
    EXPECT_EQ(texture->TextureName, name);
    EXPECT_EQ(ReadTexture(*texture).At(4, 2), MColor(1, 1, 1, 255));
    EXPECT_EQ(bitmap.Flags & MBaseBitmap::Changed, 0);

    // An empty picture has no texture.
    MBitmap empty(MVector2DT<int>(0, 5));
    EXPECT_EQ(MGLTexture::Get(empty, canvas.Drawer, 0), nullptr);
    EXPECT_EQ(empty.Texture, nullptr);
}

TEST(MGLTextureTest, PowerOfTwoFormsRepeatTheEdgesOrResample)
{
    Canvas canvas(8, 8);
    PowerOfTwoOnly powerOfTwoOnly;
    MBitmap bitmap = Numbered(3, 100);
    MGLTexture* texture = MGLTexture::Get(bitmap, canvas.Drawer, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->TextureWidth, 4);
    EXPECT_EQ(texture->TextureHeight, 128);
    EXPECT_DOUBLE_EQ(texture->ExtentU, 0.75);
    EXPECT_DOUBLE_EQ(texture->ExtentV, 0.78125);
    const TextureImage image = ReadTexture(*texture);
    ASSERT_EQ(image.Width, 4);
    ASSERT_EQ(image.Height, 128);
    EXPECT_EQ(image.At(2, 50), MColor(2, 50, 7, 255));
    EXPECT_EQ(image.At(3, 50), MColor(2, 50, 7, 255)) << "the fourth column repeats the third";
    EXPECT_EQ(image.At(1, 127), MColor(1, 99, 7, 255)) << "rows 100 to 127 repeat row 99";

    // Tiled, the same bitmap is resampled to the whole texture; the clamped form is kept no
    // longer than the next lookup that needs the other.
    MBitmap tiled = Numbered(3, 100);
    texture = MGLTexture::Get(tiled, canvas.Drawer, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->TextureWidth, 4);
    EXPECT_EQ(texture->TextureHeight, 128);
    EXPECT_DOUBLE_EQ(texture->ExtentU, 1.0);
    EXPECT_DOUBLE_EQ(texture->ExtentV, 1.0);
    EXPECT_EQ(MGLTexture::Get(tiled, canvas.Drawer, 0), texture);
    EXPECT_DOUBLE_EQ(texture->ExtentU, 0.75) << "drawn clamped, the picture is padded instead";

    // Masks always take power-of-two sides of at least 4.
    MDrawerOpenGL::NPOTTexturesSupported = true;
    struct Case
    {
        int Width, Height, TextureWidth, TextureHeight;
    };
    for (const Case& c : {Case{1, 1, 4, 4}, Case{5, 3, 8, 4}, Case{16, 2, 16, 4}})
    {
        MAlphaMask mask;
        mask.Create(MVector2DT<int>(c.Width, c.Height));
        mask.Fill(200);
        MGLTexture* maskTexture = MGLTexture::Get(mask, canvas.Drawer);
        ASSERT_NE(maskTexture, nullptr);
        EXPECT_EQ(maskTexture->TextureWidth, c.TextureWidth);
        EXPECT_EQ(maskTexture->TextureHeight, c.TextureHeight);
        EXPECT_DOUBLE_EQ(maskTexture->ExtentU, double(c.Width) / c.TextureWidth);
        EXPECT_DOUBLE_EQ(maskTexture->ExtentV, double(c.Height) / c.TextureHeight);
        const TextureImage image = ReadTexture(*maskTexture);
        EXPECT_EQ(image.At(c.TextureWidth - 1, c.TextureHeight - 1).A, 200) << "edges repeat outwards";
    }
}

TEST(MGLTextureTest, SubTexturesServeTilesAndOversizedBitmaps)
{
    Canvas canvas(8, 8);
    MBitmap bitmap = Numbered(20, 10);

    // Untiled parts of a bitmap that fits are drawn from the main texture.
    MRectT<int> source(2, 3, 6, 7);
    MGLTexture* main = MGLTexture::Get(bitmap, source, canvas.Drawer, 0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, TextureOf(bitmap));
    EXPECT_EQ(source, MRectT<int>(2, 3, 6, 7));
    EXPECT_EQ(MGLTexture::Get(bitmap, canvas.Drawer, 0), main);

    // Tiles get sub-textures of their own, kept in order and reused.
    MRectT<int> tile(4, 0, 7, 3), other(1, 5, 3, 9);
    MGLTexture* first = MGLTexture::Get(bitmap, tile, canvas.Drawer, 1);
    MGLTexture* second = MGLTexture::Get(bitmap, other, canvas.Drawer, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tile, MRectT<int>(4, 0, 7, 3)) << "a tile keeps its rectangle";
    EXPECT_EQ(MGLTexture::Get(bitmap, tile, canvas.Drawer, 1), first);
    ASSERT_EQ(main->SubTextures.size(), 2u);
    EXPECT_EQ(main->SubTextures[0].get(), second);
    EXPECT_EQ(main->SubTextures[1].get(), first);
    EXPECT_EQ(first->SourceBitmap, &bitmap);
    EXPECT_EQ(ReadTexture(*first).At(0, 0), MColor(4, 0, 7, 255));

    // A changed bitmap drops them; the next lookup builds a new one from the new pixels.
    bitmap.Pixel(4, 0) = MColor(9, 9, 9, 255);
    bitmap.Flags |= MBaseBitmap::Changed;
    MGLTexture* rebuilt = MGLTexture::Get(bitmap, tile, canvas.Drawer, 1);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(main->SubTextures.size(), 1u);
    EXPECT_EQ(ReadTexture(*rebuilt).At(0, 0), MColor(9, 9, 9, 255));

    // A bitmap wider than the largest texture is cut; the caller's source becomes the piece's.
    SmallMaxTextureSize smallTextures(16);
    MRectT<int> piece(10, 2, 14, 5);
    MGLTexture* cut = MGLTexture::Get(bitmap, piece, canvas.Drawer, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_NE(cut, main);
    EXPECT_EQ(piece, MRectT<int>(0, 0, 4, 3));
    EXPECT_EQ(ReadTexture(*cut).At(4, 3), MColor(14, 5, 7, 255));
}

TEST(MGLTextureTest, FailedUploadReportsTheErrorAndIsNotDrawn)
{
    Canvas canvas(8, 8);
    // A mask wider than any texture: its power-of-two texture is refused.
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(MDrawerOpenGL::MaxTextureSize + 1, 1));
    mask.Fill(255);
    MGLTexture texture;
    try
    {
        texture.Create(mask);
        FAIL() << "no exception";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage(), MStringT<60>("Error loading OpenGL texture: invalid value"));
        EXPECT_EQ(exception.GetCode(), MException::CodeGeneral);
    }
    EXPECT_NE(texture.Flags & MGLTexture::Failed, 0);

    // Through the lookup the failure yields no texture, this time and the next, and nothing is drawn.
    EXPECT_EQ(MGLTexture::Get(mask, canvas.Drawer), nullptr);
    ASSERT_NE(TextureOf(mask), nullptr);
    EXPECT_EQ(MGLTexture::Get(mask, canvas.Drawer), nullptr);
    canvas.Drawer.AlphaMask(MRectT<int>(0, 0, 7, 7), mask, MVector2DT<int>(0, 0), MColor(255, 0, 0, 255),
                            MColorOp::AlphaBlend);
    EXPECT_EQ(GLTest::CountDiffering(canvas.Read(), MColor(0, 0, 0, 255)), 0);

    // A bitmap too large falls back to the power-of-two form, fails there too, and switches
    // the exact sizes off until a window attaches again.
    MBitmap wide(MVector2DT<int>(MDrawerOpenGL::MaxTextureSize + 1, 1));
    EXPECT_EQ(MGLTexture::Get(wide, canvas.Drawer, 0), nullptr);
    EXPECT_FALSE(MDrawerOpenGL::NPOTTexturesSupported);
    canvas.Drawer.AttachWindow(nullptr, nullptr);
    EXPECT_TRUE(MDrawerOpenGL::NPOTTexturesSupported);

    // Once the picture changes it is tried again.
    mask.Create(MVector2DT<int>(3, 3));
    mask.Fill(255);
    mask.Flags |= MBaseBitmap::Changed;
    EXPECT_NE(MGLTexture::Get(mask, canvas.Drawer), nullptr);
}

TEST(MGLTextureTest, ReleasedNamesAreDeletedAtTheNextFrame)
{
    Canvas canvas(8, 8);
    unsigned name = 0;
    {
        MBitmap bitmap = Numbered(4, 4);
        MGLTexture* texture = MGLTexture::Get(bitmap, canvas.Drawer, 0);
        ASSERT_NE(texture, nullptr);
        name = texture->TextureName;
        EXPECT_TRUE(glIsTexture(name));
    }
    // The picture went; its name waits for the context.
    EXPECT_TRUE(glIsTexture(name));
    canvas.Drawer.StartPainting(MVector2DT<int>(8, 8), MVector2DT<double>(1.0, 1.0));
    EXPECT_FALSE(glIsTexture(name));
}

TEST(MGLTextureTest, GlobalReleaseDestroysEveryTextureOnce)
{
    const int before = MGLTexture::GetLiveCount();
    MBitmap tiledOnly = Numbered(16, 16), whole = Numbered(4, 4);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(3, 3));
    mask.Fill(9);
    {
        Canvas canvas(8, 8);
        // A bitmap drawn only as tiles has a main texture that was never uploaded.
        MRectT<int> tile(0, 0, 3, 3), other(4, 4, 7, 7);
        ASSERT_NE(MGLTexture::Get(tiledOnly, tile, canvas.Drawer, 1), nullptr);
        ASSERT_NE(MGLTexture::Get(tiledOnly, other, canvas.Drawer, 1), nullptr);
        ASSERT_NE(MGLTexture::Get(whole, canvas.Drawer, 0), nullptr);
        ASSERT_NE(MGLTexture::Get(mask, canvas.Drawer), nullptr);
        EXPECT_EQ(MGLTexture::GetLiveCount(), before + 5);

        MDrawerOpenGL::ReleaseGlobals();
        EXPECT_EQ(MGLTexture::GetLiveCount(), 0);
        EXPECT_EQ(tiledOnly.Texture, nullptr);
        EXPECT_EQ(whole.Texture, nullptr);
        EXPECT_EQ(mask.Texture, nullptr);
        EXPECT_FALSE(MOpenGLContext::Exists());
    }
    // Drawing again makes a new context and new textures.
    Canvas canvas(8, 8);
    EXPECT_NE(MGLTexture::Get(whole, canvas.Drawer, 0), nullptr);
}

TEST(MGLTextureTest, TexturesOfAnEarlierContextAreMadeAnew)
{
    MBitmap bitmap = Numbered(4, 4);
    {
        Canvas canvas(8, 8);
        ASSERT_NE(MGLTexture::Get(bitmap, canvas.Drawer, 0), nullptr);
    }
    const unsigned generation = MOpenGLContext::GetGeneration();
    MOpenGLContext::Destroy();
    Canvas canvas(8, 8);
    EXPECT_EQ(MOpenGLContext::GetGeneration(), generation + 1);
    MGLTexture* texture = MGLTexture::Get(bitmap, canvas.Drawer, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Generation, generation + 1);
    EXPECT_EQ(ReadTexture(*texture).At(3, 3), MColor(3, 3, 7, 255));
}
