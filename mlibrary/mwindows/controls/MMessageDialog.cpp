#include "mwindows/controls/MMessageDialog.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDialogsSupport_p.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <vector>

using namespace MDialogsDetail;

namespace
{
/** The widest block the message wraps into, in standard units. */
constexpr int MessageWidthLimit = 800;

const MColor Green(0, 127, 27, 255);
const MColor Red(127, 0, 0, 255);

/**
 * The message of a dialog: a block as wide as the message's natural width, but no wider than
 * 800 standard units of the style, and as high as the message wrapped to that width needs. It
 * takes all the room the window gives it.
 */
class MessageInfo final : public MStatic
{
public:
    MessageInfo(MControl& parent, const MContent& message) : MStatic(parent, "Info", message, 1) {}

    void GetMinimalClientAreaSize(int& width, int& height) override
    {
        MControlMeasuringDrawer measuring(*this);
        const MContent content = GetContent(nullptr, MVector2DT<int>(0, 0));
        int naturalWidth = 0;
        int naturalHeight = 0;
        content.GetSize(measuring.Get(), naturalWidth, naturalHeight);
        width = std::min(naturalWidth, RequireStyle().ConvertStandardX(MessageWidthLimit));
        height = content.GetHeight(measuring.Get(), width);
    }
};

/** One button of a shown dialog: its face, the modal value it ends the dialog with, its colour (null: none). */
struct ButtonSpec
{
    MContent Face;
    MModalValue::Enum Value;
    const MColor* Color;
};

/** How one function shows its dialog. */
struct DialogSpec
{
    const char* DefaultCaption;
    MStdBitmap::Enum Picture;
    std::vector<ButtonSpec> Buttons;
    int DefaultButton;
    bool CloseOnEscape;
    bool CloseOnDeactivation;
};

/** The caption of a standard button: the label with the icon on its right. */
MContent Face(const char* label, MStdIcon::Enum icon)
{
    return MContent(label, icon, MSide::Right);
}

/** The colour of the button at index: green for the default button, red for the others. */
const MColor* DefaultGreen(int index, int defaultButton)
{
    return index == defaultButton ? &Green : &Red;
}

/** Builds the dialog, shows it modally and returns the modal value that ended it. */
MModalValue::Enum RunDialog(MControl& parent, const MContent& message, const MStringT<60>& caption,
                            const DialogSpec& spec)
{
    // Taken before the window is built, so that the cursor is back also when building throws.
    MNormalCursor normalCursor(parent);
    const int count = static_cast<int>(spec.Buttons.size());
    MMessageDialogWindow window(parent, caption.IsEmpty() ? MStringT<60>(spec.DefaultCaption) : caption, message,
                                MContent(spec.Picture), count, spec.DefaultButton);
    for (int i = 0; i < count; ++i)
    {
        const ButtonSpec& button = spec.Buttons[static_cast<std::size_t>(i)];
        window.Buttons[i]->SetContent(button.Face);
        window.Buttons[i]->ModalValue = button.Value;
        if (button.Color != nullptr)
            window.Buttons[i]->Colorize = *button.Color;
    }
    window.Flags.CloseOnEscape = spec.CloseOnEscape;
    window.WindowFlags.CloseModalWindowsOnDeactivation = spec.CloseOnDeactivation;
    return window.DoModal();
}
} // namespace

//==============================================================================
// MMessageDialogWindow

MMessageDialogWindow::MMessageDialogWindow(MControl& parent, const MStringT<60>& caption, MContent message,
                                           MContent image, int buttonCount, int defaultButton)
    : MWindow(DialogRoot(parent), MStringT<60>())
{
    MakeWindow(&parent, caption, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    WindowFlags.ResizableX = false;
    WindowFlags.ResizableY = false;
    WindowFlags.AutoDetectResizability = false;
    WindowFlags.CloseModalWindowsOnDeactivation = false;
    WindowFlags.AutoSaveState = false;

    Image = new MStatic(*this, "Image", image);

    // The window's own copy of the message, centred; a plain one-line message (vertically
    // centred, single line) may wrap inside the window.
    MContentData& data = message.Change();
    data.Alignment = MAlignment::CenterCenter;
    if (data.TextAlignment.GetBits() == 24)
        data.TextAlignment = MSet<char>(8);
    Info = new MessageInfo(*this, message);
    SetClientLayout(Info);
    Info->LayoutRatio = MVector2DT<int>(100, 100);
    Info->LayoutBorder = MVector2DT<int>(10, 10);
    Info->MinimalClientSize.X = 150;

    auto* row = new MLayoutBottom(*this);
    buttonCount = std::clamp(buttonCount, 0, MaximalButtons);
    for (int i = 0; i < buttonCount; ++i)
    {
        MStringT<60> id("Button");
        id << static_cast<char>('0' + i);
        auto* button = new MButton(*this, id, MContent("", MSet<char>(24)));
        row->Add(*button);
        button->ModalValue = MModalValue::Ok;
        button->MinimalClientSize.Y = 24;
        Buttons[i] = button;
    }
    if (defaultButton >= 0 && defaultButton < buttonCount)
    {
        Buttons[defaultButton]->SetDefault();
        Buttons[defaultButton]->SetFocus();
    }

    new MLayoutBottom(*this);
    (new MLayoutLeft(*this))->Add(*Image);
    CaptionButtons = 0;
}

MMessageDialogWindow::~MMessageDialogWindow() = default;

//==============================================================================
// The functions

void MShowError(MControl& parent, const MContent& message, const MStringT<60>& caption)
{
    RunDialog(parent, message, caption,
              {"Error", MStdBitmap::Exclamation, {{Face("Close", MStdIcon::Close), MModalValue::Ok, nullptr}}, 0, true,
               false});
}

void MShowInfo(MControl& parent, const MContent& message, const MStringT<60>& caption)
{
    RunDialog(parent, message, caption,
              {"Information", MStdBitmap::Notice, {{Face("Close", MStdIcon::Close), MModalValue::Ok, nullptr}}, 0,
               true, false});
}

void MShowInfoOK(MControl& parent, const MContent& message, const MStringT<60>& caption)
{
    RunDialog(parent, message, caption,
              {"Information", MStdBitmap::Notice, {{Face("Ok", MStdIcon::Ok), MModalValue::Ok, nullptr}}, 0, true,
               false});
}

char MShowYesNo(MControl& parent, const MContent& message, char yesIsDefault, const MStringT<60>& caption,
                char closeOnDeactivation)
{
    const int defaultButton = yesIsDefault != 0 ? 0 : 1;
    const MModalValue::Enum result =
        RunDialog(parent, message, caption,
                  {"Question",
                   MStdBitmap::Question,
                   {{Face("Yes", MStdIcon::Ok), MModalValue::Yes, DefaultGreen(0, defaultButton)},
                    {Face("No", MStdIcon::Cancel), MModalValue::No, DefaultGreen(1, defaultButton)}},
                   defaultButton,
                   false,
                   closeOnDeactivation != 0});
    return result == MModalValue::Yes ? 1 : 0;
}

int MShowYesNoIgnore(MControl& parent, const MContent& message, int defaultButton, const MStringT<60>& caption)
{
    const int shownDefault = defaultButton == 0 || defaultButton == 1 ? defaultButton : 2;
    // Its own colour rule: with "Yes" as the default, "Yes" is the red one.
    const bool yesFirst = defaultButton == 0;
    const MModalValue::Enum result =
        RunDialog(parent, message, caption,
                  {"Question",
                   MStdBitmap::Question,
                   {{Face("Yes", MStdIcon::Ok), MModalValue::Yes, yesFirst ? &Red : &Green},
                    {Face("No", MStdIcon::Cancel), MModalValue::No, yesFirst ? &Green : &Red},
                    {Face("Ignore", MStdIcon::Help), MModalValue::Ok, nullptr}},
                   shownDefault,
                   false,
                   false});
    if (result == MModalValue::Ok)
        return -1;
    // Only "Yes" answers yes: a close request is no answer, and for questions such as whether to
    // overwrite a damaged file, taking it as "Yes" would destroy the user's data.
    return result == MModalValue::Yes ? 1 : 0;
}

int MShowYesNoCancel(MControl& parent, const MContent& message, int defaultButton, const MStringT<60>& caption)
{
    return RunDialog(parent, message, caption,
                     {"Question",
                      MStdBitmap::Question,
                      {{Face("Yes", MStdIcon::Ok), MModalValue::Yes, DefaultGreen(0, defaultButton)},
                       {Face("No", MStdIcon::Cancel), MModalValue::No, DefaultGreen(1, defaultButton)},
                       {Face("Cancel", MStdIcon::Cancel), MModalValue::Cancel, DefaultGreen(2, defaultButton)}},
                      defaultButton,
                      true,
                      false});
}

int MShowWindowWith3Buttons(MControl& parent, const MContent& message, const MContent& first, const MContent& second,
                            const MContent& third, int defaultButton, const MStringT<60>& caption)
{
    return RunDialog(parent, message, caption,
                     {"Question",
                      MStdBitmap::Question,
                      {{first, MModalValue::Ok, DefaultGreen(0, defaultButton)},
                       {second, MModalValue::Cancel, DefaultGreen(1, defaultButton)},
                       {third, MModalValue::Yes, DefaultGreen(2, defaultButton)}},
                      defaultButton,
                      true,
                      false});
}
