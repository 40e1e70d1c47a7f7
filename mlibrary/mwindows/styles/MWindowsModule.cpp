/*
 * Brings the GUI up and down for each module and decides which style that module uses. Modules
 * share one MWindows singleton, created on demand and counted by ModuleCount, while each keeps its
 * own Root, popup menu and CurrentStyle. InitMWindows sets up the window system, then the root
 * control, then the style; CloseMWindows takes windows, root and style down in that order. Styles
 * can be shared between modules, so the singleton counts registrations, and each holder has to
 * give back its own. GeneralLock guards that count and the singleton's lifetime.
 */
#include "mwindows/styles/MWindows.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MGlobals.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MRand.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystemSDL.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"

//==============================================================================
// The GUI module: its life, start-up of the GUI, the style registry of the singleton, and the
// choice of the module's style (the package built into the program, else the style settings
// file "StyleSettingsV13.cfg").
//==============================================================================

namespace
{
// The process-wide random generator is seeded once, when the process loads.
[[maybe_unused]] const bool RandomSeeded = MRandT<MRandBase, unsigned int>::SeedGlobal();

const char* const StyleSettingsFileName = "StyleSettingsV13.cfg";
const char* const StyleSettingsRootName = "StyleConfiguration";

/** Guards the singleton's creation and module count and the style registry (recursive). */
MLock& GlobalsLock() noexcept
{
    return MGlobalsInstance.GeneralLock;
}

// The test and the creation happen under one lock, so two modules starting together cannot both
// create the singleton. The MWindows constructor has to set Instance itself, since the return
// dereferences it.
MWindows& GetOrCreateWindows()
{
    MLockerT<1> lock(GlobalsLock());
    if (MWindows::Instance == nullptr)
        (new MWindows())->CreatedByModule = true;
    return *MWindows::Instance;
}
} // namespace

//==============================================================================
// Life

MWindowsModule::MWindowsModule()
{
    // Held across both the lookup and the increment; otherwise another module's destructor could
    // delete the singleton between the two.
    MLockerT<1> lock(GlobalsLock());
    ++GetOrCreateWindows().ModuleCount;
}

MWindowsModule::~MWindowsModule()
{
    DestroyPopupMenu();
    CloseMWindows();
    {
        // With two modules the count goes from 2 to 1 and the singleton stays; the second
        // destructor takes it to 0 and deletes it. A singleton that was not created by
        // GetOrCreateWindows is left to its owner.
        MLockerT<1> lock(GlobalsLock());
        MWindows* windows = MWindows::Instance;
        if (windows != nullptr && --windows->ModuleCount <= 0 && windows->CreatedByModule)
            delete windows;
    }
    // Should the destruction of the singleton have brought either back.
    DestroyPopupMenu();
    if (Root != nullptr)
        MCatchAllGuard("MWindowsModule::~MWindowsModule", [this] {
            Root->BeforeDestruction();
            Root.reset();
        });
}

// May be called again: the steps already done are skipped. An MException is shown to the user,
// undoes the module's root and style, and is thrown on to the caller; the singleton and its window
// system stay.
void MWindowsModule::InitMWindows(MXmlItem* definition, MStyle* style, MWindowSystem* windowSystem)
{
    // Ownership is taken at once, so the window system is freed on every way out, also when the
    // singleton already has one and this one is not needed.
    std::unique_ptr<MWindowSystem> given(windowSystem);
    try
    {
        MWindows& windows = GetOrCreateWindows();
        if (windows.GetWindowSystem() == nullptr)
            windows.Initialize(given != nullptr ? std::move(given) : std::make_unique<MWindowSystemSDL>());
        if (Root == nullptr)
        {
            Root = std::make_unique<MControl>();
            Root->Flags.IsRoot = true;
            Root->Module = this;
            Root->ID = "Root";
        }
        if (CurrentStyle != nullptr)
            return;
        if (style != nullptr)
            InstallStyle(*style);
        else
            LoadAndInitializeStyleConfiguration(definition);
        // True only after the fallback in LoadAndInitializeStyleConfiguration, when no settings
        // file could be used. Settings that were read successfully are not written back here.
        if (StyleSettingsUnsaved && StyleSettingsSource < 0)
        {
            // Settings that cannot be written are no reason not to start.
            try
            {
                SaveStyleSettings(-1);
            }
            catch (MException&)
            {
            }
        }
    }
    catch (MException& exception)
    {
        MStringT<60> text("Could not initialize the GUI subsystem.\n\nError: ");
        text << exception.GetMessage();
        MShowFatalError(text);
        if (Root != nullptr)
        {
            Root->BeforeDestruction();
            Root.reset();
        }
        ReleaseModuleStyle();
        throw;
    }
}

void MWindowsModule::CloseMWindows() noexcept
{
    MCatchAllGuard("MWindowsModule::CloseMWindows", [this] {
        DestroyPopupMenu();
        // Windows belong to the module without being children of its root: the newest goes first.
        while (MWindows* windows = MWindows::Instance)
        {
            MControl* window = nullptr;
            // The scan runs to the end, so the last match wins. It starts afresh after each
            // deletion because the list has changed, and the outer loop ends only if a deleted
            // window leaves the list.
            for (MControl* candidate : windows->Windows)
                if (candidate->Module == this && candidate->IsTopLevel())
                    window = candidate;
            if (window == nullptr)
                break;
            window->BeforeDestruction();
            delete window;
        }
        if (Root != nullptr)
        {
            Root->BeforeDestruction();
            // Root already reads as null while the control tree is being destroyed, so code
            // reached from there does not find a half-destroyed root.
            std::unique_ptr<MControl> root = std::move(Root);
            root.reset();
        }
        // Comes last because releasing may delete the style, which the windows and the root could
        // still be using until they are gone.
        ReleaseModuleStyle();
    });
}

// Null stands for the module's current style. The singleton walks through all its windows, not
// just those of this module.
void MWindowsModule::UpdateStyle(MStyle* style) noexcept
{
    MStyle* updated = style != nullptr ? style : CurrentStyle;
    if (updated != nullptr && MWindows::Instance != nullptr)
        MWindows::Instance->UpdateStyle(*updated);
}

void MWindowsModule::SetPopupMenu(MControl* menu)
{
    // Setting the same menu again must stop here: DestroyPopupMenu would delete it and the reset
    // would then store a dangling pointer.
    if (menu == PopupMenu.get())
        return;
    DestroyPopupMenu();
    PopupMenu.reset(menu);
}

void MWindowsModule::DestroyPopupMenu() noexcept
{
    if (PopupMenu == nullptr)
        return;
    MCatchAllGuard("MWindowsModule::DestroyPopupMenu", [this] {
        PopupMenu->BeforeDestruction();
        PopupMenu.reset();
    });
}

void MWindowsModule::ReleaseModuleStyle() noexcept
{
    // The fields are cleared before the release, which may delete the style. A second call then
    // finds null and cannot give the registration back twice.
    MStyle* style = CurrentStyle;
    const bool held = HoldsStyle;
    CurrentStyle = nullptr;
    HoldsStyle = false;
    if (style != nullptr && held && MWindows::Instance != nullptr)
        MWindows::Instance->ReleaseStyle(*style);
}

void MWindowsModule::InstallStyle(MStyle& style)
{
    // Both fields are set before Initialize, so if that throws, the handler in InitMWindows can
    // release the style. The module's registration also means that a style nobody else holds is
    // deleted on release.
    CurrentStyle = &style;
    HoldsStyle = true;
    MWindows::Instance->RegisterStyle(style);
    style.Module = this;
    style.Initialize(*this);
}

//==============================================================================
// The style settings

MStringT<60> MWindowsModule::GetStyleSettingsPath(bool own) const
{
    const MStringT<60> folder = MModule::GetDataPath_User(own ? ModuleName : MStringT<60>(), 0);
    return MPathFormat<0>::AppendPath(folder, MStringT<60>::FromStaticText(StyleSettingsFileName));
}

namespace
{
/**
 * Loads a style settings file whole; throws when there is none or it is damaged. A damaged one
 * (not whole, or not a style configuration) is kept aside and reported: the settings written
 * afresh never replace it.
 */
void LoadSettingsFile(MXmlItem& item, const MStringT<60>& path)
{
    MStringT<60> warning;
    const MDamagedFile::Result result =
        MDamagedFile::Load(item, path, MDamagedFile::Links::Followed, MStringT<60>::FromStaticText(StyleSettingsRootName), "style settings file",
                           "the style starts from its defaults", warning);
    // A missing file is not reported but still reaches the throw below, which
    // LoadAndInitializeStyleConfiguration answers with the fallback settings.
    if (result == MDamagedFile::Result::Damaged)
        MDamagedFile::Report(warning);
    if (result != MDamagedFile::Result::Loaded)
        throw MException::General(MStringT<60>::Format("The style settings file \"{0}\" cannot be read.").arg(path));
}
} // namespace

// Returns true only when the module may have its own settings but has no file yet, so the common
// file was read and the caller should add its definition. StyleSettingsSource becomes 1 for the
// own file and 0 for the common one, and only after a successful load.
bool MWindowsModule::LoadStyleConfiguration(MXmlItem& item)
{
    if (PerModuleStyleSettings)
    {
        const MStringT<60> own = GetStyleSettingsPath(true);
        // Existence alone decides: an own file that is damaged throws rather than falling back to
        // the common one.
        if (MFile::Exists(own))
        {
            LoadSettingsFile(item, own);
            StyleSettingsSource = 1;
            return false;
        }
        LoadSettingsFile(item, GetStyleSettingsPath(false));
        StyleSettingsSource = 0;
        return true;
    }
    LoadSettingsFile(item, GetStyleSettingsPath(false));
    StyleSettingsSource = 0;
    return false;
}

void MWindowsModule::SaveStyleSettings(MXmlItem& item)
{
    // LoadSettingsFile checks for this same root name, so both sides must keep using the one
    // constant.
    item.SetName(MStringT<60>::FromStaticText(StyleSettingsRootName));
    if (CurrentStyle != nullptr)
        CurrentStyle->SaveConfiguration(item);
}

void MWindowsModule::SaveStyleSettings(int own)
{
    MXmlItem item;
    // A negative own follows PerModuleStyleSettings, 0 means the common file and any other value
    // the module's own.
    SaveStyleSettings(item);
    // The user's own file, saved as it is read: a link at its name stays.
    MFile::WriteInOneStep(GetStyleSettingsPath(own < 0 ? PerModuleStyleSettings : own != 0),
                          [&item](MStream& file) { item.SaveXML(file, false, false); },
                          MFile::InOneStep(MDurability::WaitForDisk, MDamagedFile::Links::Followed));
}

// Returns false when the program holds no such package or when using it throws an MException; the
// caller then goes on to the settings file.
bool MWindowsModule::TryBuiltInStyle(MXmlItem* definition)
{
    MResourceLibrary& program = MGlobalsInstance.ResourceLibrary;
    const MStringT<60> id("mstyle");
    try
    {
        if (!program.Exists(id))
            return false;
        auto library = std::make_unique<MResourceLibrary>();
        // The program's own image outlives every style: a package stored plain is read in place.
        library->Load(program.Get(id));
        auto* style = new MTexturedStyle();
        style->LoadsImages = !WindowsNeverShown;
        // Set before the steps that can throw, so that the handler can undo them through
        // ReleaseModuleStyle.
        CurrentStyle = style;
        HoldsStyle = true;
        style->Module = this;
        MWindows::Instance->RegisterStyle(*style);
        style->SetResourceLibrary(*library.release());
        // Merged in before Initialize, so the style is initialized with the definition's entries
        // already present.
        if (definition != nullptr)
            style->GetResources() += *definition;
        style->Initialize(*this);
        return true;
    }
    catch (MException&)
    {
        ReleaseModuleStyle();
        return false;
    }
}

void MWindowsModule::ConfigureStyle(MXmlItem& settings)
{
    // An existing style is reconfigured in place, which every holder would notice;
    // PrepareChangeStyle has therefore given the module a style of its own beforehand.
    if (CurrentStyle != nullptr)
    {
        CurrentStyle->Module = this;
        CurrentStyle->LoadConfiguration(settings);
        CurrentStyle->Initialize(*this);
        return;
    }
    // GetStyleBySettings has already counted a registration for the caller, so calling
    // RegisterStyle here would leave one too many.
    CurrentStyle = MWindows::Instance->GetStyleBySettings(*this, settings);
    HoldsStyle = true;
}

void MWindowsModule::LoadAndInitializeStyleConfiguration(MXmlItem* definition)
{
    // A style shared with others is swapped for a copy first. The built-in package is tried only
    // when the module has no style yet.
    if (CurrentStyle != nullptr)
        CurrentStyle = MWindows::Instance->PrepareChangeStyle(*CurrentStyle);
    else if (TryBuiltInStyle(definition))
        return;

    MXmlItem settings;
    try
    {
        if (LoadStyleConfiguration(settings) && definition != nullptr)
            settings += *definition;
        ConfigureStyle(settings);
        StyleSettingsUnsaved = false;
    }
    catch (MException&)
    {
        // A missing or damaged file: the definition, else what was read, and the defaults for
        // everything else; the settings are written afresh.
        StyleSettingsSource = -1;
        StyleSettingsUnsaved = true;
        // A failure in this second attempt is not caught here and reaches the handler in
        // InitMWindows.
        ConfigureStyle(definition != nullptr ? *definition : settings);
    }
    if (CurrentStyle == nullptr)
        throw MException(MStringT<60>(),
                         MStringT<60>("No style couldn't be created. Ensure you have any fonts installed in your "
                                      "operating system. Consider reinstalling the software and/or operating system."),
                         0);
}

//==============================================================================
// The style registry of the singleton

void MWindows::RegisterStyle(MStyle& style)
{
    MLockerT<1> lock(GlobalsLock());
    // Counted even when the style is already listed: each holder adds one registration, while the
    // list keeps a single entry.
    style.RegistrationCount.fetch_add(1);
    // One entry per style: a second entry would outlive the style's deletion.
    for (MStyle* registered : Styles)
        if (registered == &style)
            return;
    Styles.Add(&style);
}

void MWindows::ReleaseStyle(MStyle& style)
{
    MLockerT<1> lock(GlobalsLock());
    // fetch_sub returns the value before the subtraction: 2 means another holder remains, 1 means
    // this was the last and the style is unlisted and deleted.
    if (style.RegistrationCount.fetch_sub(1) > 1)
        return;
    for (int i = 0; i < Styles.Count; ++i)
        if (Styles[i] == &style)
        {
            Styles.DeleteIndex(i);
            break;
        }
    delete &style;
}

// Returns a style that the caller may change without affecting other holders: the style itself if
// it has a single registration, else a configured copy. The windows using the style are told first
// in either case.
MStyle* MWindows::PrepareChangeStyle(MStyle& style)
{
    for (int i = 0; i < Windows.Count; ++i)
        if (Windows[i]->GetMainStyle() == &style)
            Windows[i]->PrepareChangeStyle();
    MLockerT<1> lock(GlobalsLock());
    if (style.RegistrationCount.load() < 2)
        return &style;
    MStyle* copy = style.Duplicate();
    RegisterStyle(*copy);
    // The caller's registration moves to the copy.
    style.RegistrationCount.fetch_sub(1);
    try
    {
        MXmlItem configuration;
        style.SaveConfiguration(configuration);
        copy->Module = style.Module;
        copy->LoadConfiguration(configuration);
        if (style.Module != nullptr)
            copy->Initialize(*style.Module);
    }
    catch (...)
    {
        // Restores the caller's registration, so a count that went from 3 to 2 is 3 again, and
        // drops the copy. The caller's pointer to the old style stays valid.
        style.RegistrationCount.fetch_add(1);
        ReleaseStyle(*copy);
        throw;
    }
    return copy;
}

void MWindows::UpdateStyle(MStyle& style) noexcept
{
    // Lowered for the whole pass and raised again at the end. Both handlers swallow their
    // exception so that the matching increment is reached.
    --FlushMessagesEnabled;
    try
    {
        for (int i = 0; i < Windows.Count; ++i)
        {
            MControl* window = Windows[i];
            if (window->GetMainStyle() == &style)
                window->ReInitialize();
            else
                window->Initialize();
        }
    }
    catch (MException&)
    {
    }
    catch (...)
    {
        MReportSystemException("MWindows::UpdateStyle");
    }
    ++FlushMessagesEnabled;
}

MStyle* MWindows::GetStyleBySettings(MWindowsModule& module, MXmlItem& settings)
{
    // Held from the search to the end of the set-up, so modules asking for equal settings at the
    // same time share one style instead of each building one.
    MLockerT<1> lock(GlobalsLock());
    for (MStyle* registered : Styles)
        if (registered->IsSameConfiguration(settings))
        {
            registered->RegistrationCount.fetch_add(1);
            return registered;
        }
    auto* style = new MTexturedStyle();
    RegisterStyle(*style);
    style->Module = &module;
    try
    {
        style->LoadConfiguration(settings);
        style->Initialize(module);
    }
    catch (...)
    {
        // Gives back the registration made above, which unlists and deletes the half-configured
        // style so that no later search can find it.
        ReleaseStyle(*style);
        throw;
    }
    return style;
}
