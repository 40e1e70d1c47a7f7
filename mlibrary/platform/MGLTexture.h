#pragma once

#include "graphics/MGraphicsForward.h"
#include "graphics/MOpenGLTexture.h"
#include "graphics/MRect.h"
#include "platform/MPlatformForward.h"

#include <memory>
#include <vector>

//==============================================================================
// MGLTexture: the OpenGL texture that the OpenGL drawer draws a bitmap or an alpha mask
// with. It is made the first time the picture is drawn, hangs on the picture (its Texture)
// and is uploaded again, into the same texture name, only after the picture has changed. A
// bitmap drawn tiled, or too large for one texture, gets sub-textures, one per source
// rectangle, kept sorted on its main texture.
//
// Textures take the picture's exact size while the context allows it; otherwise (and
// always for masks) the next powers of two, with the edge pixels repeated, or, for tiling,
// the picture resampled. Every texture object is in the process's live list and gives its
// name to the released-name list when it is destroyed, on any thread, both under the
// texture lock (MGlobals::OpenGLLock); the names are deleted from the context at the next
// frame.
//==============================================================================

/** An uploaded picture. Lookups and uploads need the shared context current (GUI thread). */
class MGLTexture final : public MOpenGLTexture
{
public:
    /** Bits of Flags. */
    enum FlagBits : unsigned char
    {
        /** An upload has been started for the current picture. */
        Created = 1,
        /** Drawn enlarged in both directions, the picture is sampled with the nearest texel. */
        PixelatedWhenEnlarged = 2,
        /** The upload failed: the texture is not drawn until the picture changes. */
        Failed = 4,
        /** The picture was resampled to a power-of-two size so that it tiles. */
        ResampledForTiling = 8,
    };

    /** Generates a texture name (the context current) and joins the live list. */
    MGLTexture();
    /** Leaves the live list, releases the name and destroys the sub-textures; no OpenGL call. */
    ~MGLTexture() override;

    //==========================================================================
    // Lookups. A failure inside them (an MException, such as a failed upload) is dropped and
    // yields no texture; the caller draws nothing.

    /**
     * Prepares picture's texture object in *out: true when it needs an upload (a new object,
     * or a changed picture, whose sub-textures are then dropped). A picture with a side below
     * 1 gets none (false, *out untouched).
     */
    static bool CreateDescriptor(MBaseBitmap& picture, MDrawerOpenGL& drawer, MGLTexture** out);

    /** The bitmap's main texture, uploaded when needed; none for an empty bitmap. */
    static MGLTexture* Get(MBitmap& bitmap, MDrawerOpenGL& drawer, char repeat);

    /**
     * The texture to draw source (inclusive, bitmap pixels) with: the main texture when the
     * source is the whole bitmap, or when it is not tiled and the bitmap fits one texture;
     * otherwise a sub-texture holding just the source, and then, unless tiled, source becomes
     * (0, 0, width - 1, height - 1) of the sub-texture.
     */
    static MGLTexture* Get(MBitmap& bitmap, MRectT<int>& source, MDrawerOpenGL& drawer, char repeat);

    /** The mask's texture, uploaded when needed. */
    static MGLTexture* Get(MAlphaMask& mask, MDrawerOpenGL& drawer);

    //==========================================================================
    // Uploads

    /** Uploads bitmap (RGBA) into this texture; throws MException when OpenGL reports an error. */
    void Create(MBitmap& bitmap, char repeat);
    /** Uploads mask (ALPHA) at power-of-two sides of at least 4. */
    void Create(MAlphaMask& mask);
    /**
     * Checks the upload and sets linear sampling; throws MException "Error loading OpenGL
     * texture: " followed by the OpenGL error's text on an error.
     */
    void CreateFinish(char repeat);

    /** True when the texture can be drawn tiled or clamped as asked without another upload. */
    bool Suits(char repeat) const noexcept;

    //==========================================================================
    // Process-wide lists

    /** The number of texture objects alive. */
    static int GetLiveCount();
    /** Deletes the released names of the current context from it (the context current). */
    static void DeleteReleasedNames();
    /** Destroys every texture object, each through the picture that owns it. */
    static void DestroyAll();

    //==========================================================================
    // Data

    /** The bitmap whose pixels this object holds (bitmap textures and sub-textures); not owned. */
    MBitmap* SourceBitmap = nullptr;
    /** The mask whose coverage this object holds; not owned. */
    MAlphaMask* SourceMask = nullptr;
    /** The OpenGL texture name. */
    unsigned TextureName = 0;
    /** The context generation the name belongs to (MOpenGLContext::GetGeneration). */
    unsigned Generation = 0;
    /** FlagBits. */
    unsigned char Flags = 0;
    /** Size of the picture uploaded. */
    int ImageWidth = 0;
    int ImageHeight = 0;
    /** Size allocated in OpenGL. */
    int TextureWidth = 0;
    int TextureHeight = 0;
    /** The fraction of the texture the picture covers in each direction. */
    double ExtentU = 1.0;
    double ExtentV = 1.0;
    /** The main texture's whole picture, or the rectangle of the bitmap a sub-texture holds. */
    MRectT<int> SourceRect{0, 0, -1, -1};
    /** Sub-textures, owned, sorted by source rectangle (left, top, right, bottom). */
    std::vector<std::unique_ptr<MGLTexture>> SubTextures;
};
