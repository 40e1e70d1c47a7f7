#pragma once

// Font files as the system knows them (descriptors) and opened, sized FreeType faces with their
// glyph caches (processors), shared by every font of equal face, style and size.

#include "kernel/MChar.h"
#include "kernel/MKernelForward.h"
#include "kernel/MLock.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "graphics/MGraphicsForward.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct FT_FaceRec_;

//==============================================================================
// MFontDescriptor

/** A font file known by path, face name and style flags. A plain value. */
class MFontDescriptor
{
public:
    MFontDescriptor() = default;
    MFontDescriptor(const MFontDescriptor&) = default;
    MFontDescriptor& operator=(const MFontDescriptor&) = default;
    virtual ~MFontDescriptor() = default;

    /**
     * Fills Face, Italic and Bold from an opened face (Path is left alone). The face name is the
     * family name (each byte one character), followed by a blank and the style name when that is
     * not empty and is none of "regular", "italic", "bold" (case and diacritics ignored). Italic is
     * bit 0 and Bold bit 1 of the face's style flags. Throws MException "Invalid font family
     * name." (code 0) when the face has no family name.
     */
    void SetFace(FT_FaceRec_* face);

    /**
     * Writes or reads the descriptor on the store's current element. Writing: "Path" and "Face"
     * always, "I" and "B" (8-bit integers) only when the flag is set. Reading: "Path" and "Face"
     * when present (else unchanged), Italic and Bold from "I" and "B" when present, else 0.
     */
    void Store(MXmlStore& store);

    /** The font file; empty for a face read from a stream. */
    MStringT<60> Path;
    /** The face name (see SetFace). */
    MStringT<60> Face;
    /** Non-zero for an italic face (or an asked italic style). */
    char Italic = 0;
    /** Non-zero for a bold face (or an asked bold style). */
    char Bold = 0;
};

//==============================================================================
// MFontCharacter

/**
 * One cached glyph. A record that was never grabbed is all zero with no mask. Owns its mask;
 * not copyable (records stay at their address for the processor's lifetime).
 */
class MFontCharacter
{
public:
    MFontCharacter() noexcept;
    ~MFontCharacter();
    MFontCharacter(const MFontCharacter&) = delete;
    MFontCharacter& operator=(const MFontCharacter&) = delete;

    /** Set once the glyph was looked up, also when the face has no glyph for the code. */
    char Grabbed = 0;
    /** FreeType's glyph index; 0 when the face has no glyph for the code. */
    uint32_t GlyphIndex = 0;
    /** Horizontal advance in 1/64 pixel (26.6 fixed point). */
    int32_t AdvanceX = 0;
    /** Vertical advance in whole pixels. */
    int32_t AdvanceY = 0;
    /** Pixels from the pen position to the left edge of the glyph's pixels. */
    int32_t BitmapLeft = 0;
    /** Pixels from the baseline up to the top row of the glyph's pixels. */
    int32_t BitmapTop = 0;
    /**
     * The glyph's coverage, exactly the rendered glyph's width and height; null for a blank or a
     * missing glyph.
     */
    std::unique_ptr<MAlphaMask> Mask;
};

//==============================================================================
// MFontProcessor

/**
 * One FreeType face loaded from a file or from memory, set to one character size, with the cache
 * of the glyphs it has rendered. Shared processors come from GetFontProcessor and go back with
 * Release; a processor made directly (embedded fonts) belongs to its maker and is destroyed by
 * Release too. Glyph lookups (GetCharacter) may run on any thread; the records they return stay
 * valid and unchanged until the processor is destroyed. Not copyable.
 *
 * MFont::Init must have created the FreeType library before anything is loaded.
 */
class MFontProcessor : public MFontDescriptor
{
public:
    MFontProcessor();
    /** Frees every glyph, closes the face and the font bytes. Does not touch FontProcessors. */
    ~MFontProcessor() override;
    MFontProcessor(const MFontProcessor&) = delete;
    MFontProcessor& operator=(const MFontProcessor&) = delete;

    //==============================================================================
    // Loading and sizing

    /**
     * Opens face 0 of the font in the memory block, which must stay valid while the face lives;
     * sets Face, Italic and Bold from it and the metrics to 0. Throws MException (code 256)
     * "Invalid file contents. Unknown font file format." or "Invalid file contents. Invalid font
     * file format.", or "Invalid font family name.".
     */
    void Load(unsigned char* data, int size);
    /** Loads the rest of the stream, copied into FontData first. FontData is cleared on failure. */
    void Load(MStream& stream);
    /** Loads the font file at path and sets Path; file errors pass through unchanged. */
    void Load(const MStringT<60>& path);

    /**
     * Sizes the face: height and width in points (one point one pixel), or, when negative, in
     * pixels; a width of 0 means the height. A size the face refuses is retried with the height
     * times 0.9 (single precision) while it stays above 1.0; a pixel size is tried once. Sets
     * Ascent, Descent, LineHeight, Height (the accepted height) and Width. Throws MException
     * "Unable to accept required font size." (code 0).
     */
    void SetSize(double height, double width);

    /**
     * Applies the synthetic styles that the face lacks: italic shears by 0.25, bold stretches
     * horizontally by 1.25 (both together when both are asked). Sets Italic or Bold for what it
     * synthesises. Must come before SetSize and before any glyph is grabbed.
     */
    void ApplySyntheticStyle(char bold, char italic);

    //==============================================================================
    // Glyphs

    /**
     * Renders one glyph (8-bit anti-aliased, with the synthetic transform) into the record and
     * sets Grabbed. The advance is the auto-hinter's (whole pixels for untransformed faces); the
     * shape is hinted vertically only and fitted to that advance, so that glyphs placed on whole
     * pixels keep even gaps. A code the face lacks (index 0) or cannot render leaves the record's
     * other fields unchanged. Not locked: GetCharacter calls it under Lock.
     */
    void GrabCharacter(MChar code, MFontCharacter& record);

    /**
     * The cached record of the code, rendered on first use; never null. Codes 0-255 are held in
     * LowCharacters, others in Characters. Thread-safe (takes Lock). The record stays at its
     * address and unchanged while the processor exists.
     */
    MFontCharacter* GetCharacter(MChar code);

    //==============================================================================
    // Sharing

    /**
     * A shared processor for the descriptor's face and style flags at the sizes, holding one new
     * reference for the caller: an existing one whose Face (case and diacritics ignored), Italic,
     * Bold (as truth values), Height and Width (within 0.0001) match, else a new one loaded from
     * the descriptor's Path with missing styles synthesised. Failures throw MException and leave
     * no processor behind.
     */
    static MFontProcessor* GetFontProcessor(MFontDescriptor& descriptor, double height, double width);

    /**
     * Gives back one reference: a processor that is not Shared is destroyed at once; a shared one
     * is removed from FontProcessors and destroyed with its last reference. The caller must not
     * use the pointer afterwards.
     */
    void Release();

    /** Destroys every processor still in FontProcessors, whatever its references (MFont::Close). */
    static void DestroyAll();

    //==============================================================================
    // State

    /** References held; changed atomically and only under FontProcessorsLock. */
    std::atomic<int32_t> RefCount{0};
    /** Set when the processor was made by GetFontProcessor and is listed in FontProcessors. */
    char Shared = 0;
    /** The FreeType face (null until loaded). */
    FT_FaceRec_* FTFace = nullptr;
    /** MFont::LibraryGeneration when FTFace was opened. */
    uint32_t FaceGeneration = 0;
    /** Guards the glyph cache and the face's glyph slot. */
    MLock Lock;
    /** The font file's bytes, read by FreeType for the face's whole lifetime. */
    MMemoryStream FontData;
    /** The character height the face accepted (negative: pixels). */
    double Height = 0;
    /** The character width as asked (0: same as the height; negative: pixels). */
    double Width = 0;
    /** The character height asked of SetSize (Height may be smaller when the face refused it). */
    double AskedHeight = 0;
    /** The glyphs of codes 0 to 255, indexed by code. */
    std::array<MFontCharacter, 256> LowCharacters;

    /**
     * The glyphs of codes from 256 up: 32 buckets chosen by the low five bits of the code, each
     * sorted by code. Records are owned and never move or go away before the processor.
     */
    class CharacterMap
    {
    public:
        /** The record of the code, or null. */
        MFontCharacter* Find(MChar code) const noexcept;
        /** Inserts a record for a code that is not in the map; takes ownership. */
        void Insert(MChar code, std::unique_ptr<MFontCharacter> record);
        /** Deletes every record. */
        void Clear() noexcept;
        /** The number of records. */
        int GetCount() const noexcept { return Count; }

    private:
        struct Entry
        {
            char16_t Code;
            MFontCharacter* Record;
        };
        std::array<std::vector<Entry>, 32> Buckets;
        int Count = 0;

    public:
        CharacterMap() = default;
        ~CharacterMap() { Clear(); }
        CharacterMap(const CharacterMap&) = delete;
        CharacterMap& operator=(const CharacterMap&) = delete;
    };
    /** The glyphs of codes from 256 up. */
    CharacterMap Characters;

    /** Pixels above the baseline. */
    int32_t Ascent = 0;
    /** Pixels below the baseline, positive. */
    int32_t Descent = 0;
    /** Pixels from one baseline to the next; at least Ascent + Descent. */
    int32_t LineHeight = 0;

    //==============================================================================
    // Process-wide list of shared processors

    /** The shared processors in the order of creation, owned. Guarded by FontProcessorsLock. */
    static std::vector<MFontProcessor*> FontProcessors;
    /** Guards FontProcessors and the reference counts of its processors. */
    static MLock FontProcessorsLock;

private:
    /** Closes FTFace unless the library that opened it has gone; FTFace becomes null. */
    void CloseFace() noexcept;
};

//==============================================================================
// Test seam

/** Lets tests stand in for FreeType's size calls (faces that refuse sizes). */
namespace MFontProcessorSeam
{
/**
 * One sizing attempt: pixels true for FT_Set_Pixel_Sizes(face, width, height), false for
 * FT_Set_Char_Size(face, width, height, 0, 0) in 1/64 point. Returns FreeType's error code
 * (0 accepted; the size's line height must still be positive).
 */
using SizeAttempt = int (*)(FT_FaceRec_* face, bool pixels, long width, long height);

/** Installs an attempt function (null restores FreeType's); returns the previous one. */
SizeAttempt SetSizeAttempt(SizeAttempt attempt) noexcept;
} // namespace MFontProcessorSeam
