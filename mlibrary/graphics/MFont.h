#pragma once

// Fonts as styles and controls use them: the asked style, spacing adjustments and one reference
// to a shared font processor; text measurement; the font subsystem's process-wide state (FreeType
// library, installed font files and the lookup of a face by name and style).

#include "graphics/MFontProcessor.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <cstdint>
#include <memory>
#include <vector>

struct FT_LibraryRec_;

//==============================================================================
// MFontStyle

/** What a style asks for: face name, style flags and sizes. A plain value. */
class MFontStyle
{
public:
    /** Face name as in MFontDescriptor::Face. */
    MStringT<60> Face;
    /** Non-zero: bold asked. */
    char Bold = 0;
    /** Non-zero: italic asked. */
    char Italic = 0;
    /**
     * Non-zero: when no file of the face has the asked flags, any file of the face may be used
     * (the missing styles are then synthesised).
     */
    char AcceptAnyStyle = 1;
    /** Character height in points (one point one pixel); negative for a pixel size. */
    double Height = 0;
    /** Character width likewise; 0 means the same as the height. */
    double Width = 0;
};

//==============================================================================
// MFont

/**
 * A font: the style last asked for, spacing adjustments and one reference on a shared processor
 * (or a processor of its own from LoadFile). Measures texts with the character-width rule: a
 * character is (AdvanceX + SpaceBetweenChars) / 64 pixels, truncated per character, with the
 * capitals' glyphs for 'a' to 'z' while UpperCase is set; no kerning. Loading belongs to the GUI
 * thread; measuring may run on any thread. Not copyable.
 */
class MFont
{
public:
    /** No processor, zero spacing, AcceptAnyStyle set, sizes 0. */
    MFont() = default;
    /** Clear(). */
    virtual ~MFont();
    MFont(const MFont&) = delete;
    MFont& operator=(const MFont&) = delete;

    //==============================================================================
    // Loading

    /**
     * Makes the font show the style: nothing when a processor is held and the style is equal
     * (flags byte for byte, sizes within 1e-10, face ignoring case and diacritics, AcceptAnyStyle
     * as truth value); else takes the style, finds the file (GetSystemFontDescriptor), and
     * replaces the processor by a shared one with the asked flags synthesised where the file
     * lacks them. Throws MException; after a failed lookup the old processor is kept, after a
     * failed load the font has none.
     */
    void Load(const MFontStyle& style);

    /**
     * A font from a font file in a stream (embedded fonts): a processor of its own, loaded, with
     * missing styles synthesised, then sized. When loading or sizing throws, the exception passes
     * on and the unfinished processor stays attached (no glyphs, zero metrics).
     */
    void LoadFile(MStream& stream, char bold, char italic, double height, double width);

    /**
     * LoadFile of a font file in memory that stays as it is while the process runs (the
     * program's embedded data, MIsEmbeddedData): the face reads it where it lies, uncopied.
     */
    void LoadEmbeddedFile(const unsigned char* bytes, int size, char bold, char italic, double height, double width);

    /** Gives the processor back (an MException from that is swallowed, the pointer then kept). */
    void Clear();

    //==============================================================================
    // Measurement

    /** The glyph that measures and draws `code` (the capital for 'a'-'z' while UpperCase). Needs a processor. */
    MFontCharacter* GetCharacter(MChar code)
    {
        if (UpperCase && code >= u'a' && code <= u'z')
            code = MChar(code - 32);
        return Processor->GetCharacter(code);
    }

    /** The character-width rule: (AdvanceX + SpaceBetweenChars) / 64, truncated. Needs a processor. */
    int GetCharWidth(MChar code) { return (GetCharacter(code)->AdvanceX + SpaceBetweenChars) / 64; }

    /** The sum of the character widths of the whole text (control characters included); 0 without a processor. */
    int GetTextWidth(const MStringT<60>& text);
    /** The same for the length characters at text (a part of a longer string, measured in place). */
    int GetTextWidth(const MChar* text, int length);

    /**
     * The widest line's width and the total height of the text laid out without width limit
     * (only line feeds break). Implemented with the text layout engine.
     */
    MVector2DT<int> GetTextSize(const MStringT<60>& text);

    /**
     * How many characters to take for a line of at most maxWidth pixels, preferring a break after
     * white space: a line feed ends the line and is counted; a blank or control character marks a
     * break after itself. When the text does not fit and a break was seen, the result ends at the
     * last break (the breaking character counted, not measured). fittedWidth, when given,
     * receives the width of the taken part.
     */
    int GetTextLengthToFit(const MStringT<60>& text, int maxWidth, int* fittedWidth);
    /** The same for the length characters at text. */
    int GetTextLengthToFit(const MChar* text, int length, int maxWidth, int* fittedWidth);

    /**
     * How many characters fit into maxWidth without regard to white space: a line feed stops the
     * scan and is not counted; control characters other than tab count without width.
     */
    int GetTextLengthToFitNWA(const MStringT<60>& text, int maxWidth, int* fittedWidth);
    /** The same for the length characters at text. */
    int GetTextLengthToFitNWA(const MChar* text, int length, int maxWidth, int* fittedWidth);

    /**
     * The text rendered into a mask and turned a quarter turn: counter-clockwise when left is
     * non-zero, else clockwise. Implemented with the text layout engine.
     */
    void GetVerticalTextAlphaMask(MStringT<60> text, MAlphaMask& target, char left);

    //==============================================================================
    // State

    /** One reference on a shared processor, or a processor of its own (LoadFile); null when nothing is loaded. */
    MFontProcessor* Processor = nullptr;
    /** 1/64 pixel added to every character's advance. */
    int32_t SpaceBetweenChars = 0;
    /** Pixels by which glyphs are drawn higher. */
    int32_t VerticalShift = 0;
    /** Pixels added to the line height when lines are stacked. */
    int32_t VerticalSpace = 0;
    /** Non-zero: 'a' to 'z' are measured and drawn as 'A' to 'Z'. */
    char UpperCase = 0;
    /** The style last given to Load. */
    MFontStyle Style;

    //==============================================================================
    // Font subsystem (GUI thread)

    /** Counts a user of the font subsystem; the first creates the FreeType library. */
    static void Init();
    /**
     * Ends one Init; the last one frees the system-font list, every processor still listed
     * (whatever its references) and the FreeType library.
     */
    static void Close();

    /** Runs ReScanSystemFonts once per process. */
    static void ScanSystemFonts();

    /**
     * Fills SystemFonts with the ".ttf" and ".otf" files below the font folders (the global data
     * "Fonts" folder, "/Library/Fonts", "/System/Library/Fonts", "~/Library/Fonts", then
     * LinuxFontFolders). Faces already listed in "SystemFonts11all.cache" (per-user data folder)
     * are taken from it without opening their files; new files are read and the cache rewritten.
     * Never throws.
     */
    static void ReScanSystemFonts();

    /**
     * The font file of a face and style. Answers from "SystemFonts11.cache" when it knows the
     * lookup key (result Face, Bold and Italic as asked), else from SystemFonts (scanned on first
     * need): the entry of the face with the asked flags, or with acceptAnyStyle the face's first
     * entry. Throws MException "Font {0} was not found in the system." or "Font {0} was not found
     * in the system with correct styles." (code 0).
     */
    static void GetSystemFontDescriptor(const MStringT<60>& face, char bold, char italic, char acceptAnyStyle,
                                        MFontDescriptor& result);

    /**
     * The key of a lookup in "SystemFonts11.cache": the face's ASCII letters and digits, then "B"
     * or "0" for bold, then "I" or "0" for italic ("Open Sans" bold: "OpenSansB0").
     */
    static MStringT<60> GetLookupKey(const MStringT<60>& face, char bold, char italic);

    /** The FreeType library handle (null outside Init/Close). */
    static FT_LibraryRec_* Library;
    /** Init calls not yet matched by Close. */
    static int32_t Initialized;
    /**
     * Counts the FreeType libraries created. Faces belong to the library that opened them and
     * are freed with it: a processor that outlives its library must not close its face again.
     */
    static uint32_t LibraryGeneration;
    /**
     * One descriptor per font file found, owned, sorted by Face (case and diacritics ignored),
     * then regular, bold, italic, bold italic; equal entries in the order added.
     */
    static std::vector<std::unique_ptr<MFontDescriptor>> SystemFonts;
    /** Set once the scan has run in this process. */
    static char SystemFontsScanned;
    /** Non-zero (the default): lookups read and write "SystemFonts11.cache". */
    static char EnableSystemCache;
    /**
     * The folders of this machine scanned after the four standard ones ("/usr/share/fonts",
     * "/usr/local/share/fonts", "~/.local/share/fonts", "~/.fonts"); tests replace them.
     */
    static MStringList LinuxFontFolders;
};

//==============================================================================
// Test seam

/** Lets tests see how many font files the system-font scan opens. */
namespace MFontSeam
{
/** The number of font files the scan has opened in this process. */
int GetScanFileOpens() noexcept;
} // namespace MFontSeam
