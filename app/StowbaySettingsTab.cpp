// The settings tab of the main window: the plugin formats and automatic options, the clearing of
// the package cache, and the collapsed panel of offline installation data whose buttons start
// the offline commands.

#include "app/Stowbay.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/markup/MSTML.h"

namespace
{
// Parses the text as markup, so that the bold and paragraph tags of a question take effect in the
// message box.
MContent Markup(const MStringT<60>& text)
{
    auto* document = new MSTML();
    document->Load(text);
    return MContent(document);
}

/** The help of a format box: what it installs and, from the catalogue, which hosts load it. */
MStringT<60> FormatHelp(const char* format, const MStringT<60>& hosts)
{
    // The format name is used four times in the text, which is why it is a parameter; hosts is
    // appended as it comes and ends the sentence.
    MStringT<60> help("<name>");
    help << format << "</name> installs the " << format << " versions of the plugins. You can disable this if you do not need "
         << format << " plugins.<p>" << format << " is supported by: " << hosts;
    return help;
}

// Adds the caption of a band. It has to be called before the controls of the same band are added,
// so that it comes first among them.
MStatic& AddLabel(MControl& parent, MLayout& band, const char* text)
{
    auto* label = new MStatic(parent, MStringT<60>(text), MContent(text, MSet<char>(0x18)));
    label->LayoutRatio = MVector2DT<int>(0, 0);
    band.Add(*label);
    return *label;
}

// Creates a box already in its starting state, before the caller attaches any OnChange handler.
// The caller keeps the returned pointer, because the handlers read the boxes through the members,
// not through the event.
MCheckBox* AddBox(MControl& parent, MLayout& band, const char* name, const char* label, bool on, const MStringT<60>& help)
{
    auto* box = new MCheckBox(parent, MStringT<60>(name), MContent(label), MTypeStorage<char, char>(static_cast<char>(on ? 1 : 0)));
    box->LayoutRatio.X = 0;
    box->SetHelpMessage(help);
    band.Add(*box);
    return box;
}

/** A button of its natural width, at least `minimalHeight` units high. */
MButton* AddButton(MControl& parent, MLayout& band, const MStringT<60>& text, int minimalHeight, const MStringT<60>& help)
{
    auto* button = new MButton(parent, MStringT<60>(), MContent(text));
    button->LayoutRatio.X = 0;
    button->MinimalClientSize.Y = minimalHeight;
    button->SetHelpMessage(help);
    band.Add(*button);
    return button;
}

// A box that was not created counts as off, so callers need no null test of their own.
bool IsOn(const MCheckBox* box)
{
    return box && box->GetCheck() != 0;
}
} // namespace

//==================================================================================================
// Construction

void Stowbay::BuildSettingsTab(MControl& panel)
{
    // Plugin settings: formats, automatic options, the package cache.
    auto* settings = new MPanel(panel, MStringT<60>("PluginSettingsPanel"));
    settings->SetCaption(MStringT<60>("Plugin settings"), MCaptionType::Normal);
    settings->LayoutBorder.Y = 10;
    (new MLayoutTop(panel))->Add(*settings);

    // The panel is divided into three bands, one each for the formats, the automatic options and
    // the package cache. Every control has the panel as its parent and is placed by the band it
    // was added to.
    auto* formats = new MLayoutTop(*settings);
    AddLabel(*settings, *formats, "Audio plugins installation type");
    // The boxes start from Options, and OnOptionBoxChange writes them back. A new option therefore
    // needs a box here, a handler connection below and a line in that method; without the last, a
    // click changes the box but not the option.
    CheckVst = AddBox(*settings, *formats, "VST", "VST", Options.Vst, FormatHelp("VST", MStowbayXml::GetText(Definition, "hostsVST")));
    CheckVst3 = AddBox(*settings, *formats, "VST3", "VST3", Options.Vst3, FormatHelp("VST3", MStowbayXml::GetText(Definition, "hostsVST3")));
    CheckAu = AddBox(*settings, *formats, "AU", "AU", Options.Au, FormatHelp("AU", MStowbayXml::GetText(Definition, "hostsAU")));
    // The hosts of AAX are fixed text instead of a catalogue entry, so this help is written out
    // and does not go through FormatHelp.
    CheckAax = AddBox(*settings, *formats, "AAX", "AAX", Options.Aax,
                      MStringT<60>("<name>AAX</name> installs the AAX versions of the plugins. You can disable this if you do not "
                                   "need AAX plugins.<p>AAX is supported by Pro Tools."));
    // The format boxes have a handler of their own, which keeps at least one format on before it
    // passes the change to OnOptionBoxChange. It is connected after all four boxes exist, since it
    // looks at all of them whichever one was clicked.
    for (MCheckBox* box : {CheckVst, CheckVst3, CheckAu, CheckAax})
        box->OnChange.Add(this, &Stowbay::OnCheckBoxPluginInterfaceChange);

    auto* options = new MLayoutTop(*settings);
    AddLabel(*settings, *options, "Additional installation settings");
    CheckAutoPkgUpdate = AddBox(*settings, *options, "AutoPkgUpdate", "Auto plugin updates", Options.AutoPkgUpdate,
                                MStringT<60>("<name>Auto plugin updates</name> installs new versions of the installed plugins "
                                             "without asking. When it is off, each update is offered with a question first."
                                             "<p>It applies only to plugins that follow the <value>Latest</value> or "
                                             "<value>Latest + beta</value> version, never to a plugin fixed to a specific version."));
    CheckAutoSelfUpdate = AddBox(*settings, *options, "AutoSelfUpdate", "Auto installer updates", Options.AutoSelfUpdate,
                                 MStringT<60>("<name>Auto installer updates</name> lets this installer update itself without asking "
                                              "when a new version is released. When it is off, you are asked first.<p>We recommend "
                                              "keeping it on."));
    CheckAutoClearPkgs = AddBox(*settings, *options, "AutoClearPkgs", "Auto clear packages", Options.AutoClearPkgs,
                                MStringT<60>("<name>Auto clear packages</name> deletes the installation packages that are no longer "
                                             "used (older or other versions) automatically, which saves disc space.<p>Switch it off "
                                             "when you compare plugin versions, so that switching between them needs no new "
                                             "download."));
    // These options are independent of each other, so they go straight to the common handler
    // without a check of their combination.
    for (MCheckBox* box : {CheckAutoPkgUpdate, CheckAutoSelfUpdate, CheckAutoClearPkgs})
        box->OnChange.Add(this, &Stowbay::OnOptionBoxChange);

    auto* cache = new MLayoutTop(*settings);
    // The button is kept in a member, unlike the local panels and bands, so that it can be reached
    // after this method has returned.
    ClearPackagesButton = AddButton(*settings, *cache, MStringT<60>("Clear plugin packages"), 24,
                                    MStringT<60>("<name>Clear plugin packages</name> deletes all installation packages (the package "
                                                 "cache). This frees up to 700 MB of disc space, but future installations and "
                                                 "updates must download the packages again.<p>Use it only on a computer with very "
                                                 "little disc space, after the installation is complete."));
    ClearPackagesButton->LayoutBorder = MVector2DT<int>(8, 8);
    ClearPackagesButton->OnClick.Add(this, &Stowbay::OnClearPluginPackages);

    // The check of a changed format choice compares with the formats the boxes start with.
    if (!SilentInstall)
    {
        // These values are a snapshot of the boxes, and later clicks do not change them here. With
        // VST3 alone switched on in Options, InstalledVst3 becomes true and the other three false.
        // A silent run skips this and leaves the four members as they were.
        InstalledVst = IsOn(CheckVst);
        InstalledVst3 = IsOn(CheckVst3);
        InstalledAax = IsOn(CheckAax);
        InstalledAu = IsOn(CheckAu);
    }

    // Offline installation data: shown collapsed at every start.
    auto* offline = new MPanel(panel, MStringT<60>("PluginOfflinePanel"));
    offline->SetCaption(MStringT<60>("Offline installation settings"), MCaptionType::Normal);
    offline->Flags.Collapsable = true;
    (new MLayoutTop(panel))->Add(*offline);

    auto* folder = new MDirectoryEdit(*offline, MStringT<60>(), MStringT<60>("/"));
    // The field shows and edits the controller's folder in place; the folder is chosen with the
    // browse button only.
    folder->Edit->EditedText = &OfflineFolderPath;
    folder->Edit->SetReadOnly(1);
    folder->SetButtonContent();
    folder->SetHelpMessage(MStringT<60>("<name>Download offline installation data to</name> is the folder that receives all "
                                        "downloaded offline installation data.<p>It starts as the add-on download folder "
                                        "(<value>Download to</value>), so that the offline data and the add-ons share one place "
                                        "on the other computer. A different folder receives a copy of the selected add-ons."));
    // Browsing to another folder is reported through the directory control itself, so the handler
    // is connected to it and not to the read-only edit inside.
    folder->OnChange.Add(this, &Stowbay::OnOfflineFolderChange);
    offline->CreateLabelForControl<MStatic>(MContent("Download offline installation data to"), *folder);
    OfflineFolderEdit = folder;

    auto* actions = new MLayoutTop(*offline);
    // The caption comes from OfflineDownloadCaption instead of a literal, so changing the button's
    // starting text means changing that constant.
    DownloadOfflineButton = AddButton(*offline, *actions, OfflineDownloadCaption, 0,
                                      MStringT<60>("<name>Download offline installation data</name> prepares a complete offline "
                                                   "installation folder for a computer without internet access. Run it on a "
                                                   "computer with internet access, copy the folder to an external drive and load "
                                                   "it on the other computer."));
    DownloadOfflineButton->LayoutBorder.Y = 8;
    DownloadOfflineButton->OnClick.Add(this, &Stowbay::OnDownloadOfflineClick);
    LoadOfflineButton = AddButton(*offline, *actions, MStringT<60>("Load offline installation data"), 24,
                                  MStringT<60>("<name>Load offline installation data</name> loads a folder with offline installation "
                                               "data on a computer without internet access. The folder must have been prepared "
                                               "with <reference>Download offline installation data</reference> first."));
    LoadOfflineButton->LayoutBorder = MVector2DT<int>(8, 8);
    // The button starts disabled and nothing in this method enables it, so loading is impossible
    // until other code switches it on.
    LoadOfflineButton->SetEnabled(false);
    LoadOfflineButton->OnClick.Add(this, &Stowbay::OnLoadOfflineClick);

    auto* include = new MLayoutTop(*offline);
    AddLabel(*offline, *include, "Include in offline installation data");
    // The three boxes of this band only record what a later offline download should contain;
    // changing them updates Options and starts nothing.
    CheckOffInstallerPC = AddBox(*offline, *include, "InstallerPC", "PC installer", Options.OffInstallerPC,
                                 MStringT<60>("<name>PC installer</name> includes the Stowbay installer for PC (MS Windows). If "
                                              "unchecked, you can download the installer for each platform from our website instead."));
    CheckOffInstallerMac = AddBox(*offline, *include, "InstallerMac", "macOS installer", Options.OffInstallerMac,
                                  MStringT<60>("<name>macOS installer</name> includes the Stowbay installer for Apple macOS. If "
                                               "unchecked, you can download the installer for each platform from our website instead."));
    // The choice of plugins does not fit a box with two states, so it is made through a button,
    // which leads to OnSelectOfflinePlugins.
    OfflinePluginsButton = AddButton(*offline, *include, MStringT<60>("Plugins"), 24,
                                     MStringT<60>("<name>Plugins</name> button lets you select which plugins are included in the "
                                                  "offline installation data."));
    OfflinePluginsButton->OnClick.Add(this, &Stowbay::OnOfflinePluginsClick);
    CheckOffAllVersions = AddBox(*offline, *include, "AllVersions", "All plugin versions", Options.OffAllVersions,
                                 MStringT<60>("<name>All plugin versions</name> includes every released version of the selected "
                                              "plugins, not just the latest one. Only then can a plugin be switched to an older "
                                              "version on a computer with no internet connection. The offline installation data "
                                              "get several times larger, so keep this off unless you need it."));
    // The same handler as for the automatic options is enough here, because it reads every box
    // again and does not need to know which one changed.
    for (MCheckBox* box : {CheckOffInstallerPC, CheckOffInstallerMac, CheckOffAllVersions})
        box->OnChange.Add(this, &Stowbay::OnOptionBoxChange);

    // The panel is collapsed at the end, after its folder field, buttons and boxes have been
    // added.
    offline->SetCollapsed(MTypeStorage<char, char>(1));
}

//==================================================================================================
// Handlers

void Stowbay::OnCheckBoxPluginInterfaceChange(MOnNotifyParams& params)
{
    // The cast is unchecked. It holds because this handler is connected to check boxes only;
    // connecting it to another kind of control would break it.
    auto* sender = static_cast<MCheckBox*>(params.GetControl());
    // The change has already happened when this runs. If VST is the only format on and the user
    // clears it, all four read as off here, the notice appears and VST is switched on again.
    if (!IsOn(CheckVst) && !IsOn(CheckVst3) && !IsOn(CheckAax) && !IsOn(CheckAu))
    {
        MShowInfoOK(*this, MContent("Invalid plugin interface configuration detected. At least one interface must be selected."));
        // The format the user tried to clear last is the one that stays on.
        if (sender)
            sender->SetCheck(MTypeStorage<char, char>(1));
    }
    // This comes after the correction, so Options takes over the restored state and not the moment
    // in which every format was off.
    OnOptionBoxChange(params);
}

// Copies all ten boxes into Options whichever one was changed. That lets one handler serve every
// box, and repeating the call does no harm because it only copies the current state.
void Stowbay::OnOptionBoxChange(MOnNotifyParams&)
{
    // A missing box leaves its option as it is. IsOn would not do here: it reports a missing box
    // as off and would clear the option.
    const auto take = [](bool& option, const MCheckBox* box) {
        if (box)
            option = box->GetCheck() != 0;
    };
    take(Options.Vst, CheckVst);
    take(Options.Vst3, CheckVst3);
    take(Options.Au, CheckAu);
    take(Options.Aax, CheckAax);
    take(Options.AutoPkgUpdate, CheckAutoPkgUpdate);
    take(Options.AutoSelfUpdate, CheckAutoSelfUpdate);
    take(Options.AutoClearPkgs, CheckAutoClearPkgs);
    take(Options.OffInstallerPC, CheckOffInstallerPC);
    take(Options.OffInstallerMac, CheckOffInstallerMac);
    take(Options.OffAllVersions, CheckOffAllVersions);
}

// Works in a fixed order: look for the cache, ask, delete, report, and only then reset what the
// items know about their packages. Leaving at the first two steps or failing in the deletion
// changes none of the items.
void Stowbay::OnClearPluginPackages(MOnClickParams&)
{
    const MStringT<60> cache = GetSettingsFile(MStringT<60>("KWPKG"));
    // Without a cache there is nothing to confirm, so the user is told before any question is
    // asked.
    if (!MFile::Exists(cache))
    {
        MShowError(*this, MContent("Nothing to delete, plugin installation packages have already been cleared."));
        return;
    }
    MStringT<60> question("Are you sure you want to delete all <b>plugin</b> installation packages?<p><p>");
    // The consequence differs by mode: online the packages can be downloaded again, offline they
    // come back only by loading offline data, and the question has to say so.
    if (OfflineMode)
        question << "Since you are in offline mode, this operation will prevent any further plugin installations.<p><p>"
                    "Note: To install plugins again, you will need to load the offline installation data.";
    else
        question << "Future plugin installations or updates will require re-downloading these files.";
    // Any answer other than yes ends here, before anything is deleted or marked.
    if (!MShowYesNo(*this, Markup(question), 1))
        return;
    try
    {
        // A link named "KWPKG" is removed itself; nothing is followed out of the settings folder.
        MFile::Delete(cache);
        // Reached only when the deletion threw nothing; a failure jumps to the handler below, and
        // the items keep their Downloaded and OfflineData marks.
        MShowInfoOK(*this, MContent("All packages have been successfully deleted."));
        {
            // Both lists are updated under one lock, so other code that takes MainLock never sees
            // the packages already reset and the plugins not yet. The inner block ends the lock
            // before the controls are updated.
            MLockerT<1> lock(MainLock);
            for (MPackageItem* package : PackageItems)
            {
                package->Downloaded = false;
                package->UpdateStatus();
            }
            for (MPluginItem* plugin : PluginItems)
            {
                // The mark is cleared before the status is updated, so that the update works with
                // the new value. The packages above follow the same order.
                plugin->OfflineData = false;
                plugin->UpdateStatus();
                // Online, a plugin can still be chosen after its package is gone, because the
                // package is downloaded when needed; its selection and its tile stay as they are.
                if (!OfflineMode)
                    continue;
                // Only a plugin that is not installed loses its selection. An installed one keeps
                // it, although its tile also becomes unselectable in the next step.
                if (IsPluginSelected(*plugin) && !plugin->Installed)
                    SelectPluginTile(*plugin, false);
                // The selection is taken away first and the tile locked afterwards, so a plugin
                // that is not installed does not end up selected in a tile that cannot be chosen.
                SetPluginSelectable(*plugin, false);
            }
        }
        if (OfflineMode)
        {
            // The flag is cleared before the controls are updated, so that the update already
            // finds the offline data gone.
            OfflineDataLoaded = false;
            UpdateControlsInOfflineMode();
        }
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(MStringT<60>("Unable to delete plugin installation packages, error: ") << exception.GetMessage()));
    }
}

// The new path is already in OfflineFolderPath, because the field edits that member in place; the
// handler only has to start the reaction to it and can ignore its parameters.
void Stowbay::OnOfflineFolderChange(MOnNotifyParams&)
{
    OnChangeOfflineFolderPath();
}

// This and the next two handlers give the commands the signature that a click event needs. The
// commands take no parameters, so they can also be called without a click.
void Stowbay::OnDownloadOfflineClick(MOnClickParams&)
{
    OnDownloadOfflineInstallData();
}

void Stowbay::OnLoadOfflineClick(MOnClickParams&)
{
    OnLoadOfflineInstallData();
}

void Stowbay::OnOfflinePluginsClick(MOnClickParams&)
{
    OnSelectOfflinePlugins();
}
