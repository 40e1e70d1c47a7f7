// The controller's window frame: caption, caption buttons, the nested containers, the tab set
// with its pages, the bundles column, the tile area and the Close button; the window scale; and
// closing the window.

#include "app/Stowbay.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MContainerWithTabSet.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <cstdio>

namespace
{
/** The scale as the log shows it: four decimals. */
MStringT<60> FormatScale(double scale)
{
    // The scale is kept between 0.4 and 2.0, so the text is six characters long, such as "0.9000"
    // for 0.9. A larger number would be cut off by snprintf, not written past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", scale);
    return MStringT<60>(text);
}

/** A one-line text content with the alignment bits of MContent (0x18: left, centred vertically). */
MContent LineContent(const char* text, int alignment)
{
    return MContent(MStringT<60>(text), MSet<char>(static_cast<char>(alignment)));
}

// The two values differ only in the lowest bit, which turns the left alignment into a centred one.
constexpr int LeftCentredLine = 0x18;
constexpr int CentredLine = 0x19;
} // namespace

//==================================================================================================
// Caption and frame

void Stowbay::BuildCaption()
{
    SetCaptionType(MCaptionType::Large);
    // A missing icon is turned into an exception as well, so that a missing file and an unreadable
    // one take the same path: one log entry, and the caption is still built.
    try
    {
        // The icon shipped into the settings folder, opened as the stores there are: whatever
        // else stands at its name is named in the log, and a pipe or a device never holds the window.
        MFileStream icon;
        if (!MDamagedFile::Open(icon, GetSettingsFile(MStringT<60>("ico.tga")), MDamagedFile::Links::Refused))
            throw MException::General(MStringT<60>("It is missing."));
        AppIcon.LoadTGA(icon, 0);
        // 44 pixels at a PixelScale of 2 come to 22 units, which fit the 24-unit cell of the
        // markup below. Change the three numbers together.
        AppIcon.ChangeSize(MVector2DT<int>(44, 44), 2);
        // Drawn at half its pixel size, in the caption's 24-unit cell beside the title.
        AppIcon.PixelScale = 2;
    }
    catch (MException& exception)
    {
        // The caption goes without its picture; nothing else needs it.
        WriteToLog(MStringT<60>::Format("The application icon could not be loaded: {0}").arg(exception.GetMessage()));
    }
    MStringT<60> markup("<tr height=100%><td valign=center width=24><img number=0><td valign=fill>");
    markup << StowbayStr;
    // The mode is read once, while the caption is built, so OfflineMode has to be settled before
    // this method runs.
    if (OfflineMode)
        markup << " - OFFLINE MODE";
    auto* caption = new MSTML();
    MContent content(caption);
    // The markup refers to the picture by its number 0, so the image is registered under that
    // number before Load reads the markup. The caption gets the address of AppIcon, which
    // therefore has to live as long as the caption is shown.
    caption->AddImage(0, &AppIcon, nullptr);
    caption->Load(markup);
    SetCaptionContent(content);
    WriteToLog(MStringT<60>("\nStowbay up to date: 1"));
}

void Stowbay::BuildFrame()
{
    auto* scaleDown = new MCaptionButton(MStringT<60>("ScaleDown"), MContent(MStdIcon::ZoomOut), false, MTypeStorage<char, char>());
    scaleDown->HelpText = "<name><img icon=zoomout> Scale down</name> button makes the whole window smaller.";
    scaleDown->OnClick.Add(this, &Stowbay::OnScaleDown);
    AddUserCaptionButton(scaleDown);
    auto* scaleUp = new MCaptionButton(MStringT<60>("ScaleUp"), MContent(MStdIcon::ZoomIn), false, MTypeStorage<char, char>());
    scaleUp->HelpText = "<name><img icon=zoomin> Scale up</name> button makes the whole window larger.";
    scaleUp->OnClick.Add(this, &Stowbay::OnScaleUp);
    AddUserCaptionButton(scaleUp);

    // The containers are nested, each the client of the one around it: window, RootContainer,
    // ViewHost, TabContainer. The layouts made on the window itself, for the Close button here and
    // the status panel in BuildToolbar, therefore lie outside the tabs.
    RootContainer = new MContainer(*this, MStringT<60>("RootContainer"));
    SetClientLayout(RootContainer);
    ViewHost = new MContainer(*RootContainer, MStringT<60>("ViewHost"));
    RootContainer->SetClientLayout(ViewHost);

    // The tab set fits all its buttons, lets a tab open in a window of its own and passes its
    // change on as the container's (the container's own construction); its font is ours.
    TabContainer = new MContainerWithTabSet(*ViewHost, MStringT<60>("MStowbayTabs"));
    TabContainer->TabSet->SetFont(MStdFont::Large1);
    ViewHost->SetClientLayout(TabContainer);

    // Created hidden, as a second child of ViewHost beside the tab container, which is the one set
    // as client layout.
    CreateSimpleView(0);

    // The page is needed three times: as a child of PageContainer, as an entry in PageLayout and
    // as the target of its tab button.
    PluginPage = new MContainer(*TabContainer->PageContainer, MStringT<60>("Plugin installation"));
    TabContainer->PageLayout->Add(*PluginPage);
    TabContainer->TabSet->AddButton(LineContent("Plugins", CentredLine), PluginPage, 0);

    auto* close = new MButton(*this, MStringT<60>(), MContent("Close"));
    close->SetFont(MStdFont::Normal);
    close->MinimalClientSize.Y = 18;
    close->LayoutBorder = MVector2DT<int>(8, 8);
    // The button goes through OnCloseStowbay, which asks CanClose first, and does not close the
    // window directly.
    close->OnClick.Add(this, &Stowbay::OnCloseStowbay);
    close->SetHelpMessage(MStringT<60>("<name>Close</name> button closes the Stowbay and stops any download and installation in progress. "
                                       "Addon downloads resume automatically the next time you run the Stowbay."));
    (new MLayoutBottom(*this))->Add(*close);

    // The page's layouts in this order: the bundles column takes the page's full height, the
    // toolbar row the top of what is left, and the tile area fills the rest.
    auto* bundlesPanel = new MPanel(*PluginPage, MStringT<60>("PluginBundlesPanel"));
    bundlesPanel->SetCaption(MStringT<60>("Bundles"), MCaptionType::Normal);
    bundlesPanel->SetCollapsed(MTypeStorage<char, char>(0));
    (new MLayoutRight(*PluginPage))->Add(*bundlesPanel);
    Bundles = new MDisplayContainer(*bundlesPanel, MStringT<60>("Bundles"));
    Bundles->LayoutPlacement = MAlignment::CenterCenter;
    (new MLayoutTop(*bundlesPanel))->Add(*Bundles);

    // Only the empty row is made here, to hold its place in the order of the layouts; BuildToolbar
    // fills it with the search strip.
    ToolbarLayout = new MLayoutTop(*PluginPage);

    TileScroller = new MScroller(*PluginPage, MStringT<60>("AddOns"), MOrientation::Set(MOrientation::Vertical), MControlType::Display);
    // Added to the settings the scroller already has; a plain assignment would clear those.
    TileScroller->Settings |= MScroller::WheelWithoutModifier;
    TileScroller->MinimalClientSize.Y = 400;
    // TileArea is a shortcut to the scroller's own container, not a separate control. It is valid
    // only as long as TileScroller is.
    TileArea = TileScroller->Container;
    PluginPage->SetClientLayout(TileScroller);
}

void Stowbay::CreateSimpleView(char visible)
{
    SimpleView = new MContainer(*ViewHost, MStringT<60>("SimpleView"));
    auto* layout = new MLayoutVertical(*SimpleView);
    // Each pair gives the control name and the caption of one button, in the order from top to
    // bottom.
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"Install XRV", "1. Install Ravelwood player"},
                                     std::pair<const char*, const char*>{"Install3rdPartyAddons",
                                                                         "2. Install manually/3rd party addons from your computer"}})
    {
        auto* button = new MButton(*SimpleView, MStringT<60>(name), LineContent(text, LeftCentredLine));
        button->SetFont(MStdFont::Large3);
        button->MinimalClientSize.Y = 200;
        button->LayoutRatio.Y = 100;
        button->LayoutPlacement = MAlignment::CenterCenter;
        button->OnClick.Add(this, &Stowbay::OnManualInstallXRVTobriskAddOn);
        layout->Add(*button);
    }
    SimpleView->SetVisible(visible != 0);
}

//==================================================================================================
// Scale

void Stowbay::UpdateScale(double step)
{
    try
    {
        // A maximized window keeps its scale: nothing is changed, saved or logged.
        if (IsMaximized())
            return;
        // Holds the scale between 0.4 and 2.0: a step of 0.1 at 2.0 gives 2.1 and comes back as
        // 2.0. At a limit the steps below still run, so the style is applied again with the same
        // scale.
        Scale = std::max(std::min(Scale + step, 2.0), 0.4);
        WriteToLog(MStringT<60>("\nUpdating scale to : ") << FormatScale(Scale));
        // Without a window system the screen factor counts as 1.0.
        MWindowSystem* system = MWindows::Instance ? MWindows::Instance->GetWindowSystem() : nullptr;
        const double screen = system ? system->GetDPIFactorOfCurrentScreen(*this) : 1.0;
        // The factor is a divisor below, so a value that is not positive is replaced by 1.0.
        const double main = MWindows::GetMainDPIFactor() > 0 ? MWindows::GetMainDPIFactor() : 1.0;
        // Called before the style is touched, because the style object in use is changed in place
        // below.
        PrepareChangeStyle();
        if (auto* style = dynamic_cast<MBaseStyle*>(GetMainStyle()))
        {
            // The user's scale is multiplied by the ratio of this screen's factor to the main one:
            // a scale of 1.2 on a screen of 1.5 with a main factor of 2.0 gives 0.9. Both fields
            // are set before Initialize and UpdateStyle run, so that those work with the new
            // values.
            style->DPIMultiplier = Scale * screen / main;
            style->FixedDPIFactor = screen;
            if (Module)
            {
                style->Initialize(*Module);
                Module->UpdateStyle(style);
            }
        }
        // Saved even when the main style is not an MBaseStyle and nothing was applied above.
        SetPackageSetting("Scale", MVariant(Scale));
        WriteToLog(MStringT<60>("\nScale updated to : ") << FormatScale(Scale));
    }
    catch (MException& exception)
    {
        // The error ends here, in the log, so a click on a scale button does not pass it on to its
        // caller.
        WriteToLog(MStringT<60>("\nUpdateScale error: ") << exception.GetMessage());
    }
}

void Stowbay::OnScaleDown(MOnNotifyParams&)
{
    UpdateScale(-0.1);
}

void Stowbay::OnScaleUp(MOnNotifyParams&)
{
    // All three keys must be held to open the style configuration. With one of them missing, or
    // without a window system to ask, the click is an ordinary step up.
    constexpr int gesture = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    MWindowSystem* system = MWindows::Instance ? MWindows::Instance->GetWindowSystem() : nullptr;
    if (!system || (system->GetButtons() & gesture) != gesture)
    {
        UpdateScale(0.1);
        return;
    }
    MStyle* style = Module ? Module->CurrentStyle : nullptr;
    if (!style)
        return;
    // At most one configuration window is kept. The old one is told of its end before it is
    // deleted, and the pointer is cleared at once, so that it does not dangle if ShowConfiguration
    // throws.
    if (StyleConfigurationWindow)
    {
        StyleConfigurationWindow->BeforeDestruction();
        delete StyleConfigurationWindow;
        StyleConfigurationWindow = nullptr;
    }
    // May be null, hence the test before Show. The window belongs to this class, which deletes it
    // when the next one is opened.
    StyleConfigurationWindow = style->ShowConfiguration(*this);
    if (StyleConfigurationWindow)
        StyleConfigurationWindow->Show();
}

//==================================================================================================
// Closing

bool Stowbay::CanClose()
{
    // Tested before the run mode, because this question warns of an inconsistent state. The user's
    // answer is the result, and the questions below are not asked.
    if (Busy.load() || Installing.load())
        return AskYesNo(MStringT<60>("An (un)installation is in progress. Exiting now may result in an inconsistent data state. Please wait a "
                                     "few seconds until the current process is finished, and then you can close the application. Are you "
                                     "sure you want to exit now?"),
                        true);
    // Stays null when nothing is running, and the window then closes without a question. If a run
    // and an offline-data download are both active, only the question about the run is asked.
    const char* question = nullptr;
    if (RunMode.load() != MRunMode::Idle)
        question = "Plugin (un)installation is in progress. Do you really want to cancel the whole (un)installaion process? ";
    else if (OfflineDownloadMode.load() != 0)
        question = "Download of offline installation data is in progress. Do you really want to cancel this whole process? ";
    if (!question)
        return true;
    if (!AskYesNo(MStringT<60>(question), true))
        return false;
    // Reached only after a yes; a no leaves the run or the download going.
    CancelPreviousInstallations();
    return true;
}

void Stowbay::OnCloseStowbay(MOnNotifyParams&)
{
    if (!CanClose())
        return;
    // The abort is requested before the window closes, and also when CanClose had nothing to ask.
    // A refusal above returns earlier, so it leaves transfers untouched.
    RequestTransferAbort();
    Close();
}
