#include "graphics/MFontProcessor.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MFont.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStream.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

std::vector<MFontProcessor*> MFontProcessor::FontProcessors;
MLock MFontProcessor::FontProcessorsLock;

namespace
{
int FreeTypeSizeAttempt(FT_FaceRec_* face, bool pixels, long width, long height)
{
    if (pixels)
        return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(width), static_cast<FT_UInt>(height));
    return FT_Set_Char_Size(face, width, height, 0, 0);
}

std::atomic<MFontProcessorSeam::SizeAttempt> SizeAttemptFunction{&FreeTypeSizeAttempt};

/** Two processor sizes are the same size. */
bool SameSize(double a, double b) noexcept { return std::fabs(a - b) < 0.0001; }

/**
 * Loads the glyph's shape into the face's slot, rendered to 8-bit coverage so that it fills the
 * cell that the layout gives it: `advance` (26.6), taken in whole pixels as the layout takes it.
 *
 * The auto-hinter's full hinting snaps stems and edges to the pixel grid and rounds the advance
 * to match; placed on those advances its shapes stand unevenly ("s econd"). The shape here is
 * hinted vertically only (FreeType's light target), then stretched horizontally to the cell
 * (within 0.8 to 1.25, the rest of the difference shared out on both sides) with sub-pixel
 * precision, so that the gaps between neighbouring glyphs stay close to those of the unhinted
 * design. False when FreeType cannot load or render the glyph so.
 */
bool LoadFittedShape(FT_Face face, FT_UInt index, FT_Pos advance)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The design's advance at this size, stretched like the shape by the face's transform.
        FT_Matrix transform;
        FT_Get_Transform(face, &transform, nullptr);
        const double natural = slot->linearHoriAdvance / 65536.0 * (transform.xx / 65536.0);
        const double cell = std::floor(advance / 64.0);
        if (natural > 0 && cell > 0)
        {
            const double scale = std::clamp(cell / natural, 0.8, 1.25);
            FT_Matrix stretch{static_cast<FT_Fixed>(std::lround(scale * 65536)), 0, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &stretch);
            FT_Outline_Translate(&slot->outline, std::lround((cell - natural * scale) * 32), 0);
        }
    }
    return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0;
}
} // namespace

MFontProcessorSeam::SizeAttempt MFontProcessorSeam::SetSizeAttempt(SizeAttempt attempt) noexcept
{
    return SizeAttemptFunction.exchange(attempt ? attempt : &FreeTypeSizeAttempt);
}

//==============================================================================
// MFontDescriptor

void MFontDescriptor::SetFace(FT_FaceRec_* face)
{
    if (!face->family_name)
        throw MException::General("Invalid font family name.");
    // The face's names are 8-bit; each byte becomes one character.
    Face = MStringT<60>(static_cast<const char*>(face->family_name));
    if (face->style_name && face->style_name[0])
    {
        const MStringT<60> style(static_cast<const char*>(face->style_name));
        // Cuts such as "Bold Italic", "Light" or "Condensed" need face names of their own. The
        // regular cut of Linux fonts is often named "Book" (DejaVu), "Roman" or "Normal": those
        // are the regular face, like "Regular" itself, or a regular request would find no file.
        bool plain = false;
        for (const char* name : {"regular", "book", "roman", "normal", "italic", "bold"})
            plain = plain || style == name;
        if (!plain)
            Face << " " << style;
    }
    Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    Bold = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 1 : 0;
}

void MFontDescriptor::Store(MXmlStore& store)
{
    MXmlItem& item = *store.Item;
    if (store.IsWriting())
    {
        item.SetAttribute("Path", MVariant(Path));
        item.SetAttribute("Face", MVariant(Face));
        if (Italic)
            item.SetAttribute("I", MVariant(static_cast<int8_t>(Italic)));
        if (Bold)
            item.SetAttribute("B", MVariant(static_cast<int8_t>(Bold)));
        return;
    }
    if (item.HasAttribute("Path"))
        Path = item.GetAttribute().GetString();
    if (item.HasAttribute("Face"))
        Face = item.GetAttribute().GetString();
    Italic = item.HasAttribute("I") ? static_cast<char>(item.GetAttribute().GetInt8()) : 0;
    Bold = item.HasAttribute("B") ? static_cast<char>(item.GetAttribute().GetInt8()) : 0;
}

//==============================================================================
// MFontCharacter

MFontCharacter::MFontCharacter() noexcept = default;
MFontCharacter::~MFontCharacter() = default;

//==============================================================================
// Character map

MFontCharacter* MFontProcessor::CharacterMap::Find(MChar code) const noexcept
{
    const std::vector<Entry>& bucket = Buckets[code.GetCode() & 31];
    const auto place = std::lower_bound(bucket.begin(), bucket.end(), code.GetCode(),
                                        [](const Entry& entry, char16_t key) { return entry.Code < key; });
    return (place != bucket.end() && place->Code == code.GetCode()) ? place->Record : nullptr;
}

void MFontProcessor::CharacterMap::Insert(MChar code, std::unique_ptr<MFontCharacter> record)
{
    std::vector<Entry>& bucket = Buckets[code.GetCode() & 31];
    const auto place = std::lower_bound(bucket.begin(), bucket.end(), code.GetCode(),
                                        [](const Entry& entry, char16_t key) { return entry.Code < key; });
    bucket.insert(place, Entry{code.GetCode(), record.get()});
    record.release();
    ++Count;
}

void MFontProcessor::CharacterMap::Clear() noexcept
{
    for (std::vector<Entry>& bucket : Buckets)
    {
        for (const Entry& entry : bucket)
            delete entry.Record;
        bucket.clear();
        bucket.shrink_to_fit();
    }
    Count = 0;
}

//==============================================================================
// MFontProcessor: loading and sizing

MFontProcessor::MFontProcessor() = default;

MFontProcessor::~MFontProcessor()
{
    Characters.Clear();
    CloseFace();
    FontData.Clear();
}

void MFontProcessor::CloseFace() noexcept
{
    // After MFont::Close the library has freed the face already (fonts of their own may be
    // destroyed after it).
    if (FTFace && MFont::Library && FaceGeneration == MFont::LibraryGeneration)
        FT_Done_Face(FTFace);
    FTFace = nullptr;
}

void MFontProcessor::Load(unsigned char* data, int size)
{
    CloseFace();
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Memory_Face(MFont::Library, data, size, 0, &face);
    if (error == FT_Err_Unknown_File_Format)
        throw MException::InvalidContents("Unknown font file format.");
    if (error || !face)
        throw MException::InvalidContents("Invalid font file format.");
    try
    {
        SetFace(face);
    }
    catch (...)
    {
        // The caller may free the bytes after a failure: the face must not outlive them.
        FT_Done_Face(face);
        throw;
    }
    FTFace = face;
    FaceGeneration = MFont::LibraryGeneration;
    Ascent = 0;
    Descent = 0;
    LineHeight = 0;
}

void MFontProcessor::Load(MStream& stream)
{
    // FontData is about to be replaced: the face reading it goes first.
    CloseFace();
    FontData.Clear();
    try
    {
        // A stream that knows its length is read in one piece: growing the copy step by step
        // would copy and fault in a face of some hundred kilobytes several times over.
        long long length = 0;
        try
        {
            length = stream.GetSize() - stream.GetPosition();
        }
        catch (const MException&)
        {
            // Unknown: copied piece by piece.
        }
        if (length > 0 && length <= INT_MAX)
        {
            const long long got = stream.Read(FontData.Prepare(length), length);
            FontData.Commit(std::max(got, 0LL));
        }
        stream.CopyTo(FontData, INT64_MAX);
        if (FontData.GetSize() > INT_MAX)
            throw MException::InvalidContents("Invalid font file format.");
        Load(const_cast<unsigned char*>(FontData.GetData()), static_cast<int>(FontData.GetSize()));
    }
    catch (const MException&)
    {
        FontData.Clear();
        throw;
    }
}

void MFontProcessor::Load(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    Load(file);
    Path = path;
    file.Close();
}

void MFontProcessor::SetSize(double height, double width)
{
    if (!FTFace)
        throw MException::General("Unable to accept required font size.");
    const MFontProcessorSeam::SizeAttempt attempt = SizeAttemptFunction.load();
    // The reduction factor is the single-precision 0.9 (0.8999999761581421 as a double).
    const double reduction = static_cast<double>(0.9f);
    double tried = height;
    for (;;)
    {
        int error;
        if (width < 0 || tried < 0)
        {
            // Pixel sizes; a mixed call (one size negative, the other positive) uses magnitudes.
            error = attempt(FTFace, true, static_cast<long>(static_cast<int>(std::fabs(width))),
                            static_cast<long>(static_cast<int>(std::fabs(tried))));
        }
        else
        {
            error = attempt(FTFace, false, static_cast<long>(static_cast<int>(64 * width)),
                            static_cast<long>(static_cast<int>(64 * tried)));
        }
        if (error == 0 && FTFace->size && FTFace->size->metrics.height > 0)
            break;
        tried *= reduction;
        if (!(tried > 1.0))
            throw MException::General("Unable to accept required font size.");
    }
    const FT_Size_Metrics& metrics = FTFace->size->metrics;
    Ascent = static_cast<int32_t>(metrics.ascender / 64);
    Descent = static_cast<int32_t>(-(metrics.descender / 64));
    LineHeight = std::max(Ascent + Descent, static_cast<int32_t>(metrics.height / 64));
    Height = tried;
    Width = width;
    AskedHeight = height;
}

void MFontProcessor::ApplySyntheticStyle(char bold, char italic)
{
    if (!FTFace)
        return;
    FT_Matrix matrix;
    if (italic && !Italic)
    {
        Italic = 1;
        matrix.xy = 0x4000;
        matrix.yx = 0;
        matrix.yy = 0x10000;
        matrix.xx = 0x10000;
        if (bold && !Bold)
        {
            Bold = 1;
            matrix.xx = 0x14000;
        }
    }
    else if (bold && !Bold)
    {
        Bold = 1;
        matrix.xx = 0x14000;
        matrix.xy = 0;
        matrix.yx = 0;
        matrix.yy = 0x10000;
    }
    else
    {
        return;
    }
    FT_Set_Transform(FTFace, &matrix, nullptr);
}

//==============================================================================
// MFontProcessor: glyphs

void MFontProcessor::GrabCharacter(MChar code, MFontCharacter& record)
{
    record.Grabbed = 1;
    if (!FTFace)
        return;
    record.GlyphIndex = FT_Get_Char_Index(FTFace, code.GetCode());
    if (record.GlyphIndex == 0)
        return;
    // Measuring and layout go by the auto-hinter's advances (whole pixels).
    if (FT_Load_Glyph(FTFace, record.GlyphIndex, FT_LOAD_FORCE_AUTOHINT) != 0)
        return;
    const FT_Vector advance = FTFace->glyph->advance;
    if (!LoadFittedShape(FTFace, record.GlyphIndex, advance.x) &&
        FT_Load_Glyph(FTFace, record.GlyphIndex, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT) != 0)
        return;
    const FT_GlyphSlot slot = FTFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.rows == 0 || bitmap.width == 0 || !bitmap.buffer)
    {
        record.Mask.reset();
    }
    else
    {
        record.Mask.reset();
        auto mask = std::make_unique<MAlphaMask>();
        const int width = static_cast<int>(bitmap.width);
        const int rows = static_cast<int>(bitmap.rows);
        mask->Create(MVector2DT<int>(width, rows));
        unsigned char* target = mask->GetItems();
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        for (int y = 0; y < rows; ++y)
        {
            // Rows are addressed through the pitch: gray bitmaps have none, but embedded
            // monochrome strikes are padded and may run bottom-up.
            const unsigned char* source = bitmap.pitch >= 0
                                              ? bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch
                                              : bitmap.buffer + static_cast<ptrdiff_t>(rows - 1 - y) * -bitmap.pitch;
            unsigned char* row = target + static_cast<ptrdiff_t>(y) * width;
            if (mono)
            {
                for (int x = 0; x < width; ++x)
                    row[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            else
            {
                std::memcpy(row, source, static_cast<size_t>(width));
            }
        }
        record.Mask = std::move(mask);
    }
    record.AdvanceX = static_cast<int32_t>(advance.x);
    record.AdvanceY = static_cast<int32_t>(advance.y / 64);
    record.BitmapLeft = slot->bitmap_left;
    record.BitmapTop = slot->bitmap_top;
}

MFontCharacter* MFontProcessor::GetCharacter(MChar code)
{
    MLockerT<1> locker(Lock);
    if (code.GetCode() < 256)
    {
        MFontCharacter& record = LowCharacters[code.GetCode()];
        if (!record.Grabbed)
            GrabCharacter(code, record);
        return &record;
    }
    if (MFontCharacter* record = Characters.Find(code))
        return record;
    auto record = std::make_unique<MFontCharacter>();
    GrabCharacter(code, *record);
    MFontCharacter* result = record.get();
    Characters.Insert(code, std::move(record));
    return result;
}

//==============================================================================
// MFontProcessor: sharing

MFontProcessor* MFontProcessor::GetFontProcessor(MFontDescriptor& descriptor, double height, double width)
{
    MLockerT<1> locker(FontProcessorsLock);
    const bool italic = descriptor.Italic != 0;
    const bool bold = descriptor.Bold != 0;
    for (MFontProcessor* processor : FontProcessors)
    {
        if (!(processor->Face == descriptor.Face) || (processor->Italic != 0) != italic || (processor->Bold != 0) != bold)
            continue;
        // A face that had to shrink to accept a size is found again by the size asked for too,
        // so that every request for it does not load another copy of the font file.
        if ((SameSize(processor->Height, height) || SameSize(processor->AskedHeight, height)) &&
            SameSize(processor->Width, width))
        {
            processor->RefCount.fetch_add(1);
            return processor;
        }
    }
    auto processor = std::make_unique<MFontProcessor>();
    processor->Load(descriptor.Path);
    processor->ApplySyntheticStyle(descriptor.Bold, descriptor.Italic);
    processor->SetSize(height, width);
    FontProcessors.reserve(FontProcessors.size() + 1);
    processor->RefCount.store(1);
    processor->Shared = 1;
    FontProcessors.push_back(processor.get());
    return processor.release();
}

void MFontProcessor::Release()
{
    if (!Shared)
    {
        delete this;
        return;
    }
    MLockerT<1> locker(FontProcessorsLock);
    if (RefCount.fetch_sub(1) - 1 > 0)
        return;
    const auto place = std::find(FontProcessors.begin(), FontProcessors.end(), this);
    if (place == FontProcessors.end())
        return;
    FontProcessors.erase(place);
    FontProcessors.shrink_to_fit();
    delete this;
}

void MFontProcessor::DestroyAll()
{
    std::vector<MFontProcessor*> processors;
    processors.swap(FontProcessors);
    for (MFontProcessor* processor : processors)
        delete processor;
}
