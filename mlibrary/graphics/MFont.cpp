/*
 * Attaches a shared or private font processor to a font, keeps the process-wide FreeType state,
 * and measures text in whole pixels. Loading replaces the one processor pointer that the measuring
 * functions then ask for glyph widths, so a font measures zero until something is loaded. The
 * string overloads pass a character pointer and length to the pointer overloads, which do the
 * work. A static object registers the subsystem with MModule, whose Init and Close calls are
 * counted so that fonts share one library.
 */
#include "graphics/MFont.h"

#include "kernel/MException.h"
#include "kernel/MModule.h"
#include "kernel/MStream.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>

namespace
{
/** The character-width rule, or 0 for a font without processor (it measures nothing). */
int CharWidthOrZero(MFont& font, MChar code) { return font.Processor ? font.GetCharWidth(code) : 0; }

/** The characters of a text, measured in place; a borrowed 8-bit text is widened into copy first. */
const MChar* CharactersOf(const MStringT<60>& text, MStringT<60>& copy)
{
    // Null here means that the text holds no wide characters to point at. The result may point
    // into copy, so the caller has to keep copy alive as long as it reads the characters.
    if (const MChar* characters = text.GetCharacters())
        return characters;
    copy = text;
    copy.PrepareToModify();
    return copy.GetCharacters();
}

/** Starts and ends the font subsystem with every module. */
class ModuleFontSubsystem final : public MFontSubsystem
{
public:
    void Init() override { MFont::Init(); }
    void Close() override { MFont::Close(); }
};

// Needs static storage, because MModule is given only its address.
ModuleFontSubsystem TheModuleFontSubsystem;

// Registered during static initialisation, before main creates the first module.
[[maybe_unused]] const bool ModuleFontSubsystemRegistered = (MModule::SetFontSubsystem(&TheModuleFontSubsystem), true);
} // namespace

//==============================================================================
// Life cycle

MFont::~MFont() { Clear(); }

void MFont::Clear()
{
    if (!Processor)
        return;
    // The destructor comes through here, and an exception leaving a destructor would end the
    // program.
    try
    {
        Processor->Release();
        // Reached only when Release returned normally.
        Processor = nullptr;
    }
    catch (MException&)
    {
        // The reference could not be given back; keeping the pointer is the lesser harm.
    }
    catch (...)
    {
        MReportSystemException("MFont::Clear");
    }
}

void MFont::Init()
{
    if (Initialized++ == 0)
    {
        FT_Library library = nullptr;
        // A failure is not reported: Library stays null, yet the call counts, so creation is tried
        // again only after the count has returned to 0.
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
        Library = library;
        ++LibraryGeneration;
    }
}

void MFont::Close()
{
    // After two Init calls the first Close takes the count from 2 to 1 and returns; the second
    // reaches 0 and cleans up. A surplus Close stops at the first test, so the count never goes
    // negative.
    if (Initialized <= 0 || --Initialized > 0)
        return;
    SystemFonts.clear();
    SystemFonts.shrink_to_fit();
    // Reset together with the list, so that an empty list does not pass for a finished scan after
    // the next Init.
    SystemFontsScanned = 0;
    // Must precede FT_Done_FreeType, which frees the faces that processors use.
    MFontProcessor::DestroyAll();
    if (Library)
        FT_Done_FreeType(Library);
    Library = nullptr;
}

//==============================================================================
// Loading

void MFont::Load(const MFontStyle& style)
{
    if (Processor && Style.Bold == style.Bold && Style.Italic == style.Italic &&
        std::fabs(Style.Height - style.Height) < 1e-10 && std::fabs(Style.Width - style.Width) < 1e-10 &&
        Style.Face == style.Face && (Style.AcceptAnyStyle != 0) == (style.AcceptAnyStyle != 0))
        return;
    Style = style;
    MFontDescriptor descriptor;
    // Looked up before Clear, because this call can throw.
    GetSystemFontDescriptor(style.Face, style.Bold, style.Italic, style.AcceptAnyStyle, descriptor);
    // The asked flags, so that the processor synthesises what the file lacks.
    descriptor.Bold = style.Bold;
    descriptor.Italic = style.Italic;
    Clear();
    Processor = MFontProcessor::GetFontProcessor(descriptor, style.Height, style.Width);
}

void MFont::LoadFile(MStream& stream, char bold, char italic, double height, double width)
{
    Clear();
    // Attached before loading, so that the font still owns the processor if Load throws.
    Processor = new MFontProcessor();
    Processor->Load(stream);
    Processor->ApplySyntheticStyle(bold, italic);
    Processor->SetSize(height, width);
}

void MFont::LoadEmbeddedFile(const unsigned char* bytes, int size, char bold, char italic, double height, double width)
{
    Clear();
    Processor = new MFontProcessor();
    // The face only reads the bytes.
    Processor->Load(const_cast<unsigned char*>(bytes), size);
    Processor->ApplySyntheticStyle(bold, italic);
    Processor->SetSize(height, width);
}

//==============================================================================
// Measurement

int MFont::GetTextWidth(const MStringT<60>& text)
{
    MStringT<60> copy;
    return GetTextWidth(CharactersOf(text, copy), text.GetLength());
}

int MFont::GetTextWidth(const MChar* text, int length)
{
    if (!Processor)
        return 0;
    int width = 0;
    // Each width is truncated before adding: ten characters of 110/64 pixel give 10, not 17.
    for (int i = 0; i < length; ++i)
        width += GetCharWidth(text[i]);
    return width;
}

int MFont::GetTextLengthToFit(const MStringT<60>& text, int maxWidth, int* fittedWidth)
{
    MStringT<60> copy;
    return GetTextLengthToFit(CharactersOf(text, copy), text.GetLength(), maxWidth, fittedWidth);
}

int MFont::GetTextLengthToFit(const MChar* text, int length, int maxWidth, int* fittedWidth)
{
    // With 10 pixels per character and maxWidth 45, "ab cd" stops at 'd' (index 4, width 40) and
    // falls back to the blank: result 3, fittedWidth 20.
    int width = 0;
    int breakPosition = 0;
    int widthAtBreak = 0;
    int index = 0;
    for (; index < length; ++index)
    {
        const MChar c = text[index];
        if (c == 10)
        {
            breakPosition = index + 1;
            widthAtBreak = width;
            break;
        }
        if (c <= 32)
        {
            breakPosition = index + 1;
            widthAtBreak = width;
            // Control characters other than tab allow a break but add no width.
            if (c < 32 && c != 9)
                continue;
        }
        const int characterWidth = CharWidthOrZero(*this, c);
        if (width + characterWidth > maxWidth)
            break;
        width += characterWidth;
    }
    // Without a break seen, a long word is cut where it stops fitting; the result is 0 if even its
    // first character is too wide.
    if (index >= length || breakPosition == 0)
    {
        if (fittedWidth)
            *fittedWidth = width;
        return index;
    }
    if (fittedWidth)
        *fittedWidth = widthAtBreak;
    return breakPosition;
}

int MFont::GetTextLengthToFitNWA(const MStringT<60>& text, int maxWidth, int* fittedWidth)
{
    MStringT<60> copy;
    return GetTextLengthToFitNWA(CharactersOf(text, copy), text.GetLength(), maxWidth, fittedWidth);
}

int MFont::GetTextLengthToFitNWA(const MChar* text, int length, int maxWidth, int* fittedWidth)
{
    int width = 0;
    int index = 0;
    for (; index < length; ++index)
    {
        const MChar c = text[index];
        if (c == 10)
            break;
        if (c < 32 && c != 9)
            continue;
        const int characterWidth = CharWidthOrZero(*this, c);
        // No fallback to a blank: "ab cd" at 10 pixels each and maxWidth 45 gives 4 with width 40.
        if (width + characterWidth > maxWidth)
            break;
        width += characterWidth;
    }
    if (fittedWidth)
        *fittedWidth = width;
    return index;
}
