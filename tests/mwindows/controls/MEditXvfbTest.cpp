// The edit field end to end on a real X server (Xvfb, no window manager), in the built-in
// "Charcoal" style: xdotool types non-ASCII text and a character outside the basic plane into
// it, Shift+Home and Ctrl+C put exactly that text on the clipboard for xclip, a text xclip owns
// is pasted with its tab and line break made blanks, and the keyboard button's window types into
// the edit until a click on the owner window closes it. The paste rules themselves run against
// the real clipboard as well. Each step waits for the window, the event or the text it needs,
// with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MEdit.h"

#include "kernel/MException.h"
#include "platform/MClipboard.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MKeyboardControl.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "../support/MTestControlServices.h"
#include "ControlsTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
class MEditXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
    }

    void TearDown() override
    {
        MSDLTestFixture::TearDown();
        MWindows::EnableGPU = SavedGPU;
    }

    /** Window-system events, queued events and repaints until the condition holds, at most ten seconds. */
    bool PassUntil(const std::function<bool()>& condition)
    {
        return PumpUntil([&] {
            Windows->ProcessEvents();
            return condition();
        });
    }

    MControl& MakeMain(const char* title, MVector2DT<int> size)
    {
        auto* main = new MWindow(*Module.GetRootControl(), "Main");
        main->Flags.AutoSize = false;
        main->WindowFlags.AutoSaveState = false;
        main->Size = size;
        main->MakeWindow(nullptr, title, false, MVector2DT<int>(0, 0), main->Size, false, false);
        main->Style = &Charcoal;
        return *main;
    }

    /** Shows the window and waits until the server shows it and gives it the keys. */
    void ShowAndWait(MControl& main, const std::string& title)
    {
        main.Show();
        System().FlushMessages(main);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + title + "$'");
        const std::string id = found.substr(0, found.find('\n'));
        ASSERT_FALSE(id.empty()) << "the window appears";
        ASSERT_TRUE(PassUntil([&] { return RunCommand("xdotool getwindowfocus") == id + "\n"; })) << "it has the keys";
    }

    /** What xclip reads from the clipboard (UTF-8); this process answers it meanwhile. */
    std::string ReadWithXclip()
    {
        const std::string output = Scratch.Home("xclip-output");
        const std::string done = Scratch.Home("xclip-done");
        std::filesystem::remove(output);
        std::filesystem::remove(done);
        std::system(("(timeout 10 xclip -o -selection clipboard > '" + output + "' 2>/dev/null; echo $? > '" + done +
                     "') &")
                        .c_str());
        EXPECT_TRUE(PassUntil([&] { return MScratchFolder::Read(done).find('\n') != std::string::npos; }));
        return MScratchFolder::Read(output);
    }

    /** Hands the bytes to xclip, which owns the clipboard from then on, and waits until it does. */
    void WriteWithXclip(const std::string& bytes)
    {
        const std::string input = Scratch.Home("xclip-input");
        MScratchFolder::Write(input, bytes);
        ASSERT_EQ(std::system(("timeout 10 xclip -i -selection clipboard '" + input + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_TRUE(PassUntil([&] {
            try
            {
                return MClipboard::Get().GetSTDString() == bytes;
            }
            catch (MException&)
            {
                return false;
            }
        }));
    }

    /** xdotool reads its text as UTF-8 only in a UTF-8 locale. */
    static void Xdotool(const std::string& arguments) { RunCommand("LC_ALL=C.UTF-8 xdotool " + arguments + " 2>&1"); }

    /**
     * Puts the keysyms on keys the server's map leaves empty, as a keyboard that has them does.
     * xdotool would otherwise map each character onto a spare key for the moment of its press,
     * and this SDL keeps its old copy of the map for that key (it never refreshes it), so the
     * character would not arrive. Keycode 8 stays free for xdotool.
     */
    static void BindKeys(const std::vector<std::string>& keysyms)
    {
        const std::string free = RunCommand("xmodmap -pke | awk 'NF == 3 && $2 != 8 {print $2}'");
        std::string command = "xmodmap";
        size_t at = 0;
        for (const std::string& keysym : keysyms)
        {
            const size_t end = free.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a free key for " << keysym;
            command += " -e 'keycode " + free.substr(at, end - at) + " = " + keysym + "'";
            at = end + 1;
        }
        RunCommand(command + " 2>&1");
    }

    MTexturedStyle Charcoal;
    int SavedGPU = 0;
};

/** Counts the change events of a control. */
class ChangeCounter : public MEventTarget
{
public:
    explicit ChangeCounter(MControl& control) { control.OnChange.Add(this, &ChangeCounter::OnChange); }
    void OnChange(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

MStringT<60> FromUTF8(const std::string& bytes)
{
    MBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    MStringT<60> text;
    text.SetUTF8(buffer);
    return text;
}

MStringT<60> Units(const std::u16string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

MButton* FindKey(MControl& root, const std::string& text)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->Content.GetText().GetSTDString() == text)
        return button;
    for (MControl* child : root.SubControls)
        if (MButton* found = FindKey(*child, text))
            return found;
    return nullptr;
}

MVector2DT<int> EditMiddle(const MControl& control)
{
    return control.WindowPosition + MVector2DT<int>(control.Size.X / 2, control.Size.Y / 2);
}
} // namespace

TEST_F(MEditXvfbTest, PastingFollowsTheEditsRules)
{
    MTestControlServices services;
    MControl& main = MakeMain("Kestowe paste", MVector2DT<int>(300, 100));
    MEdit& edit = PlaceControl<MEdit>(main, {10, 10, 289, 35}, "e", MStringT<60>(), 0);
    ChangeCounter changes(edit);
    const auto paste = [&](const std::string& clipboard, const std::u16string& text, int first, int end, int maximum) {
        MClipboard::Set(FromUTF8(clipboard));
        edit.SetText(Units(text));
        edit.SetMaxLength(maximum);
        edit.SetTextCursorPos(end);
        edit.SetSelection(first, end);
        MEventProcessor::Global.ExecuteEvents();
        changes.Count = 0;
        edit.PasteSelection();
        MEventProcessor::Global.ExecuteEvents();
    };
    constexpr int NoLimit = 2147483647;

    paste("a\tb\nc", u"", 0, -1, NoLimit);
    EXPECT_EQ(edit.GetText().GetSTDString(), "a b c") << "tab and line break become blanks";
    EXPECT_EQ(changes.Count, 1);

    edit.SetCharFilter(MCharFilter::Integer);
    paste("x-12.5y", u"", 0, -1, NoLimit);
    EXPECT_EQ(edit.GetText().GetSTDString(), "-125") << "the filter keeps the minus and the digits";
    edit.SetCharFilter(MCharFilter::All);

    paste(std::string(70000, 'a'), u"", 0, -1, NoLimit);
    EXPECT_EQ(edit.GetText().GetLength(), 65536) << "a paste is cut to 65,536 characters";
    paste(std::string(70000, 'a'), u"", 0, -1, 65540);
    EXPECT_EQ(edit.GetText().GetLength(), 65536) << "before the maximum length applies";
    paste(std::string(70000, 'a'), u"xy", 0, -1, 50000);
    EXPECT_EQ(edit.GetText().GetLength(), 50000) << "then to the maximum length";
    paste(std::string(65535, 'a') + "\xF0\x9F\x98\x80", u"", 0, -1, NoLimit);
    EXPECT_EQ(edit.GetText().GetLength(), 65535) << "the cut never splits a surrogate pair";
    paste("\xF0\x9F\x98\x80", u"ab", 0, -1, 3);
    EXPECT_EQ(edit.GetText().GetSTDString(), "ab") << "nor does the maximum length";

    paste("zz", u"abc", 0, -1, 3);
    EXPECT_EQ(edit.GetText().GetSTDString(), "abc") << "at the maximum length nothing is pasted";
    EXPECT_EQ(changes.Count, 0) << "and nothing changed";
    paste("zz", u"abc", 0, 1, 3);
    EXPECT_EQ(edit.GetText().GetSTDString(), "zbc") << "a selection makes room";
    paste("zz", u"abcd", 0, 1, 3);
    EXPECT_EQ(edit.GetText().GetSTDString(), "bcd") << "still over the maximum: the selection goes, nothing comes";
    EXPECT_EQ(changes.Count, 1) << "the owner hears of the deleted selection";

    // Copying widens a selection that splits a pair.
    edit.SetText(Units(u"a\xD83D\xDE00" u"b"));
    edit.SetSelection(1, 2);
    edit.CopySelection();
    EXPECT_EQ(MClipboard::Get().GetSTDString(), "\xF0\x9F\x98\x80");

    paste("", u"kept", 0, -1, NoLimit);
    EXPECT_EQ(edit.GetText().GetSTDString(), "kept");
    EXPECT_EQ(services.CallsOf("ShowError"), std::vector<std::string>{"ShowError e \"System clipboard is empty.\""});
}

TEST_F(MEditXvfbTest, TypingCopyingPastingAndTheKeyboardWindow)
{
    MControl& main = MakeMain("Kestowe edit", MVector2DT<int>(900, 600));
    MEdit& edit = PlaceControl<MEdit>(main, {20, 20, 319, 45}, "Search", MStringT<60>(), 1);
    ShowAndWait(main, "Kestowe edit");
    PointerAt(main, EditMiddle(edit), "click 1");
    ASSERT_TRUE(PassUntil([&] { return main.FocusedControl == &edit; }));

    // Non-ASCII text and a character outside the basic plane, typed as a user does.
    BindKeys({"udiaeresis", "ssharp", "eacute", "U1F600"});
    Xdotool("type --delay 30 'Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9\xF0\x9F\x98\x80'");
    const MStringT<60> typed = Units(u"Gr\u00FC\u00DFe \u00E9\U0001F600");
    ASSERT_TRUE(PassUntil([&] { return MEdit::IsSameText(edit.GetText(), typed); }))
        << "typed: " << edit.GetText().GetSTDString();

    Xdotool("key shift+Home");
    ASSERT_TRUE(PassUntil([&] { return edit.SelectionEnd == 0; }));
    Xdotool("key ctrl+c");
    EXPECT_EQ(ReadWithXclip(), "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9\xF0\x9F\x98\x80") << "exactly the typed text";

    WriteWithXclip("a\tb\nc");
    Xdotool("key ctrl+a");
    Xdotool("key ctrl+v");
    ASSERT_TRUE(PassUntil([&] { return edit.GetText().GetSTDString() == "a b c"; })) << edit.GetText().GetSTDString();

    // The keyboard button opens the keyboard window over the edit; two keys type there.
    PointerAt(main, EditMiddle(*edit.KeyboardButton), "click 1");
    ASSERT_TRUE(PassUntil([&] { return edit.KeyboardWindow != nullptr && edit.KeyboardWindow->IsWindowVisible(); }));
    MKeyboardControl& keyboard = *edit.KeyboardWindow;
    for (const char* key : {"Q", "W"})
    {
        MButton* button = FindKey(keyboard, key);
        ASSERT_NE(button, nullptr) << key;
        const int length = edit.KeyboardEdit->GetText().GetLength();
        PointerAt(keyboard, EditMiddle(*button), "click 1");
        ASSERT_TRUE(PassUntil([&] { return edit.KeyboardEdit->GetText().GetLength() == length + 1; })) << key;
    }
    EXPECT_EQ(edit.GetText().GetSTDString(), "a b c") << "the keys type into the window's own edit";

    // A click on the owner window, away from the keyboard, closes it; the edit takes the text.
    const MVector2DT<int> away(880, 580);
    const MVector2DT<int> onScreen = main.Position + away;
    ASSERT_FALSE(onScreen.X >= keyboard.Position.X && onScreen.X < keyboard.Position.X + keyboard.Size.X &&
                 onScreen.Y >= keyboard.Position.Y && onScreen.Y < keyboard.Position.Y + keyboard.Size.Y);
    PointerAt(main, away, "click 1");
    ASSERT_TRUE(PassUntil([&] { return !keyboard.IsWindowVisible() && edit.GetText().GetSTDString() == "a b cqw"; }))
        << edit.GetText().GetSTDString();
}
