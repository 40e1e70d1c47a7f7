// The clipboard against a real X selection, with xclip as the other program. While xclip reads
// what this process put there, the window system's event handling must run to answer it, so
// each read waits for xclip's result file while pumping events, with a deadline. Nothing here
// waits for another program's answer on the thread that may own the selection: a program that
// asks this process for the selection's content would wait for it in turn.

#include "SDLTestSupport.h"

#include "../common/MScratchFolder.h"
#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "platform/MClipboard.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
class ClipboardXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        Fixture = std::make_unique<WindowSystemFixture>();
        Fixture->Create(Window, {0, 0});
        Display = XOpenDisplay(nullptr);
        ASSERT_NE(Display, nullptr);
    }

    void TearDown() override
    {
        if (Display)
            XCloseDisplay(Display);
    }

    /** The window that owns the clipboard selection now (the server answers; the owner is not asked). */
    ::Window ClipboardOwner() const { return XGetSelectionOwner(Display, XInternAtom(Display, "CLIPBOARD", False)); }

    /** The clipboard's text as this process reads it through SDL (which gives up on an owner that does not answer). */
    static std::string SystemText()
    {
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }

    /** What xclip reads from the clipboard (UTF-8). */
    std::string ReadWithXclip()
    {
        const std::string output = Scratch.Home("xclip-output");
        const std::string done = Scratch.Home("xclip-done");
        // A busy X server may refuse xclip's connection for a moment, or xclip may give up at its
        // time-out (well within the pump's deadline): a failed read is repeated.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            std::filesystem::remove(output);
            std::filesystem::remove(done);
            // In the background: this process must answer xclip's request meanwhile.
            std::system(("(timeout 10 xclip -o -selection clipboard > '" + output + "' 2>/dev/null; echo $? > '" + done + "') &").c_str());
            Fixture->PumpUntil(Window, [&] { return MScratchFolder::Read(done).find('\n') != std::string::npos; });
            if (MScratchFolder::Read(done) == "0\n")
                break;
        }
        EXPECT_EQ(MScratchFolder::Read(done), "0\n") << "xclip could not read the clipboard";
        return MScratchFolder::Read(output);
    }

    /**
     * Puts UTF-8 bytes on the clipboard through xclip, which keeps them until another program
     * takes over, and waits until the new owner hands out that text. The previous owner (this
     * process, or an earlier xclip) may hold the same text, so the owner must have changed too.
     */
    void WriteWithXclip(const std::string& bytes)
    {
        const std::string input = Scratch.Home("xclip-input");
        MScratchFolder::Write(input, bytes);
        const ::Window previous = ClipboardOwner();
        int status = -1;
        for (int attempt = 0; attempt < 5 && status != 0; ++attempt)
            status = std::system(("timeout 10 xclip -i -selection clipboard '" + input + "' >/dev/null 2>&1").c_str());
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(Fixture->PumpUntil(Window, [&] { return ClipboardOwner() != previous && SystemText() == bytes; }));
    }

    static std::string Message(const std::function<void()>& operation)
    {
        try
        {
            operation();
        }
        catch (MException& exception)
        {
            return exception.GetMessage().GetSTDString();
        }
        return "no exception";
    }

    MScratchFolder Scratch;
    std::unique_ptr<WindowSystemFixture> Fixture;
    MControl Window;
    ::Display* Display = nullptr;
};

TEST_F(ClipboardXvfbTest, TextGoesToOtherProgramsAsUTF8)
{
    MClipboard::Set(MStringT<60>(u"h\u00E9llo w\u00F6rld \u20AC"));
    EXPECT_EQ(ReadWithXclip(), "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC");

    // A literal's bytes are the characters 0-255 (é stays é, not U+FFE9).
    static const char latin1[] = "caf\xE9";
    MClipboard::Set(MStringT<60>::FromStaticText(latin1));
    EXPECT_EQ(ReadWithXclip(), "caf\xC3\xA9");
}

TEST_F(ClipboardXvfbTest, UTF16BytesOfEitherByteOrderAreDecoded)
{
    const uint8_t bigEndian[] = {0xFE, 0xFF, 0x00, 'h', 0x00, 0xE9, 0x00, 0x00, 0x00, 'x'};
    MBuffer bytes;
    bytes.Attach(bigEndian, sizeof bigEndian);
    MClipboard::Set(MStringT<60>(MClipboard::TextType), bytes);
    EXPECT_EQ(ReadWithXclip(), "h\xC3\xA9");  // up to the first zero unit

    const uint8_t littleEndian[] = {0xFF, 0xFE, 'o', 0x00, 'k', 0x00};
    bytes.Attach(littleEndian, sizeof littleEndian);
    MClipboard::Set(MStringT<60>(MClipboard::TextType), bytes);
    EXPECT_EQ(ReadWithXclip(), "ok");
}

TEST_F(ClipboardXvfbTest, PastedTextIsCleaned)
{
    WriteWithXclip("a\r\nb\rc\x01\x08\x0B\x1F\td\ne\xC3\xA9");
    EXPECT_EQ(MClipboard::Get().GetSTDString(), "a\nb\nc\td\ne\xC3\xA9");

    WriteWithXclip("\x01\x02\x1B");
    EXPECT_EQ(MClipboard::Get().GetSTDString(), "");
    MXmlItem item(MStringT<60>("Kept"));
    item.SetAttribute("a", MStringT<60>("1"));
    MClipboard::Get(item);  // an empty text clears the item
    EXPECT_FALSE(item.HasAttribute("a"));
}

TEST_F(ClipboardXvfbTest, TheRawTextTypeIsUTF16WithAZeroUnit)
{
    WriteWithXclip("hi\xE2\x82\xAC");
    MBuffer bytes;
    MClipboard::Get(MStringT<60>(MClipboard::TextType), bytes);
    const uint8_t expected[] = {'h', 0, 'i', 0, 0xAC, 0x20, 0, 0};
    ASSERT_EQ(bytes.GetSize(), static_cast<int64_t>(sizeof expected));
    EXPECT_EQ(std::memcmp(bytes.GetData(), expected, sizeof expected), 0);
}

TEST_F(ClipboardXvfbTest, XmlTreesRoundTripAsTextXmlAndAsTheBase64Line)
{
    MXmlItem tree(MStringT<60>("Preset"));
    tree.SetAttribute("Name", MStringT<60>(u"Warm pad \u00E9"));
    tree.AddSubItem(MStringT<60>("Value"))->SetAttribute("Gain", MStringT<60>("0.5"));

    for (const char base64 : {0, 1})
    {
        MClipboard::Set(tree, base64);
        const std::string shown = ReadWithXclip();
        if (base64)
            EXPECT_EQ(shown.front(), '$');
        else
            EXPECT_EQ(shown.rfind("<?xml", 0), 0u) << shown;
        // Another program puts the same text back; it pastes into the same tree.
        WriteWithXclip(shown);
        MXmlItem pasted;
        MClipboard::Get(pasted);
        EXPECT_EQ(pasted.GetName().GetSTDString(), "Preset");
        EXPECT_EQ(pasted.GetAttribute("Name", MStringT<60>()).GetSTDString(), "Warm pad \xC3\xA9");
        const MXmlItem* value = pasted.GetExistingSubItem(MStringT<60>("Value"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetAttribute("Gain", MStringT<60>()).GetSTDString(), "0.5");
    }
}

TEST_F(ClipboardXvfbTest, TextThatIsNoXmlLeavesTheItemAlone)
{
    WriteWithXclip("<unclosed");
    MXmlItem item(MStringT<60>("Kept"));
    item.SetAttribute("a", MStringT<60>("1"));
    EXPECT_NE(Message([&] { MClipboard::Get(item); }), "no exception");
    EXPECT_EQ(item.GetName().GetSTDString(), "Kept");
    EXPECT_EQ(item.GetAttribute("a", MStringT<60>()).GetSTDString(), "1");
}

TEST_F(ClipboardXvfbTest, OtherTypesStayInTheProcessUntilAnotherProgramTakesTheClipboard)
{
    const uint8_t data[] = {1, 2, 3, 0, 255};
    MBuffer bytes;
    bytes.Attach(data, sizeof data);
    MClipboard::Set(MStringT<60>("com.kestowe.preset"), bytes);
    MBuffer back;
    MClipboard::Get(MStringT<60>("com.kestowe.preset"), back);
    ASSERT_EQ(back.GetSize(), 5);
    EXPECT_EQ(std::memcmp(back.GetData(), data, 5), 0);
    EXPECT_EQ(ReadWithXclip(), "");  // other programs see an empty text
    EXPECT_EQ(Message([] { MClipboard::Get(); }), "Clipboard is empty.");
    EXPECT_EQ(Message([&] { MClipboard::Get(MStringT<60>("com.kestowe.other"), back); }), "Clipboard is empty.");

    WriteWithXclip("taken over");
    EXPECT_EQ(Message([&] { MClipboard::Get(MStringT<60>("com.kestowe.preset"), back); }), "Clipboard is empty.");
    EXPECT_EQ(MClipboard::Get().GetSTDString(), "taken over");
}
} // namespace
