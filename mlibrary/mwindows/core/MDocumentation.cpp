/*
 * Keeps the state of one documentation run and turns help text, captions and identifiers into page
 * HTML, page bytes, folder names and picture names. Only the context remembers anything between
 * calls: the windows already seen and the catalogue of control types. The text helpers work on
 * UTF-8 byte strings; FindNoCase drives both the tag replacement and the icon removal, and
 * DecodeUTF8 serves both EncodeLatin1 and SafePageName. The last functions touch the disk, to
 * probe for an unused picture name and to create and check a page folder.
 */
#include "mwindows/core/MDocumentation.h"

#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/styles/MWindows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

//==============================================================================
// MDocumentationContext

int MDocumentationContext::AddWindowID(const MStringT<60>& id)
{
    // WindowIDs stays sorted, so a binary search finds either the equal ID or the place where the
    // new one belongs.
    const auto at = std::lower_bound(WindowIDs.begin(), WindowIDs.end(), id,
                                     [](const MStringT<60>& a, const MStringT<60>& b) { return a < b; });
    if (at != WindowIDs.end() && *at == id)
        return 1;
    // Inserting at the position found keeps the order that the next search depends on; appending
    // would break it.
    WindowIDs.insert(at, id);
    return 0;
}

// Type names are compared exactly here, case included, by a linear search, because the catalogue
// is kept in the order met and is not sorted.
bool MDocumentationContext::HasControlType(const std::string& name) const
{
    return std::any_of(ControlTypes.begin(), ControlTypes.end(), [&](const auto& entry) { return entry.first == name; });
}

void MDocumentationContext::AddControlType(const std::string& name, std::string html)
{
    // The first entry for a name stays; HTML passed later for the same name is dropped.
    if (!HasControlType(name))
        ControlTypes.emplace_back(name, std::move(html));
}

namespace
{
// 255 bytes for a file name, less three digits and the four bytes of ".png", leaves 248.
constexpr std::size_t MaxPictureNameBytes = 248;

// Changes A-Z alone and ignores the locale, so the bytes of multi-byte UTF-8 characters compare
// unchanged.
char LowerASCII(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}


// One tag and the HTML put in its place. The tag includes its closing bracket, so a tag written
// with attributes does not match.
struct TagReplacement
{
    const char* Tag;
    const char* Html;
};

// The order matters: later replacements see what earlier ones produced.
constexpr TagReplacement Replacements[] = {
    {"<name>", "<span class=\"name\">"},
    {"</name>", "</span>"},
    {"<shortcut>", "<span class=\"shortcut\">"},
    {"</shortcut>", "</span>"},
    {"<shortcutnop>", "<span class=\"shortcutnop\">"},
    {"</shortcutnop>", "</span>"},
    {"<control>", "<span class=\"control\">"},
    {"</control>", "</span>"},
    {"<value>", "<span class=\"value\">"},
    {"</value>", "</span>"},
    {"<range>", "<span class=\"range\">"},
    {"</range>", "</span>"},
    {"<reference>", "<span class=\"reference\">"},
    {"</reference>", "</span>"},
    {"<symbol>", "<span class=\"symbol\">"},
    {"</symbol>", "</span>"},
    {"<example>", "<span class=\"example\">"},
    {"</example>", "</span>"},
    {"<cred>", "<span class=\"cred\">"},
    {"</cred>", "</span>"},
    {"<cblue>", "<span class=\"cblue\">"},
    {"</cblue>", "</span>"},
    {"<cgreen>", "<span class=\"cgreen\">"},
    {"</cgreen>", "</span>"},
    {"<module>", "<span class=\"module\">"},
    {"</module>", "</span>"},
    {"<p>", "<br />"},
    {"</p>", ""},
    {"<l1>", "<h3>"},
    {"</l1>", "</h3>"},
    {"<l2>", "<h2>"},
    {"</l2>", "</h2>"},
    {"<l3>", "<h2>"},
    {"</l3>", "</h2>"},
    {"<header1>", "<h3>"},
    {"</header1>", "</h3>"},
    {"<header2>", "<h2>"},
    {"</header2>", "</h2>"},
};

/** Decodes one UTF-8 character at i (advancing i); -1 for a malformed sequence (one byte consumed). */
long DecodeUTF8(const std::string& text, std::size_t& i)
{
    // The caller must pass i inside the text. Bytes are read as unsigned, since a plain char may
    // be negative from 0x80 on and would spoil the comparisons.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(i);
    if (first < 0x80)
    {
        ++i;
        return first;
    }
    // count is the number of continuation bytes and minimum the smallest code that needs this
    // length. For C3 A9, count is 1 and code starts as 3; adding the low six bits 0x29 gives 0xE9.
    int count = 0;
    long code = 0;
    long minimum = 0;
    if ((first & 0xe0) == 0xc0)
        count = 1, code = first & 0x1f, minimum = 0x80;
    else if ((first & 0xf0) == 0xe0)
        count = 2, code = first & 0x0f, minimum = 0x800;
    else if ((first & 0xf8) == 0xf0)
        count = 3, code = first & 0x07, minimum = 0x10000;
    else
    {
        ++i;
        return -1;
    }
    // The sequence is cut off by the end of the text. Consuming one byte only lets decoding resume
    // at the very next byte.
    if (i + static_cast<std::size_t>(count) >= text.size())
    {
        ++i;
        return -1;
    }
    for (int k = 1; k <= count; ++k)
    {
        if ((byte(i + static_cast<std::size_t>(k)) & 0xc0) != 0x80)
        {
            ++i;
            return -1;
        }
        code = (code << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3f);
    }
    // Refuses overlong forms, codes past the Unicode range and surrogates. C0 AF would decode to
    // "/" (0x2F), but that is below the minimum 0x80, so SafePageName never meets a separator in
    // disguise.
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
    {
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(count) + 1;
    return code;
}
} // namespace

//==============================================================================
// Help text to HTML

std::string MDocumentation::ProcessDocumentationString(const std::string& text)
{
    // Expects text with its tags still in plain form: after EscapeHTML, "<name>" reads
    // "&lt;name&gt;" and no longer matches.
    std::string result = text;
    for (const TagReplacement& replacement : Replacements)
    {
        const std::string tag = replacement.Tag;
        const std::string html = replacement.Html;
        for (std::size_t at = FindNoCase(result, tag, 0); at != std::string::npos;
             at = FindNoCase(result, tag, at + html.size()))
            result.replace(at, tag.size(), html);
    }
    return result;
}

std::size_t MDocumentation::FindNoCase(const std::string& text, const std::string& needle, std::size_t from)
{
    // An empty needle counts as not found; otherwise a caller looping over matches could go on
    // without end.
    if (needle.empty() || text.size() < needle.size())
        return std::string::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
    {
        std::size_t k = 0;
        while (k < needle.size() && LowerASCII(text[i + k]) == LowerASCII(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

void MDocumentation::ReplaceImgWithThis(std::string& text)
{
    // Every pass removes at least nine characters and inserts at most four, so this ends.
    for (std::size_t at = FindNoCase(text, "<img icon", 0); at != std::string::npos; at = FindNoCase(text, "<img icon", 0))
    {
        const std::size_t close = text.find('>', at);
        text.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
        std::size_t next = at;
        // Looks past blanks only to judge the next word; they stay in the text. "<img icon=3>
        // Click" becomes " Click", and "<img icon=3> opens" becomes "This opens". The cast keeps
        // bytes from 0x80 up from counting as blanks.
        while (next < text.size() && static_cast<unsigned char>(text[next]) <= 32)
            ++next;
        const char c = next < text.size() ? text[next] : '\0';
        const bool startsSentence = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!startsSentence)
            text.insert(at, "This");
    }
}

std::string MDocumentation::EscapeHTML(const std::string& text)
{
    // Must run before EncodeLatin1, or the "&" of the numeric references made there would be
    // escaped as well.
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        switch (c)
        {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += c;
        }
    return result;
}

std::string MDocumentation::EncodeLatin1(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        // "é" becomes the single byte E9, while "€" (U+20AC) becomes "&#8364;". DecodeUTF8
        // advances i even on failure, so the loop ends.
        const long code = DecodeUTF8(text, i);
        if (code < 0)
            result += '?';
        else if (code <= 0xff)
            result += static_cast<char>(code);
        else
            result += "&#" + std::to_string(code) + ";";
    }
    return result;
}

//==============================================================================
// Names and folders

MStringT<60> MDocumentation::FromUTF8(const std::string& text)
{
    MBuffer buffer;
    buffer.Attach(text.data(), static_cast<int64_t>(text.size()));
    MStringT<60> result;
    result.SetUTF8(buffer);
    return result;
}

MStringT<60> MDocumentation::SafePageName(const MStringT<60>& name)
{
    MStringT<60> cleaned = name;
    cleaned.ReplaceAllT(MStringT<60>("Orvalis "), MStringT<60>(), 0);
    const std::string bytes = cleaned.GetSTDString();
    std::string kept;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const std::size_t start = i;
        // Malformed bytes give -1 and so fall under the code < 32 test below.
        const long code = DecodeUTF8(bytes, i);
        // One folder name: no separator, no NUL or control character, nothing malformed.
        if (code < 32 || code == 127 || code == '/' || code == '\\' || (code >= 0x80 && code < 0xa0))
            continue;
        // Stops instead of skipping, so that no shorter character further on slips in behind the
        // gap. With 99 bytes kept, a two-byte character would make 101 and ends the name.
        if (kept.size() + (i - start) > 100)
            break;
        kept.append(bytes, start, i - start);
    }
    // Trimmed after the cut, because dropping characters or cutting at the limit can leave a space
    // at either end.
    const auto first = kept.find_first_not_of(' ');
    const auto last = kept.find_last_not_of(' ');
    kept = first == std::string::npos ? std::string() : kept.substr(first, last - first + 1);
    // Tested last, since " .. " turns into ".." only through the trimming.
    if (kept.empty() || kept == "." || kept == "..")
        kept = "Documentation";
    return FromUTF8(kept);
}

MStringT<60> MDocumentation::PictureName(const MStringT<60>& name, int folderLength)
{
    MStringT<60> result = name;
    result.ReplaceAllT(MChar(u'/'), MStringT<60>());
    result.ReplaceAllT(MChar(u'\\'), MStringT<60>());
    // A folder length of 240 leaves 10 characters; from 250 on the limit is 0 and the name becomes
    // empty.
    const int limit = std::max(0, 250 - folderLength);
    if (result.GetLength() > limit)
        result = result.GetSubString(0, limit);
    // A file name holds at most 255 bytes: the name, a number of up to three digits and ".png".
    while (result.GetLength() > 0 && result.GetSTDString().size() > MaxPictureNameBytes)
        result = result.GetSubString(0, result.GetLength() - 1);
    return result;
}

int MDocumentation::DisplayedWidth(int pixels)
{
    // 1000 pixels give 750, and 1200 give 900, which is capped at 800. Under the default rounding
    // mode 6 pixels (4.5) give 4.
    return std::min(800, static_cast<int>(std::nearbyint(pixels * 0.75)));
}

MStringT<60> MDocumentation::FreePictureFile(const MStringT<60>& folder, const MStringT<60>& name)
{
    MStringT<60> plain = name;
    plain << ".png";
    MStringT<60> file = MPathFormat<0>::AppendPath(folder, plain);
    // Each round tests the name built in the round before. The file is not created here, so the
    // caller has to write it before asking for the next name.
    for (int number = 0; number < 1000 && MFile::Exists(file); ++number)
    {
        MStringT<60> numbered = name;
        numbered << MStringT<60>(number) << ".png";
        file = MPathFormat<0>::AppendPath(folder, numbered);
    }
    return file;
}

void MDocumentation::PreparePrivateFolder(const MStringT<60>& folder)
{
    MFile::CreatePath(folder);
    const std::string native = MFileSystemRoot::GetNativePath(folder);
    struct stat info;
    // lstat describes a symbolic link itself and not its target, so a link fails the folder test.
    // The check follows CreatePath because the folder may have existed already, with another
    // owner.
    if (lstat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        throw MException::General(
            MStringT<60>::Format("The documentation folder \"{0}\" is not a folder of your own.").arg(folder));
    // The mask also covers the set-ID and sticky bits, so a mode such as 02700 is reset too. A
    // folder already at 0700 is left alone.
    if ((info.st_mode & 07777) != 0700 && chmod(native.c_str(), 0700) != 0)
        throw MException::General(
            MStringT<60>::Format("Could not make the documentation folder \"{0}\" private.").arg(folder));
}

MStringT<60> MDocumentation::GetBaseFolder()
{
    // The flag is read on each call, so changing it redirects later calls only.
    if (MWindows::EnableTestFeatures)
        return MPathFormat<0>::GetCorrectPath(MStringT<60>("~/DOCUMENTATION/HTML"));
    return MModule::GetDataPath_File_User_RootLevel(MStringT<60>("Documentations/HTML"), 0);
}
