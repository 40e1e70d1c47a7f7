/*
 * Carries out what the user does with presets, from loading, stepping and random choice to
 * replacing, adding, copying and pasting, and builds the menu, window and caption buttons that
 * start these actions. Menu IDs and button keys are mapped to the operations in two handlers.
 * Operations that change the tree lock the file, call LoadXML, make the change and then call
 * StorePresetFile, so what another process wrote is picked up before it is written over. Loading
 * hands plain settings to PresetObject and, once they are accepted, lets ApplyLoaded tell the
 * listeners and refresh the owner control. Stepping and random choice also update the
 * current-preset record, which the button's caption shows.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MRand.h"
#include "kernel/MStringList.h"
#include "platform/MClipboard.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/presets/MPresetWindow.h"
#include "mwindows/styles/MWindows.h"

#include <atomic>

using namespace MPresetSupport;

namespace
{
/** The Option modifier of MControl::GetButtons. */
constexpr int OptionKey = 0x20;

/** The system clipboard's text. */
class MSystemPresetClipboard final : public MPresetClipboard
{
public:
    void SetText(const MStringT<60>& text) override { MClipboard::Set(text); }
    MStringT<60> GetText() override { return MClipboard::Get(); }
};

MSystemPresetClipboard SystemClipboard;
// Null stands for the system clipboard. The pointer is not owned, so a registered object must live
// until another value replaces it.
std::atomic<MPresetClipboard*> RegisteredClipboard{nullptr};

// Only presets are counted, because the index advances only on elements of that name. With the
// children folder, A, folder, B, n = 1 yields B. A number outside the range throws.
MXmlItem* NthTopLevelPreset(MXmlItem& root, int n)
{
    int index = 0;
    for (MXmlItem* child = root.GetFirstChild(); child; child = child->GetNext())
        if (IsNamed(*child, MPresetManager::PresetElement) && index++ == n)
            return child;
    throw MException::General("Preset hasn't been found.");
}
} // namespace

//==============================================================================
// The clipboard seam

MPresetClipboard& MPresetClipboard::Get()
{
    MPresetClipboard* clipboard = RegisteredClipboard.load();
    return clipboard ? *clipboard : SystemClipboard;
}

// Returns the previous registration, so that a caller can put it back; null restores the system
// clipboard.
MPresetClipboard* MPresetClipboard::Set(MPresetClipboard* clipboard) noexcept
{
    return RegisteredClipboard.exchange(clipboard);
}

//==============================================================================
// Loading presets

bool MPresetManager::LoadPreset(MXmlItem& preset, MControl* control)
{
    if (!IsBound() || !PresetObject)
        return false;
    // Declared outside the branch because settings may point to it until the object has read it.
    MXmlItem unpacked;
    MXmlItem* settings = &preset;
    if (preset.HasAttribute(Compressed))
    {
        // Outside the try below: settings that cannot be unpacked throw to the caller, while an
        // exception from the preset object only makes the result false.
        LoadPresetXML(preset, unpacked);
        // Comes after unpacking, so the shared attributes of the tree replace those that were
        // packed with the settings.
        CopySharedAttributes(preset, unpacked);
        settings = &unpacked;
    }
    bool accepted = false;
    {
        // The mark covers only the object's own call and is gone before ApplyLoaded runs the
        // listeners.
        MPresetMark mark(*settings);
        try
        {
            accepted = PresetObject->LoadPreset(*settings, control);
        }
        catch (MException&)
        {
            accepted = false;
        }
    }
    if (accepted)
        ApplyLoaded();
    return accepted;
}

// Shared by LoadPreset and ClipboardPaste. Listeners run first, so the owner control is measured
// and initialised after they have reacted to the new settings.
void MPresetManager::ApplyLoaded()
{
    MOnNotifyParams params;
    params.Sender = OwnerControl;
    PresetLoaded.ExecuteImmediately(params);
    if (OwnerControl)
    {
        OwnerControl->DetectMinimalSize();
        OwnerControl->Initialize();
    }
}

// The ID is worked out against list, so it must be the list the preset was taken from. A preset
// without a name gives an empty one, and the button then shows the window caption.
void MPresetManager::MakeCurrent(MXmlItem& preset, MPointerList<MXmlItem>& list)
{
    CurrentPresetRef->PresetID = GetPresetID(preset, list);
    CurrentPresetRef->PresetName = preset.GetAttribute(PresetName, MStringT<60>());
    UpdatePresetName();
}

void MPresetManager::UpdatePresetName()
{
    // The enabled state of the caption buttons is brought up to date below too, so it changes only
    // while a Presets button with a name exists.
    if (!PresetsButton || !ShowNameOnButton)
        return;
    const MStringT<60>& name = CurrentPresetRef->PresetName;
    PresetsButton->Content = MContent(name.IsEmpty() ? WindowCaption : name, MStdIcon::Presets, MSide::Left);
    PresetsButton->AdaptiveContent = PresetsButton->Content;
    // An unbound manager has no presets to offer: its buttons say so.
    const bool bound = IsBound();
    for (int i = 0; i < CaptionButtons.Count; ++i)
    {
        MCaptionButton& button = *CaptionButtons[i];
        button.ButtonFlags = static_cast<std::uint16_t>(bound ? button.ButtonFlags | MCaptionButtonFlags::Enabled
                                                              : button.ButtonFlags & ~MCaptionButtonFlags::Enabled);
        // The button's control may not exist; the flag above is set in either case.
        if (button.ButtonControl)
            button.ButtonControl->SetEnabled(bound);
    }
    if (MControl* control = PresetsButton->ButtonControl)
    {
        if (auto* face = dynamic_cast<MButton*>(control))
            face->SetAdaptiveContent(PresetsButton->Content);
        control->Invalidate();
    }
}

bool MPresetManager::LoadNextPreset(MControl* control, int step)
{
    if (!IsBound())
        return false;
    // The list points into the tree, so the load has to come before it is built.
    LoadXML();
    MPointerList<MXmlItem> list;
    GetPresetList(PresetTree, list, true);
    if (list.Count == 0)
        return false;
    int current = GetPresetIndexByID(PresetTree, list, CurrentPresetRef->PresetID);
    // Without a current preset "next" starts at the first preset and "previous" at the last.
    if (current < 0)
        current = step > 0 ? -1 : list.Count;
    // Added as long long, because a large step could overflow an int.
    const long long target = static_cast<long long>(current) + step;
    // The second addition brings a negative remainder back into range. With 5 presets, stepping
    // forward from 4 gives 5 and wraps to 0; stepping back from 0 gives -1, then 4. Without a
    // current preset, stepping back starts at 5 and gives 4 as well.
    const int index = static_cast<int>(((target % list.Count) + list.Count) % list.Count);
    MXmlItem& preset = *list[index];
    // The result is not looked at: a preset the object refuses still becomes current, so the next
    // step moves on from it.
    LoadPreset(preset, control);
    MakeCurrent(preset, list);
    ClosePresetWindow();
    return true;
}

bool MPresetManager::SelectRandomPreset(MControl* control)
{
    if (!IsBound())
        return false;
    LoadXML();
    MPointerList<MXmlItem> list;
    GetPresetList(PresetTree, list, true);
    if (list.Count == 0)
        return false;
    unsigned int index = 0;
    // Draws again while the result is the current preset, but at most ten times, so a list with a
    // single preset ends too and loads that one again. With two presets, an even draw repeats the
    // current one about once in 1024 calls.
    for (int draw = 0; draw < 10; ++draw)
    {
        index = MRand::Global.Draw() % static_cast<unsigned int>(list.Count);
        if (!ExactlyEqual(GetPresetID(*list[static_cast<int>(index)], list), CurrentPresetRef->PresetID))
            break;
    }
    MXmlItem& preset = *list[static_cast<int>(index)];
    LoadPreset(preset, control);
    MakeCurrent(preset, list);
    MOnNotifyParams params;
    // Here the sender is the manager, whereas PresetLoaded names the owner control.
    params.Sender = this;
    RandomPresetSelected.ExecuteImmediately(params);
    ClosePresetWindow();
    return true;
}

//==============================================================================
// Changing presets

bool MPresetManager::ReplaceCurrentPreset(MControl* control, bool sentenceCase)
{
    if (!IsBound() || !PresetObject)
        return false;
    ResolveCurrentFile();
    // Taken before the load, so that no other holder of the lock can change the file between
    // reading and storing.
    MPresetFileLock lock(CurrentFile);
    LoadXML();
    MPointerList<MXmlItem> list;
    GetPresetList(PresetTree, list, false);
    if (list.Count == 0)
        return false;
    // This check and the next one come before the first change, so a throw leaves the tree as it
    // was.
    const int index = GetPresetIndexByID(PresetTree, list, CurrentPresetRef->PresetID);
    if (index < 0)
        throw MException::General("No preset is selected.");
    MControl* saving = control ? control : OwnerControl;
    if (!saving)
        throw MException::General("A preset can only be replaced for a control.");
    MXmlItem& preset = *list[index];
    // A packed preset shows only that it has an exchange index; the index itself is in its
    // packed settings, and it must survive the new settings.
    bool hasExchangeIndex = preset.HasAttribute(ExchangeIndex);
    // Yields the attribute that HasAttribute found on the line before; the order of the two lines
    // matters.
    MVariant exchangeIndex = hasExchangeIndex ? preset.GetAttribute() : MVariant();
    if (hasExchangeIndex && preset.HasAttribute(Compressed))
    {
        try
        {
            MXmlItem packed;
            LoadPresetXML(preset, packed);
            // The real index replaces the 0 that PackPreset leaves on the outside.
            if (packed.HasAttribute(ExchangeIndex))
                exchangeIndex = packed.GetAttribute();
        }
        catch (MException&)
        {
            // Settings that cannot be unpacked are being replaced anyway; the outer mark stays.
        }
    }
    // Settings, value and mark go, while other attributes, such as the name, stay. With the mark
    // left on, Compress would skip the preset and its new settings would be taken for packed ones.
    // StorePresetFile packs it again.
    preset.DeleteAllSubItems();
    preset.SetValue(MVariant(MStringT<60>()));
    preset.DeleteAttribute(Compressed);
    PresetObject->SavePreset(preset, list.Count, *saving, true, MStringT<60>());
    // Set after SavePreset, which may have written attributes of its own.
    if (hasExchangeIndex)
        preset.SetAttribute(ExchangeIndex, exchangeIndex);
    if (sentenceCase && preset.HasAttribute(PresetName))
        preset.SetAttribute(PresetName, MVariant(GetSentence(preset.GetAttribute().GetString())));
    StorePresetFile();
    return true;
}

void MPresetManager::AddPreset(MControl& control, const MStringT<60>& name)
{
    if (!IsBound() || !PresetObject)
        return;
    // The name is asked for before the file is locked: no other process waits for the user.
    MXmlItem preset{MStringT<60>(PresetElement)};
    // The preset is built outside the tree, so a refusal leaves nothing behind.
    if (!PresetObject->SavePreset(preset, 0, control, false, name))
        return;
    ResolveCurrentFile();
    MPresetFileLock lock(CurrentFile);
    // Another process may have changed the file while the user was typing the name; those changes
    // are read before the preset is added.
    LoadXML();
    *PresetTree.AddSubItem(MStringT<60>(PresetElement)) = preset;
    StorePresetFile();
}

// With withFolders the name is a path from the top of the tree: "Bass/Deep/Sub" puts the preset
// "Sub" into the folder Deep within Bass. Without it, a '/' is an ordinary part of the name.
void MPresetManager::AddNamedPreset(MControl& control, MStringT<60> name, bool withFolders, bool save)
{
    if (!IsBound() || !PresetObject)
        return;
    ResolveCurrentFile();
    MPresetFileLock lock(CurrentFile);
    LoadXML();
    MXmlItem* parent = &PresetTree;
    if (withFolders)
    {
        MStringList parts;
        name.Split(MChar(u'/'), parts);
        // A path that ends in '/' leaves an empty last part, which would otherwise become the
        // preset's name.
        if (parts.Count > 0 && parts[parts.Count - 1].IsEmpty())
            parts.DeleteIndex(parts.Count - 1);
        if (parts.Count == 0)
            throw MException::General("Cannot create a preset without any name.");
        // The last part is the preset itself, so only the parts before it are folders. Those that
        // exist are used again, the others are created.
        for (int i = 0; i + 1 < parts.Count; ++i)
        {
            MXmlItem* folder = FindFolder(*parent, parts[i]);
            if (!folder)
            {
                folder = parent->AddSubItem(MStringT<60>(FolderElement));
                folder->SetAttribute(FolderName, MVariant(parts[i]));
            }
            parent = folder;
        }
        name = parts[parts.Count - 1];
    }
    MXmlItem* preset = parent->AddSubItem(MStringT<60>(PresetElement));
    if (!PresetObject->SavePreset(*preset, 0, control, true, name))
        return;
    // Set after SavePreset, so the name given here wins over one the object may have written.
    preset->SetAttribute(PresetName, MVariant(name));
    // Without save the new preset stays in memory until the next store.
    if (save)
        StorePresetFile();
}

//==============================================================================
// The clipboard

bool MPresetManager::ClipboardCopy(MControl& control)
{
    if (!IsBound() || !PresetObject)
        return false;
    // No exception leaves this method. Failures of the program's own kind only give false; others
    // are reported as well.
    try
    {
        MXmlItem element(ProductName);
        PresetObject->SavePreset(element, 0, control, true, MStringT<60>());
        MStringT<60> text;
        // With Option held the text is readable XML; otherwise it is BASE64.
        if ((control.GetButtons() & OptionKey) != 0)
        {
            MMemoryStream bytes;
            element.SaveXML(bytes, false, false);
            MBuffer utf8;
            utf8.Attach(bytes.GetData(), bytes.GetSize());
            text.SetUTF8(utf8);
        }
        else
            text = element.SaveBASE64();
        MPresetClipboard::Get().SetText(text);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
    catch (...)
    {
        MReportSystemException("MPresetManager::ClipboardCopy");
        return false;
    }
}

bool MPresetManager::ClipboardPaste(MControl& control)
{
    if (!IsBound() || !PresetObject)
        return false;
    try
    {
        const MStringT<60> text = MPresetClipboard::Get().GetText();
        // What another program put on the clipboard is read only within a bound.
        if (text.GetLength() > MaxPastedText)
            return false;
        MXmlItem element;
        // Empty text leaves the element empty and still goes to the preset object, which decides
        // whether to accept it.
        if (!text.IsEmpty())
        {
            const MBuffer utf8 = text.GetUTF8(0);
            MMemoryStream bytes;
            bytes.Attach(utf8.GetData(), utf8.GetSize());
            // One UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two
            // units), so text that passed the length check also fits this bound. The long long
            // factor keeps the product from overflowing an int.
            MPresetFile::LoadTree(element, bytes, MStringT<60>("clipboard"), MaxPastedText * 3LL);
        }
        if (!PresetObject->LoadPreset(element, &control))
            return false;
        // The current-preset record stays as it is, since pasted settings belong to no preset of
        // the tree.
        ApplyLoaded();
        return true;
    }
    catch (MException&)
    {
        return false;
    }
    catch (...)
    {
        MReportSystemException("MPresetManager::ClipboardPaste");
        return false;
    }
}

//==============================================================================
// Top-level presets

void MPresetManager::Lister::GetContents(MControl& control, MStaticListC<MContent>& contents, int max)
{
    MPresetBase* object = Manager->PresetObject;
    for (MXmlItem* child = Manager->PresetTree.GetFirstChild(); child && contents.Count < max; child = child->GetNext())
    {
        if (!IsNamed(*child, PresetElement))
            continue;
        MContent content;
        // Unpacking is done only when the object needs the settings to describe a preset;
        // otherwise the attributes kept outside the packed value are enough.
        if (object && object->IsPresetContentNeedData() && child->HasAttribute(Compressed))
        {
            MXmlItem unpacked;
            LoadPresetXML(*child, unpacked);
            object->GetPresetContent(unpacked, content, control);
        }
        else if (object)
            object->GetPresetContent(*child, content, control);
        // Every top-level preset adds an entry, even an empty one when there is no preset object.
        // Entry i therefore belongs to the preset GetItemRaw(i) finds, which the root menu's IDs
        // rely on.
        contents.Add(content);
    }
}

MXmlItem* MPresetManager::Lister::GetItemRaw(int n)
{
    return NthTopLevelPreset(Manager->PresetTree, n);
}

// Gives the same plain form that LoadPreset hands to the object, but as a copy: changes to
// settings do not reach the tree.
void MPresetManager::Lister::GetItemExtracted(int n, MXmlItem& settings)
{
    MXmlItem& preset = *GetItemRaw(n);
    if (preset.HasAttribute(Compressed))
    {
        LoadPresetXML(preset, settings);
        CopySharedAttributes(preset, settings);
    }
    else
        settings = preset;
}

// Works on the tree as it is in memory and loads nothing. The index counts top-level presets only,
// and one beyond them throws.
void MPresetManager::GetItemExtracted(int index, MXmlItem& settings)
{
    Lister lister;
    lister.Manager = this;
    lister.GetItemExtracted(index, settings);
}

//==============================================================================
// Handlers

void MPresetManager::OnLoadPreviousPreset(MOnNotifyParams& params)
{
    LoadNextPreset(params.GetControl(), -1);
}

void MPresetManager::OnLoadNextPreset(MOnNotifyParams& params)
{
    LoadNextPreset(params.GetControl(), 1);
}

void MPresetManager::OnSelectRandomPreset(MOnNotifyParams& params)
{
    SelectRandomPreset(params.GetControl());
}

void MPresetManager::OnReplaceCurrentPreset(MOnNotifyParams& params)
{
    // The preset's name keeps its case.
    ReplaceCurrentPreset(params.GetControl(), false);
}

void MPresetManager::OnCreatePreset(MOnNotifyParams& params)
{
    MControl* control = params.GetControl();
    if (!IsBound() || !control)
        return;
    // AddNamedPreset throws, for example, while the presets file is blocked; the user then sees
    // the reason at the control. Without control services the message is dropped.
    try
    {
        AddNamedPreset(*control, GenerateRandomName(), false, true);
    }
    catch (MException& error)
    {
        if (MControlServices* services = MControlServices::Get())
            services->ShowError(*control, MContent(error.GetMessage()));
    }
}

void MPresetManager::OnClipboardCopy(MOnNotifyParams& params)
{
    if (MControl* control = params.GetControl())
        ClipboardCopy(*control);
}

void MPresetManager::OnClipboardPaste(MOnNotifyParams& params)
{
    if (MControl* control = params.GetControl())
        ClipboardPaste(*control);
}

// Only the Presets button reports its end, but all stored button pointers are dropped with it, so
// UpdatePresetName cannot reach a button that is gone.
void MPresetManager::OnPresetButtonDestroy(MOnNotifyParams&)
{
    PresetsButton = nullptr;
    CaptionButtons.Clear();
}

void MPresetManager::OnRootMenuHandler(MOnNotifyParams& params)
{
    const intptr_t id = params.Value;
    // IDs up to 99999 are positions of top-level presets and commands start at 100000, so the
    // third preset sends 2. MaxRootMenuPresets must not exceed 100000, or the two ranges would
    // overlap.
    if (id >= 0 && id <= 99999)
    {
        Lister lister;
        lister.Manager = this;
        // The position is looked up in the tree as it is now, and GetItemRaw throws if there is no
        // such preset any more. The current-preset record is not changed on this path.
        LoadPreset(*lister.GetItemRaw(static_cast<int>(id)), MenuControl);
    }
    else if (id == 100000 && MenuControl)
        AddPreset(*MenuControl, MStringT<60>());
    else if (id == 100001 && MenuControl)
        ShowPresetWindow(*MenuControl, false);
    else if (id == 100002)
        EditRequested.Execute(MEventProcessor::Global, MOnNotifyParams());
}

std::vector<MPopupMenuItem> MPresetManager::GetRootMenuItems(MControl& control, bool withEdit)
{
    Lister lister;
    lister.Manager = this;
    MStaticListC<MContent> contents;
    lister.GetContents(control, contents, MaxRootMenuPresets);
    std::vector<MPopupMenuItem> items;
    for (int i = 0; i < contents.Count; ++i)
    {
        MPopupMenuItem item;
        item.Content = contents[i];
        item.Text = contents[i].GetText();
        // The position doubles as the ID that OnRootMenuHandler turns back into a preset.
        item.ID = i;
        items.push_back(item);
    }
    const auto add = [&items](const char* text, const char* description, MStdIcon::Enum icon, std::int64_t id) {
        MPopupMenuItem item;
        item.Text = MStringT<60>(text);
        item.Description = MStringT<60>(description);
        item.Icon = icon;
        item.ID = id;
        items.push_back(item);
    };
    add("Add", "Creates a new preset using current settings.", MStdIcon::Add, 100000);
    add("Presets", "Displays a full presets window.", MStdIcon::Presets, 100001);
    if (withEdit)
        add("Edit", "Displays an editor for current settings.", MStdIcon::Pencil, 100002);
    return items;
}

void MPresetManager::ShowRootMenu(MControl& control, bool withEdit)
{
    if (!IsBound())
        return;
    LoadXML();
    const std::vector<MPopupMenuItem> items = GetRootMenuItems(control, withEdit);
    // The handler receives only an ID, so the control is remembered here; it has to live as long
    // as the menu can be used.
    MenuControl = &control;
    if (!control.Module || !control.Module->GetRootControl())
        return;
    auto* menu = new MMenu(control, "Menu");
    for (const MPopupMenuItem& item : items)
    {
        // The command entries are built without Content and are shown by text, description and
        // icon. Presets take the same way when their content shows nothing.
        if (item.Content.ShowsSomething())
            menu->AddItem(new MMenuItem(item.Content, item.ID));
        else
            menu->AddItem(new MMenuItem(item.Text, item.Description, static_cast<MStdIcon::Enum>(item.Icon), item.ID));
    }
    menu->OnMenu.Add(this, &MPresetManager::OnRootMenuHandler);
    // The window keeps one popup menu; the menu opens at the pointer.
    control.Module->SetPopupMenu(menu);
    menu->PrepareForDisplay(&control);
    menu->ShowModal();
    // If the menu is still visible once ShowModal has returned, it is painted right away, provided
    // there is a window system to update it.
    if (menu->Flags.Initialized && menu->IsWindowVisible())
    {
        menu->PerformInvalidate();
        if (MWindows::Instance != nullptr && MWindows::Instance->GetWindowSystem() != nullptr)
            MWindows::Instance->GetWindowSystem()->Update(*menu);
    }
}

//==============================================================================
// The preset window and the caption buttons

void MPresetManager::ShowPresetWindow(MControl& control, bool modal)
{
    // A second call while the window is visible closes it, so the button works as a toggle. A
    // window that is hidden or has no size does not count as open and is replaced.
    if (PresetWindow && PresetWindow->Size.X > 0 && PresetWindow->Size.Y > 0 && PresetWindow->IsVisibleButMayBeEmpty(true))
    {
        ClosePresetWindow();
        return;
    }
    // The new window is created before the old one is closed, so an exception in its constructor
    // leaves the old one in place. PresetWindow is assigned last, because ClosePresetWindow would
    // otherwise delete the new window.
    auto* window = new MPresetWindow(*this, control);
    ClosePresetWindow();
    PresetWindow = window;
    // A window opened from a modal one is made modal too.
    if (modal || (control.Window && control.Window->Flags.Modal))
        window->ShowModal();
    else
        window->Show();
}

void MPresetManager::ClosePresetWindow()
{
    if (!PresetWindow)
        return;
    MPresetWindow* window = PresetWindow;
    // Cleared before the window is destroyed, so a nested call during the destruction finds
    // nothing left to close and the window is deleted only once.
    PresetWindow = nullptr;
    window->BeforeDestruction();
    delete window;
}

MCaptionButton* MPresetManager::CreateCaptionButtonRandom(MControl& control, bool withText, bool withHandler)
{
    auto* button = new MCaptionButton(MStringT<60>("Random"), withText ? MContent("Random") : MContent(MStdIcon::Randomize),
                                      false, MTypeStorage<char, char>());
    CaptionButtons.Add(button);
    // Without withHandler the caller has to connect the click itself. This button has its own
    // handler and does not go through OnCaptionButtonClick.
    if (withHandler)
        button->OnClick.Add(this, &MPresetManager::OnRandomizeHandler);
    // The caption orders its buttons by a signed byte: the preset buttons' keys wrap below zero
    // together, so they keep their order among themselves.
    button->Order = static_cast<std::int8_t>(166);
    button->HelpText = MStringT<60>("<name><img icon=randomize> Random</name> button generates random settings using the existing presets.");
    button->ButtonFlags |= MCaptionButtonFlags::Separator;
    control.AddUserCaptionButton(button);
    return button;
}

MCaptionButton* MPresetManager::AddCaptionButton(MControl& control, MCaptionButton* button, int order,
                                                 const char* help)
{
    CaptionButtons.Add(button);
    // The conversion subtracts 256 from these keys: 156 becomes -100 and 165 becomes -91, so their
    // order among each other is kept.
    button->Order = static_cast<std::int8_t>(order);
    if (help != nullptr)
        button->HelpText = MStringT<60>(help);
    // One handler serves all buttons added here and tells them apart by the key they were built
    // with.
    button->OnClick.Add(this, &MPresetManager::OnCaptionButtonClick);
    control.AddUserCaptionButton(button);
    return button;
}

// The Presets button is always made; the others depend on the flags. The result is the Presets
// button, not the last one added.
MCaptionButton* MPresetManager::CreateCaptionButton(MControl& control, int showName, bool simple, bool random, bool stepping)
{
    ShowNameOnButton = showName > 0;
    auto* presets = new MPresetManagerCaptionButton(*this, "Presets", MContent(MStdIcon::Presets));
    // Lets the manager forget its button pointers when the caption deletes the button.
    presets->Destroyed.Add(this, &MPresetManager::OnPresetButtonDestroy);
    PresetsButton = presets;
    // Makes a click open the root menu instead of the preset window.
    SimplePresetsButton = simple;
    // A preset name is shown as written, never in capitals.
    presets->ButtonFlags &= static_cast<std::uint16_t>(~MCaptionButtonFlags::UpperCase);
    if (ShowNameOnButton)
    {
        const MStringT<60>& name = CurrentPresetRef->PresetName;
        presets->Content = MContent(name.IsEmpty() ? WindowCaption : name, MStdIcon::Presets, MSide::Left);
        presets->AdaptiveContent = presets->Content;
        presets->ButtonFlags |= MCaptionButtonFlags::Adaptive;
        // Steady for short names; a long name is cut rather than crowding out the caption.
        presets->MinimalWidth = 100;
        presets->MaximalWidth = 320;
    }
    // Follows the rightmost button so far, since the separator belongs behind the whole group.
    MCaptionButton* last = AddCaptionButton(
        control, presets, 156,
        "<name><img icon=presets /> Presets</name> button displays a window where you can load and manage available "
        "presets. Hold <control>Ctrl</control> when clicking to load a random preset instead.");
    if (stepping)
    {
        AddCaptionButton(control, new MPresetManagerCaptionButton(*this, "Previous", MContent(MStdIcon::LeftTriangle)),
                         157, "<name><img icon=lefttriangle> Left arrow</name> button loads the previous preset.");
        last = AddCaptionButton(control,
                                new MPresetManagerCaptionButton(*this, "Next", MContent(MStdIcon::RightTriangle)), 158,
                                "<name><img icon=righttriangle> Right arrow</name> button loads the next preset.");
    }
    if (random)
        last = AddCaptionButton(control,
                                new MPresetManagerCaptionButton(*this, "Random", MContent(MStdIcon::Randomize)), 159,
                                "<name><img icon=randomize> Randomize</name> button loads a random preset.");
    if (stepping && showName > 0)
    {
        // Save is not noted in last, because Create always comes after it.
        if (MWindows::EnableSecretFeatures)
            AddCaptionButton(control, new MPresetManagerCaptionButton(*this, "Save", MContent(MStdIcon::Save)), 160,
                             "<name><img icon=save> Save</name> button overwrites the current preset with the current "
                             "settings.");
        last = AddCaptionButton(control, new MPresetManagerCaptionButton(*this, "Create", MContent(MStdIcon::Add)), 161,
                                nullptr);
    }
    last->ButtonFlags |= MCaptionButtonFlags::Separator;
    return presets;
}

void MPresetManager::CreateCaptionButtonsCopyPaste(MControl& control)
{
    AddCaptionButton(control, new MPresetManagerCaptionButton(*this, "Copy", MContent(MStdIcon::ClipboardCopy)), 165,
                     "<name><img icon=clipboardcopy> Copy</name> button copies the settings onto the system clipboard.");
    MCaptionButton* paste = AddCaptionButton(
        control, new MPresetManagerCaptionButton(*this, "Paste", MContent(MStdIcon::ClipboardPaste)), 165,
        "<name><img icon=clipboardpaste> Paste</name> button loads the settings from the system clipboard.");
    paste->ButtonFlags |= MCaptionButtonFlags::Separator;
}

MControl* MPresetManager::GetPresetWindow()
{
    // Null while no window is open.
    return PresetWindow;
}

void MPresetManager::OnCaptionButtonClick(MOnItemParams<MCaptionButton*>& params)
{
    // The click reports the caption button; the operations act for the control whose caption
    // holds it.
    MCaptionButton* button = params.Item;
    MControl* control = button != nullptr ? button->Owner : nullptr;
    if (control == nullptr || !IsBound())
        return;
    // The texts compared below must equal the keys given when the buttons are created; a key not
    // listed here does nothing.
    const MStringT<60>& key = button->ID;
    MOnNotifyParams forControl;
    forControl.Sender = control;
    if (key == "Presets")
    {
        // The simple button is tested first, so the modifier for a random preset works only with
        // the full one.
        if (SimplePresetsButton)
            ShowRootMenu(*control, false);
        else if ((control->GetButtons() & MSystemEventFlags::Command) != 0)
            SelectRandomPreset(control);
        else
            ShowPresetWindow(*control, false);
    }
    else if (key == "Previous")
        LoadNextPreset(control, -1);
    else if (key == "Next")
        LoadNextPreset(control, 1);
    else if (key == "Random")
        SelectRandomPreset(control);
    else if (key == "Save")
        ReplaceCurrentPreset(control, false);
    else if (key == "Create")
        OnCreatePreset(forControl);
    else if (key == "Copy")
        ClipboardCopy(*control);
    else if (key == "Paste")
        ClipboardPaste(*control);
}

MPresetManager::MPresetManagerCaptionButton::MPresetManagerCaptionButton(MPresetManager& manager, const MStringT<60>& key,
                                                                         const MContent& content)
    : MCaptionButton(key, content, false, MTypeStorage<char, char>()), Manager(&manager)
{
}

// The event is executed at once, while the button can still serve as sender; delivered later, it
// would refer to a deleted object.
MPresetManager::MPresetManagerCaptionButton::~MPresetManagerCaptionButton()
{
    MOnNotifyParams params;
    params.Sender = this;
    Destroyed.ExecuteImmediately(params);
}
