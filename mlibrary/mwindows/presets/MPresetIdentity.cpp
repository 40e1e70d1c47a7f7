/*
 * Gives presets an identity and turns such an identity back into a position. GetPresetList
 * flattens a tree into a list of pointers, and an unnamed preset's ID is its position there, so
 * making and resolving that ID need lists built the same way from an unchanged tree. Named presets
 * are identified by their folder path, and GetPresetIDFromAttributes derives a key from the
 * settings themselves. The remaining functions tidy names and put text into sentence case.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringList.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/styles/MWindows.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

using namespace MPresetSupport;

namespace
{
bool IsBlank(MChar c) noexcept
{
    return c.GetCode() <= 32;
}

bool IsAsciiLower(char16_t c) noexcept
{
    return c >= u'a' && c <= u'z';
}

bool IsAsciiUpper(char16_t c) noexcept
{
    return c >= u'A' && c <= u'Z';
}

/** The index of the element in list (by address), -1 when absent. */
int IndexOf(const MPointerList<MXmlItem>& list, const MXmlItem* element) noexcept
{
    for (int i = 0; i < list.Count; ++i)
        if (list[i] == element)
            return i;
    return -1;
}

/**
 * The index form of an ID ("~" followed by an optional "-" and digits, or nothing): true with the
 * number (0 for no digits, clamped to int), false for any other text after the "~".
 */
bool ParseIndexForm(const MStringT<60>& id, int& index) noexcept
{
    int position = 1;
    const bool negative = position < id.GetLength() && id[position].GetCode() == u'-';
    if (negative)
        ++position;
    long long value = 0;
    for (; position < id.GetLength(); ++position)
    {
        const char16_t c = id[position].GetCode();
        if (c < u'0' || c > u'9')
            return false;
        // Clamping at every digit keeps the product far inside long long however many digits
        // follow: "~99999999999" gives 2147483647, whose negative also fits an int.
        value = std::min<long long>(value * 10 + (c - u'0'), INT_MAX);
    }
    index = static_cast<int>(negative ? -value : value);
    return true;
}

/** Hexadecimal SHA-256 of the bytes. */
MStringT<60> Sha256Text(const std::uint8_t* data, std::int64_t size)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data, static_cast<size_t>(size)) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw MException::General("The SHA-256 digest could not be computed.");
    static const char digits[] = "0123456789abcdef";
    MStringT<60> text("sha256:");
    for (unsigned int i = 0; i < length; ++i)
    {
        text << digits[digest[i] >> 4];
        text << digits[digest[i] & 15];
    }
    return text;
}

/** Every attribute but "ExchangeIndex" as "name=value;", in the element's order. */
MStringT<60> AttributeKey(const MXmlItem& preset)
{
    MStringT<60> key;
    const MStringAndHashT<24> exchange(MPresetManager::ExchangeIndex);
    for (const MAttribute* attribute = preset.GetFirstAttribute(); attribute; attribute = attribute->Next)
    {
        // Skipped so that presets differing in nothing else get one key: A=1, ExchangeIndex=5, B=2
        // gives "A=1;B=2;". The order of the attributes does count.
        if (attribute->GetName().Compare(exchange) == 0)
            continue;
        key << MStringT<60>(attribute->GetName().GetString());
        key << "=";
        key << attribute->Value.GetString();
        key << ";";
    }
    return key;
}
} // namespace

//==============================================================================
// The flat list and IDs

void MPresetManager::GetPresetList(MXmlItem& folder, MPointerList<MXmlItem>& list, bool skipRandomizer)
{
    const MXmlItem* setAsideSingle = nullptr;
    const MXmlItem* setAsideMulti = nullptr;
    if (skipRandomizer && !MWindows::EnableSecretFeatures)
    {
        setAsideSingle = FindFolder(folder, MStringT<60>(RandomizerFolder));
        setAsideMulti = FindFolder(folder, MStringT<60>(RandomizerMultiFolder));
    }
    // Folders are taken from a stack rather than by recursion: imported trees may nest deeply.
    std::vector<MXmlItem*> pending{&folder};
    std::vector<MXmlItem*> folders;
    while (!pending.empty())
    {
        MXmlItem* current = pending.back();
        pending.pop_back();
        folders.clear();
        for (MXmlItem* child = current->GetFirstChild(); child; child = child->GetNext())
        {
            // A folder's own presets come in document order, ahead of those in its subfolders.
            if (IsNamed(*child, PresetElement))
                list.Add(child);
            else if (IsNamed(*child, FolderElement) && child != setAsideSingle && child != setAsideMulti)
                folders.push_back(child);
        }
        // Stable, so folders that compare equal keep their document order and list positions are
        // repeatable.
        std::stable_sort(folders.begin(), folders.end(), [](const MXmlItem* a, const MXmlItem* b) {
            return CompareStrings(GetFolderName(*a), 0, GetFolderName(*b), 0, INT_MAX) < 0;
        });
        // Pushed in reverse because the back is taken next: with subfolders A and B, A ends up on
        // top and its whole subtree is listed before B.
        pending.insert(pending.end(), folders.rbegin(), folders.rend());
        // Folders are set aside just among the children of the starting folder; from here on none
        // is skipped.
        setAsideSingle = setAsideMulti = nullptr;
    }
}

// A named preset gets its folder path as ID, an unnamed one its position, such as "~4", which
// shifts when presets are added or removed before it. A preset absent from list gives "~-1", which
// GetPresetIndexByID resolves to -1.
MStringT<60> MPresetManager::GetPresetID(MXmlItem& preset, MPointerList<MXmlItem>& list)
{
    if (preset.HasAttribute(PresetName))
        return GetPresetIDBase(preset, MChar(u'~'));
    MStringT<60> id("~");
    id << MStringT<60>(IndexOf(list, &preset));
    return id;
}

// Walks up from the preset, putting each folder name in front, and stops at the element without a
// parent, so the root's name never appears. Preset "Warm" in folder "Vocal" of folder "Mine" gives
// "Mine~Vocal~Warm" with the separator "~".
MStringT<60> MPresetManager::GetPresetIDBase(MXmlItem& preset, MChar separator)
{
    MStringT<60> id = preset.GetAttribute(PresetName, MStringT<60>());
    for (MXmlItem* folder = preset.GetParent(); folder && folder->GetParent(); folder = folder->GetParent())
    {
        MStringT<60> prefix = GetFolderName(*folder);
        prefix << separator;
        prefix << id;
        id = prefix;
    }
    return id;
}

// Tries the cheap readings first, a position or a walk down the folders, and compares whole IDs
// when these settle nothing. An empty or unknown ID gives -1.
int MPresetManager::GetPresetIndexByID(MXmlItem& root, MPointerList<MXmlItem>& list, MStringT<60> id)
{
    if (id.IsEmpty())
        return -1;
    if (id[0].GetCode() == u'~')
    {
        int index = 0;
        // A number settles the matter here, one out of range giving -1. Other text may belong to a
        // name that itself begins with "~", so it goes on to the whole comparison.
        if (ParseIndexForm(id, index))
            return index >= 0 && index < list.Count ? index : -1;
    }
    else
    {
        MStringList parts;
        id.Split(MChar(u'~'), parts);
        // A trailing "~" gives no last part of its own.
        if (parts.Count > 0 && parts[parts.Count - 1].IsEmpty())
            parts.DeleteIndex(parts.Count - 1);
        // The parts before the last are folder names: "Mine~Vocal~Warm" goes down two folders and
        // looks for "Warm". A folder not found ends the walk with null.
        MXmlItem* folder = &root;
        for (int i = 0; folder && i + 1 < parts.Count; ++i)
            folder = FindFolder(*folder, parts[i]);
        if (folder && parts.Count > 0)
            for (MXmlItem* child = folder->GetFirstChild(); child; child = child->GetNext())
                if (IsNamed(*child, PresetElement) && child->HasAttribute(PresetName) &&
                    ExactlyEqual(child->GetAttribute().GetString(), parts[parts.Count - 1]))
                {
                    // A preset the split found by parts of other names has another ID.
                    const int index = IndexOf(list, child);
                    // The index is -1 for a preset that is in the tree but was left out of list,
                    // as when GetPresetList set its folder aside.
                    if (index >= 0 && ExactlyEqual(GetPresetIDBase(*child, MChar(u'~')), id))
                        return index;
                    break;
                }
    }
    // A name or folder name holding "~" splits at the wrong places: the ID is compared whole.
    for (int i = 0; i < list.Count; ++i)
        if (list[i]->HasAttribute(PresetName) && ExactlyEqual(GetPresetIDBase(*list[i], MChar(u'~')), id))
            return i;
    return -1;
}

//==============================================================================
// Keys

MStringT<60> MPresetManager::GetPresetIDFromAttributes(MXmlItem& preset)
{
    // An attribute key would not show child elements, so two different presets could share one;
    // hence the exception.
    if (preset.GetChildCount() > 0)
        throw MException::General("Cannot merge presets without names.");
    const MVariant& value = preset.GetValue();
    if (value.IsEmpty() || !preset.HasAttribute(Compressed) || preset.GetAttribute().GetInt32() == 0)
        return AttributeKey(preset);
    // The settings decide, not how some compressor at some level happened to pack them: a packed
    // preset gives the key its unpacked form gives, and settings with child elements the digest
    // of their binary XML without the exchange index.
    MXmlItem settings;
    try
    {
        LoadPresetXML(preset, settings);
    }
    catch (MException&)
    {
        // Damaged data cannot be unpacked: its stored form is all there is to compare.
        return value.GetString();
    }
    if (settings.GetChildCount() == 0)
        return AttributeKey(settings);
    // Works on the unpacked copy, so the preset itself keeps its exchange index.
    settings.DeleteAttribute(ExchangeIndex);
    MMemoryStream bytes;
    settings.SaveMBX(bytes, false);
    return Sha256Text(bytes.GetData(), bytes.GetSize());
}

MStringT<60> MPresetManager::GetPresetName(MXmlItem& preset)
{
    if (preset.HasAttribute(PresetName))
        return preset.GetAttribute().GetString();
    return GetPresetIDFromAttributes(preset);
}

//==============================================================================
// Names

void MPresetManager::FixPresetNames(MXmlItem& tree)
{
    MXmlItem::IteratorRecursive iterator;
    iterator.Reset(&tree);
    while (++iterator)
    {
        MXmlItem& element = *iterator.Get();
        // Nameless presets are passed over: an added empty name would switch their ID from
        // position to path.
        if (!IsNamed(element, PresetElement) || !element.HasAttribute(PresetName))
            continue;
        MStringT<60> name = element.GetAttribute().GetString();
        CutOffPlusDoubleSpaces(name);
        element.SetAttribute(PresetName, MVariant(name));
    }
}

// Trims both ends and shrinks each inner run of blanks to its last character: a space, a tab and a
// space between two words leave one space, while a single tab stays a tab.
void MPresetManager::CutOffPlusDoubleSpaces(MStringT<60>& text)
{
    int start = 0;
    int end = text.GetLength();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    MStringT<60> result;
    for (int i = start; i < end; ++i)
        if (!(IsBlank(text[i]) && i + 1 < end && IsBlank(text[i + 1])))
            result << text[i];
    text = result;
}

// Raises the first character and lowers the rest unless the text already looks like mixed case:
// "HELLO WORLD" becomes "Hello world", "my EQ" becomes "My EQ". Letters outside ASCII are left
// alone.
MStringT<60> MPresetManager::GetSentence(const MStringT<60>& text)
{
    int start = 0;
    int end = text.GetLength();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    if (start == end)
        return MStringT<60>();
    std::vector<char16_t> characters;
    for (int i = start; i < end; ++i)
        characters.push_back(text[i].GetCode());
    if (IsAsciiLower(characters[0]))
        characters[0] = static_cast<char16_t>(characters[0] - 32);
    bool keepRest = false;
    for (size_t i = 1; i < characters.size(); ++i)
    {
        const char16_t c = characters[i];
        if (IsAsciiLower(c) || IsAsciiUpper(c) || (c >= u'0' && c <= u'9'))
        {
            // The first ASCII letter or digit after the opening character decides for the whole
            // text. In "3D Verb" it is an upper-case D, so the result is "3d verb"; a digit lowers
            // the rest too, "x2 MAX" giving "X2 max".
            keepRest = IsAsciiLower(c);
            break;
        }
    }
    if (!keepRest)
        for (size_t i = 1; i < characters.size(); ++i)
            if (IsAsciiUpper(characters[i]))
                characters[i] = static_cast<char16_t>(characters[i] + 32);
    return MStringT<60>(characters.data(), static_cast<int>(characters.size()));
}
