/*
 * Turns bitmaps and alpha masks into OpenGL textures on demand and reuses them while the picture
 * stays unchanged. A Get call goes through CreateDescriptor, which finds or makes the texture
 * object and tells whether its pixels are stale; Create then uploads them and ends in
 * CreateFinish. Errors thrown on the way stop at the guards in the lookups, and the Failed bit
 * keeps a bad upload from being repeated on each draw. Constructor and destructor maintain two
 * locked process-wide lists; since the destructor makes no OpenGL call, DeleteReleasedNames has to
 * run later, with the context current, to free the names.
 */
#include "platform/MGLTexture.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MStringFormatter.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLContext.h"
#include "platform/MOpenGLFunctions_p.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace
{
/** A texture name and the context generation it belongs to. */
struct ReleasedName
{
    // The number alone is ambiguous, because a new context can hand out the same one again; the
    // generation tells the two apart.
    GLuint Name;
    unsigned Generation;
};

/** The live-texture list and the released-name list, both under MGlobals::OpenGLLock. */
struct TextureLists
{
    // These pointers own nothing: a texture enters in its constructor and takes itself out in its
    // destructor.
    std::vector<MGLTexture*> Live;
    std::vector<ReleasedName> Released;
};

TextureLists& Lists()
{
    // Never destroyed: pictures with textures may outlive every other static.
    static TextureLists* lists = new TextureLists;
    return *lists;
}

using TextureLock = MLockerT<1>;

MLock& Lock()
{
    return MGlobalsInstance.OpenGLLock;
}

/** The next power of two of a side; sides below 3 stay (1 and 2 are powers of two already). */
int PowerOfTwoSide(int side)
{
    if (side < 3)
        return side;
    // Doubling starts at 4, so 3 gives 4, 64 stays 64 and 300 gives 512.
    int result = 4;
    while (result < side)
        result *= 2;
    return result;
}

// Compares left first, then top, right and bottom. SubTextures is kept in this order, and the
// binary search in Get finds existing entries only while insertion and search agree on it.
bool SourceLess(const MRectT<int>& a, const MRectT<int>& b)
{
    return std::tie(a.Left, a.Top, a.Right, a.Bottom) < std::tie(b.Left, b.Top, b.Right, b.Bottom);
}

// Gives null both when the picture has no texture and when it has one of another class, so callers
// handle the two alike.
MGLTexture* TextureOf(MBaseBitmap& picture)
{
    return dynamic_cast<MGLTexture*>(picture.Texture.get());
}

/** Texture rows of a picture: row i holds source row min(i, height - 1), its last pixel repeated to the end. */
template <class TPixel>
std::vector<TPixel> PaddedPixels(const TPixel* pixels, int width, int height, int textureWidth, int textureHeight)
{
    // Needs a width and height of at least 1 and texture sides no smaller than the picture's. A 3
    // x 2 picture in 4 x 4 texels gets column 3 from column 2, and rows 2 and 3 from row 1. Linear
    // sampling at the picture's edge then blends with the edge's own colour instead of blank
    // texels.
    std::vector<TPixel> padded(static_cast<std::size_t>(textureWidth) * textureHeight);
    for (int y = 0; y < textureHeight; ++y)
    {
        const TPixel* row = pixels + static_cast<std::size_t>(std::min(y, height - 1)) * width;
        TPixel* target = padded.data() + static_cast<std::size_t>(y) * textureWidth;
        std::copy(row, row + width, target);
        std::fill(target + width, target + textureWidth, row[width - 1]);
    }
    return padded;
}
}

//==============================================================================
// Life cycle

MGLTexture::MGLTexture()
{
    MGL::GenTextures(1, &TextureName);
    // Recorded together with the name, so that the name is later deleted only in the context it
    // came from.
    Generation = MOpenGLContext::GetGeneration();
    TextureLock lock(Lock());
    Lists().Live.push_back(this);
}

MGLTexture::~MGLTexture()
{
    {
        TextureLock lock(Lock());
        TextureLists& lists = Lists();
        const auto found = std::find(lists.Live.begin(), lists.Live.end(), this);
        if (found != lists.Live.end())
            lists.Live.erase(found);
        // The name is only queued here, since the destructor may run on a thread where the context
        // is not current.
        if (TextureName != 0)
            lists.Released.push_back(ReleasedName{TextureName, Generation});
    }
    // Done after the lock is given up, because each sub-texture's destructor takes the same lock
    // for itself.
    SubTextures.clear();
}

int MGLTexture::GetLiveCount()
{
    TextureLock lock(Lock());
    return static_cast<int>(Lists().Live.size());
}

void MGLTexture::DeleteReleasedNames()
{
    std::vector<ReleasedName> released;
    {
        // Swapping the list out keeps the lock short: the OpenGL call below runs without it, and
        // names released meanwhile wait for the next call.
        TextureLock lock(Lock());
        released.swap(Lists().Released);
    }
    // Names of an earlier context died with it; deleting them here would hit this context's own.
    std::vector<GLuint> names;
    const unsigned generation = MOpenGLContext::GetGeneration();
    for (const ReleasedName& entry : released)
        if (entry.Generation == generation)
            names.push_back(entry.Name);
    if (!names.empty())
        MGL::DeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

void MGLTexture::DestroyAll()
{
    for (;;)
    {
        MGLTexture* last;
        MBaseBitmap* owner;
        {
            // The lock covers only the look at the list, because the destructor reached below
            // takes it again. The list is read afresh in each round, since one release can remove
            // a main texture together with its sub-textures.
            TextureLock lock(Lock());
            if (Lists().Live.empty())
                return;
            last = Lists().Live.back();
            // Every texture names its picture: a main texture the picture that owns it, a
            // sub-texture the bitmap whose main texture owns it. Releasing the picture's
            // texture destroys this one with it, exactly once.
            owner = last->SourceBitmap;
            if (owner == nullptr)
                owner = last->SourceMask;
        }
        if (owner != nullptr && owner->Texture)
            owner->ReleaseTexture();
        else
            delete last;
    }
}

//==============================================================================
// Lookups

bool MGLTexture::CreateDescriptor(MBaseBitmap& picture, MDrawerOpenGL&, MGLTexture** out)
{
    bool needsUpload = false;
    MCatchAllGuard("MOpenGLTexture::CreateDescriptor", [&] {
        if (picture.GetWidth() < 1 || picture.GetHeight() < 1)
            return;
        MGLTexture* texture = TextureOf(picture);
        // A texture of an earlier context has no storage in this one: it is made anew.
        if (texture != nullptr && texture->Generation != MOpenGLContext::GetGeneration())
            texture = nullptr;
        const bool changed = (picture.Flags & MBaseBitmap::Changed) != 0;
        // The mark is used up here, before any upload. From then on a cleared Created bit is what
        // remembers that the pixels are still to be sent.
        picture.Flags &= static_cast<unsigned char>(~MBaseBitmap::Changed);
        if (texture != nullptr && !changed)
        {
            *out = texture;
            return;
        }
        if (texture == nullptr)
        {
            auto created = std::make_unique<MGLTexture>();
            texture = created.get();
            // A texture names its picture from the start, also a main texture that only ever
            // holds sub-textures, so that the shutdown release reaches it through the picture.
            texture->SourceBitmap = dynamic_cast<MBitmap*>(&picture);
            texture->SourceMask = dynamic_cast<MAlphaMask*>(&picture);
            // This also destroys a texture left from an earlier context; its name is queued with
            // the old generation and so never deleted from the current one.
            picture.Texture = std::move(created);
        }
        *out = texture;
        // Right and bottom are inclusive: a 640 x 480 picture gives (0, 0, 639, 479).
        texture->SourceRect = MRectT<int>(0, 0, picture.GetWidth() - 1, picture.GetHeight() - 1);
        // Clearing Failed gives a changed picture a new try after an upload that went wrong.
        texture->Flags &= static_cast<unsigned char>(~(Created | Failed));
        // The sub-textures hold pixels from before the change, so they are dropped and made again
        // when next asked for.
        texture->SubTextures.clear();
        needsUpload = true;
    });
    return needsUpload;
}

MGLTexture* MGLTexture::Get(MBitmap& bitmap, MDrawerOpenGL& drawer, char repeat)
{
    MGLTexture* texture = nullptr;
    MCatchAllGuard("MOpenGLTexture::Get (create texture)", [&] {
        const bool needsUpload = CreateDescriptor(bitmap, drawer, &texture);
        if (texture == nullptr || (texture->Flags & Failed) != 0)
            return;
        // Checking Created as well matters for a main texture that has so far only held
        // sub-textures: it needs no new descriptor, yet its own pixels were never uploaded. An
        // unsuitable form, such as a padded one now wanted for tiling, is uploaded again too.
        if (!needsUpload && (texture->Flags & Created) != 0 && texture->Suits(repeat))
            return;
        texture->Create(bitmap, repeat);
    });
    // A failed upload is not drawn: nothing shows instead of undefined texels.
    return texture != nullptr && (texture->Flags & Failed) == 0 ? texture : nullptr;
}

MGLTexture* MGLTexture::Get(MBitmap& bitmap, MRectT<int>& source, MDrawerOpenGL& drawer, char repeat)
{
    MGLTexture* result = nullptr;
    MCatchAllGuard("MOpenGLTexture::Get", [&] {
        const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
        // A tiled part of a bitmap needs its own texture even when the bitmap fits, because OpenGL
        // wraps at the edges of the whole texture, not at those of a rectangle inside it.
        if (source == MRectT<int>(0, 0, width - 1, height - 1) ||
            (!repeat && width <= MDrawerOpenGL::MaxTextureSize && height <= MDrawerOpenGL::MaxTextureSize))
        {
            result = Get(bitmap, drawer, repeat);
            return;
        }
        if (source.IsEmpty())
            return;
        MGLTexture* main = nullptr;
        // The result can be ignored: the main texture serves here as the holder of sub-textures,
        // and its cleared Created bit makes a later whole-bitmap draw upload it. The call is still
        // needed, as it drops sub-textures of a changed bitmap.
        CreateDescriptor(bitmap, drawer, &main);
        if (main == nullptr)
            return;
        // One search serves both outcomes: the place found is either the matching entry or the
        // position where inserting a new one keeps the list sorted.
        auto place = std::lower_bound(main->SubTextures.begin(), main->SubTextures.end(), source,
                                      [](const std::unique_ptr<MGLTexture>& texture, const MRectT<int>& rect) {
                                          return SourceLess(texture->SourceRect, rect);
                                      });
        MGLTexture* sub;
        if (place != main->SubTextures.end() && (*place)->SourceRect == source)
            sub = place->get();
        else
        {
            auto created = std::make_unique<MGLTexture>();
            sub = created.get();
            sub->SourceBitmap = &bitmap;
            sub->SourceRect = source;
            main->SubTextures.insert(place, std::move(created));
        }
        // A failed sub-texture stays in the list, so the same source is not tried again until a
        // change of the bitmap drops it.
        if ((sub->Flags & Failed) != 0)
            return;
        if ((sub->Flags & Created) == 0 || !sub->Suits(repeat))
        {
            // The inclusive edges make the size one more than their difference: a source from 4000
            // to 4499 is 500 pixels wide.
            MBitmap copy(MVector2DT<int>(source.Right - source.Left + 1, source.Bottom - source.Top + 1));
            copy.BitBltFast(MRectT<int>(0, 0, copy.GetWidth() - 1, copy.GetHeight() - 1), bitmap,
                            MVector2DT<int>(source.Left, source.Top));
            // Create reads this flag from the bitmap it is given, which here is the copy, so it
            // has to be carried over.
            copy.Flags = static_cast<unsigned char>(copy.Flags | (bitmap.Flags & MBaseBitmap::PixelatedWhenEnlarged));
            sub->Create(copy, repeat);
        }
        // The sub-texture starts at the source's corner, so (4000, 0, 4499, 99) becomes (0, 0,
        // 499, 99). A tiled source keeps its bitmap coordinates.
        if (!repeat)
            source = MRectT<int>(0, 0, sub->ImageWidth - 1, sub->ImageHeight - 1);
        result = sub;
    });
    return result != nullptr && (result->Flags & Failed) == 0 ? result : nullptr;
}

MGLTexture* MGLTexture::Get(MAlphaMask& mask, MDrawerOpenGL& drawer)
{
    MGLTexture* texture = nullptr;
    MCatchAllGuard("MOpenGLTexture::Get (create texture alphamask)", [&] {
        const bool needsUpload = CreateDescriptor(mask, drawer, &texture);
        // Masks are uploaded in one form only, so there is no check with Suits: an existing
        // texture of an unchanged mask is used as it is, or withheld below if it failed.
        if (!needsUpload || texture == nullptr)
            return;
        texture->Create(mask);
    });
    return texture != nullptr && (texture->Flags & Failed) == 0 ? texture : nullptr;
}

bool MGLTexture::Suits(char repeat) const noexcept
{
    // An exact-size texture serves both (the wrapping is set per draw). Of the power-of-two
    // forms, the padded one cannot tile and the resampled one is not exact.
    if (repeat)
        return ExtentU >= 1.0 && ExtentV >= 1.0;
    // A bitmap drawn both tiled and untiled can therefore be uploaded again at each switch when
    // its sides are not powers of two and exact sizes are unavailable.
    return (Flags & ResampledForTiling) == 0;
}

//==============================================================================
// Uploads

void MGLTexture::Create(MBitmap& bitmap, char repeat)
{
    // Created is set first, so that a failure below is not retried on every draw.
    Flags = static_cast<unsigned char>((Flags | Created) & ~(PixelatedWhenEnlarged | Failed | ResampledForTiling));
    Flags = static_cast<unsigned char>(Flags | (bitmap.Flags & MBaseBitmap::PixelatedWhenEnlarged));
    MGL::BindTexture(GL_TEXTURE_2D, TextureName);
    ImageWidth = TextureWidth = bitmap.GetWidth();
    ImageHeight = TextureHeight = bitmap.GetHeight();
    ExtentU = ExtentV = 1.0;

    // A palettised bitmap is uploaded through an RGBA copy.
    MBitmap rgba;
    // Points at either the bitmap or the copy; the copy is declared outside the block below so
    // that it lives until the upload is done.
    const MBitmap* pixels = &bitmap;
    if (bitmap.Palettized)
    {
        rgba = bitmap;
        rgba.MakeNonpalletized();
        pixels = &rgba;
    }

    MGL::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (MDrawerOpenGL::NPOTTexturesSupported)
    {
        // Reads off an error left by earlier calls, so that the check after the upload judges this
        // upload.
        MGL::GetError();
        MGL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ImageWidth, ImageHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels->GetPixels());
        if (MGL::GetError() == GL_NO_ERROR)
        {
            CreateFinish(repeat);
            return;
        }
    }

    // Reached when exact sizes are off or one has just been refused. While the flag stays off,
    // later uploads skip the exact-size attempt.
    MDrawerOpenGL::NPOTTexturesSupported = false;
    TextureWidth = PowerOfTwoSide(ImageWidth);
    TextureHeight = PowerOfTwoSide(ImageHeight);
    if (repeat)
    {
        // Stretching the picture over the full texture makes its edges meet when it wraps; padding
        // would show as a seam in each tile. The extents stay 1.0, and ImageWidth and ImageHeight
        // keep the picture's own size.
        MBitmap resampled;
        resampled.CreateSized(*pixels, MVector2DT<int>(TextureWidth, TextureHeight), 1);
        MGL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, TextureWidth, TextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     resampled.GetPixels());
        Flags = static_cast<unsigned char>(Flags | ResampledForTiling);
        CreateFinish(repeat);
        return;
    }
    const std::vector<MColor> padded =
        PaddedPixels(pixels->GetPixels(), ImageWidth, ImageHeight, TextureWidth, TextureHeight);
    MGL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, TextureWidth, TextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 padded.data());
    // A 300 x 200 bitmap in 512 x 256 texels gives 300 / 512 = 0.586 and 200 / 256 = 0.781.
    // Extents below 1 are also what tells Suits that the texture cannot tile.
    ExtentU = static_cast<double>(ImageWidth) / TextureWidth;
    ExtentV = static_cast<double>(ImageHeight) / TextureHeight;
    CreateFinish(0);
}

void MGLTexture::Create(MAlphaMask& mask)
{
    Flags = static_cast<unsigned char>((Flags | Created) & ~(PixelatedWhenEnlarged | Failed | ResampledForTiling));
    Flags = static_cast<unsigned char>(Flags | (mask.Flags & MBaseBitmap::PixelatedWhenEnlarged));
    MGL::BindTexture(GL_TEXTURE_2D, TextureName);
    ImageWidth = mask.GetWidth();
    ImageHeight = mask.GetHeight();
    // Masks always take power-of-two sides of at least 4, whatever the context allows.
    TextureWidth = std::max(PowerOfTwoSide(ImageWidth), 4);
    TextureHeight = std::max(PowerOfTwoSide(ImageHeight), 4);
    ExtentU = static_cast<double>(ImageWidth) / TextureWidth;
    ExtentV = static_cast<double>(ImageHeight) / TextureHeight;
    const std::vector<unsigned char> padded =
        PaddedPixels(mask.GetItems(), ImageWidth, ImageHeight, TextureWidth, TextureHeight);
    MGL::GetError();
    // Mask rows are packed at one byte per texel; the alignment goes back to 4 after the upload
    // because it is context state that other uploads share.
    MGL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    MGL::TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, TextureWidth, TextureHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 padded.data());
    MGL::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    CreateFinish(0);
}

void MGLTexture::CreateFinish(char repeat)
{
    const GLenum error = MGL::GetError();
    if (error != GL_NO_ERROR)
    {
        // Set before the throw, because the guard in the lookup drops the exception and this bit
        // is all that then tells the lookup to return no texture.
        Flags = static_cast<unsigned char>(Flags | Failed);
        MGL::BindTexture(GL_TEXTURE_2D, 0);
        const char* text = MGL::ErrorText(error);
        throw MException::General(MStringT<60>::Format("Error loading OpenGL texture: {0}")
                                      .arg(MStringT<60>(text != nullptr ? text : "unknown error")));
    }
    // The default minifying filter expects mipmaps, and only level 0 is uploaded, so without this
    // the texture would be incomplete and not sampled.
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping to the edge keeps linear sampling at one border from mixing in texels of the
    // opposite one.
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    MGL::BindTexture(GL_TEXTURE_2D, 0);
}
