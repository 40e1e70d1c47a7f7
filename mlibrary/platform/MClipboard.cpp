#include "platform/MClipboard.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "platform/MSDLFunctions_p.h"
#include "platform/MSDLVideo.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* message)
{
    throw MException::General(MStringT<60>::FromStaticText(message));
}

/** The item of another type than text that this process put on the clipboard. */
struct PrivateItem
{
    bool Present = false;
    MStringT<60> Type;
    MBuffer Bytes;
};

PrivateItem& GetPrivateItem()
{
    static PrivateItem item;
    return item;
}

bool IsTextType(const MStringT<60>& type)
{
    return type == MStringT<60>(MClipboard::TextType);
}

void EnsureClipboard()
{
    if (!MSDLVideo::IsStarted() || !MSDLVideo::HasSystemClipboard())
        Fail("Error accessing system clipboard.");
}

/** SDL's clipboard text, empty when there is none (one request to the selection's owner). */
std::string ReadSystemText()
{
    std::unique_ptr<char, decltype(MSDL::free)> text(MSDL::GetClipboardText(), MSDL::free);
    return text ? std::string(text.get()) : std::string();
}

/**
 * The characters of UTF-16 bytes up to the first zero unit. A byte-order mark chooses the order
 * and is dropped; without one the units are little-endian, the order text is written in here.
 */
MStringT<60> DecodeUTF16(const MBuffer& bytes)
{
    const uint8_t* data = bytes.GetData();
    int64_t count = bytes.GetSize() / 2;
    bool bigEndian = false;
    if (count > 0 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE)))
    {
        bigEndian = data[0] == 0xFE;
        data += 2;
        --count;
    }
    std::vector<char16_t> units;
    units.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
    {
        const uint8_t first = data[2 * i];
        const uint8_t second = data[2 * i + 1];
        const char16_t unit = bigEndian ? static_cast<char16_t>(first << 8 | second) : static_cast<char16_t>(second << 8 | first);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return MStringT<60>(units.data(), static_cast<int>(units.size()));
}

/** UTF-8 text as little-endian UTF-16 units followed by one zero unit. */
MBuffer EncodeUTF16(const std::string& utf8)
{
    MBuffer source;
    source.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(source);
    const int length = text.GetLength();
    MBuffer result;
    result.Allocate((static_cast<int64_t>(length) + 1) * 2);
    for (int i = 0; i < length; ++i)
    {
        const char16_t unit = text.GetAt(i).Code;
        result.GetData()[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        result.GetData()[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    result.GetData()[2 * length] = 0;
    result.GetData()[2 * length + 1] = 0;
    return result;
}
} // namespace

void MClipboard::Set(MStringT<60> type, MBuffer bytes)
{
    EnsureClipboard();
    PrivateItem& item = GetPrivateItem();
    if (IsTextType(type))
    {
        const std::string text = DecodeUTF16(bytes).GetSTDString();
        if (MSDL::SetClipboardText(text.c_str()) != 0)
            Fail("Error copying data to system clipboard.");
        item = PrivateItem();
        return;
    }
    // Other programs see an empty text from now on, as the clipboard holds nothing they read.
    if (MSDL::SetClipboardText("") != 0)
        Fail("Error copying data to system clipboard.");
    item.Present = true;
    item.Type = type;
    item.Bytes = bytes;
}

void MClipboard::Get(MStringT<60> type, MBuffer& bytes)
{
    EnsureClipboard();
    const PrivateItem& item = GetPrivateItem();
    const std::string text = ReadSystemText();
    if (!text.empty())
    {
        if (!IsTextType(type))
            Fail("Clipboard is empty.");
        bytes = EncodeUTF16(text);
        return;
    }
    if (!item.Present)
        Fail("System clipboard is empty.");
    if (IsTextType(type) || !(item.Type == type))
        Fail("Clipboard is empty.");
    const uint8_t* data = item.Bytes.GetData();
    int64_t size = item.Bytes.GetSize();
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    {
        data += 2;
        size -= 2;
    }
    if (size == 0)
        Fail("Clipboard is empty.");
    bytes.Allocate(size);
    std::memcpy(bytes.GetData(), data, static_cast<size_t>(size));
}

void MClipboard::Set(const MStringT<60>& text)
{
    Set(MStringT<60>(TextType), text.GetUTF16(1));
}

MStringT<60> MClipboard::Get()
{
    MBuffer bytes;
    Get(MStringT<60>(TextType), bytes);
    MStringT<60> text = DecodeUTF16(bytes);
    text.FixNewlines();
    text.CutOffInsideT(CutOffClassificators::BadCharacter());
    return text;
}

void MClipboard::Set(MXmlItem& item, char base64)
{
    if (base64)
    {
        Set(item.SaveBASE64());
        return;
    }
    MMemoryStream stream;
    item.SaveXML(stream, false, false);
    Set(stream.GetStringUTF8(1));
}

void MClipboard::Get(MXmlItem& item)
{
    const MStringT<60> text = Get();
    if (text.IsEmpty())
    {
        item.Clear();
        return;
    }
    const MBuffer bytes = text.GetUTF8(0);
    MMemoryStream stream;
    stream.Write(bytes.GetData(), bytes.GetSize());
    stream.Seek(0, MStream::SeekFromStart);
    // Read into a separate tree first: text that is no whole tree counts as no XML on the
    // clipboard and leaves the item as it was.
    MXmlItem loaded;
    try
    {
        loaded.Load(stream);
    }
    catch (MException&)
    {
        Fail("Clipboard is empty.");
    }
    item = loaded;
}
