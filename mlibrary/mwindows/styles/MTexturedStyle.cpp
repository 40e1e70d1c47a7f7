/*
 * Picks a style package, turns its XML elements into painters and descriptors, and answers size,
 * border and inversion questions from them. LoadConfiguration tries several package sources in
 * turn; Initialize then loads the painters from the package and, last, condenses them into one
 * record per control kind. The geometry methods index these records by control type, so they see
 * zero borders until Initialize has run. Pointers to the painters in use select between an
 * element's own painter and a fallback inside the same object. InitControl keeps a caption
 * instance in the control's tag set, and DestroyControl takes it down again.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MGlobals.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MStringList.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedCaptionInstance.h"
#include "mwindows/styles/MTexturedStyle_p.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <new>

//==============================================================================
// The textured style's geometry, inversion and control attachment.
//==============================================================================

namespace
{
// Guards the use of a control type as an index into Kinds; a type outside the range gets neutral
// values from the callers instead of a read past the array.
bool IsKind(int type) noexcept
{
    return type >= 0 && type < MControlType::Count;
}

// The cast gives null when the tag holds no object or one of another type, so callers must test
// the result before using it.
MTexturedStyle::ControlCaptionInstance* FindInstance(MControl& control)
{
    return dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
}

// Edges are inclusive: with Left 5 and Right 5 the rectangle is still one pixel wide, and it
// counts as empty from Right 4 downwards.
bool IsEmptyRect(const MRectT<int>& rect) noexcept
{
    return rect.Right < rect.Left || rect.Bottom < rect.Top;
}

void Move(MRectT<int>& rect, MVector2DT<int> offset) noexcept
{
    rect.Left += offset.X;
    rect.Right += offset.X;
    rect.Top += offset.Y;
    rect.Bottom += offset.Y;
}
} // namespace

MTexturedStyle::MTexturedStyle()
{
    // Slots 0 to 2 are the rotator placements and 3 to 5 the knob placements. Pointing them at the
    // plain descriptors here means no slot is null before a package is loaded.
    for (int i = 0; i < RotatorVariantCount; ++i)
        RotatorsInUse[i] = i < KnobInControl ? &Rotator : &Knob;
}

MTexturedStyle::~MTexturedStyle()
{
    // Done in the body, because the members of this style are destroyed after it and the copies
    // may still refer to them while being detached.
    DestroyDerivedStyles();
}

//==============================================================================
// Initialisation

void MTexturedStyle::Initialize(MWindowsModule& module)
{
    // A factor of zero or less means that the style follows the main screen. The copies were made
    // relative to the old factor, so they are dropped before the new one is taken.
    if (FixedDPIFactor <= 0)
    {
        DestroyDerivedStyles();
        DPIFactor = MWindows::GetMainDPIFactor();
    }
    else
        DPIFactor = FixedDPIFactor;
    try
    {
        // The order matters: the base runs before the resources are read, and the records are
        // filled last because they copy borders and offsets out of the loaded painters.
        MBaseStyle::Initialize(module);
        LoadPainters(GetResources());
        FillKindRecords();
    }
    catch (const std::bad_alloc&)
    {
        // The loaders of a style catch MException only.
        throw MException::General("Out of memory.");
    }
}

void MTexturedStyle::TakePainterImagePixels(MVector2DT<int> size)
{
    // Widened before the multiplication, since 65536 by 65536 gives 4294967296, which a 32-bit int
    // cannot hold. A negative side counts as 0 and takes nothing from the budget.
    const long long pixels = static_cast<long long>(std::max(size.X, 0)) * std::max(size.Y, 0);
    if (pixels > PainterImagePixelsLeft)
        throw MException::General("The images of the style package are too large.");
    // Reached only when the image fits, so a refused image leaves the budget as it was. With the
    // default limit of 16777216, one image of 4096 by 4096 uses it up exactly and the next pixel
    // throws.
    PainterImagePixelsLeft -= pixels;
}

void MTexturedStyle::LoadPainters(MXmlItem& root)
{
    using MTexturedDetail::Child;
    using MTexturedDetail::ReadInt;
    // Looks for an element without creating it and gives null when the package has none, which is
    // how the optional elements below are told from the required ones.
    const auto existing = [&root](const char* name) {
        return root.GetExistingSubItem(MStringT<60>::FromStaticText(name));
    };

    // Loading can run again on the same object, so the budget starts afresh; otherwise each reload
    // would eat into what the previous one left.
    PainterImagePixelsLeft = PainterImagePixelLimit;
    // The names stand in the order of CaptionPainterIndex, because the loop below uses one index
    // for both arrays.
    static constexpr const char* CaptionElements[CaptionPainterCount] = {"window", "panel",   "control", "menu",
                                                                         "edit",   "display", "editor"};
    // Looking an element up creates it: whether displays and editors have their own is asked first.
    DisplayPainterInUse = existing("display") != nullptr ? &CaptionPainters[CaptionDisplay] : &CaptionPainters[CaptionControl];
    EditorPainterInUse = existing("editor") != nullptr ? &CaptionPainters[CaptionEditor] : &CaptionPainters[CaptionControl];
    for (int i = 0; i < CaptionPainterCount; ++i)
    {
        // Clearing first keeps images of the previously loaded package from mixing with the new
        // ones.
        CaptionPainters[i].Clear();
        CaptionPainters[i].Load(Child(root, CaptionElements[i]), *this);
    }

    // Both painters are emptied and both pointers return to the edit body before the elements are
    // looked for, so a package without them does not keep the choice made for an earlier package.
    ValuePainter.Clear();
    SelectorPainter.Clear();
    ValuePainterInUse = &CaptionPainters[CaptionEdit].Body;
    SelectorPainterInUse = &CaptionPainters[CaptionEdit].Body;
    if (MXmlItem* element = existing("value"))
    {
        ValuePainter.Load(*element, *this, 0);
        ValuePainterInUse = &ValuePainter;
    }
    if (MXmlItem* element = existing("selector"))
    {
        SelectorPainter.Load(*element, *this, 0);
        SelectorPainterInUse = &SelectorPainter;
    }

    Button.Image.Clear();
    Button.Load(Child(root, "button"), *this);
    CaptionButton.Image.Clear();
    CaptionButton.Load(Child(root, "captionbutton"), *this);
    CheckBox.Clear();
    CheckBox.Load(Child(root, "checkbox"), *this, MControlType::CheckBox);
    RadioButton.Clear();
    RadioButton.Load(Child(root, "radiobutton"), *this, MControlType::CheckBox);

    Tracker.Clear();
    Tracker.Load(Child(root, "tracker"), *this);
    ProgressBar.Clear();
    ProgressBar.Load(Child(root, "progressbar"), *this);
    VTracker.Clear();
    VTracker.Vertical = 1;
    MXmlItem* vertical = existing("vtracker");
    // An element with neither attributes nor children is treated like a missing one, since a mere
    // lookup may have created it empty.
    if (vertical != nullptr && (vertical->GetAttributeCount() > 0 || vertical->GetChildCount() > 0))
        VTracker.Load(*vertical, *this);
    else
    {
        // The horizontal artwork turned a quarter serves; the value button keeps its upright text field.
        VTracker.Load(Child(root, "tracker"), *this);
        for (ControlPainter* painter : {&VTracker.Image, &VTracker.Selector, &VTracker.Pointer})
            painter->Rotate();
    }

    // In the order of RotatorVariant: the three rotator placements first, then the three knob
    // placements, as the comparison with KnobInControl in the loop expects.
    static constexpr const char* VariantElements[RotatorVariantCount] = {
        "rotatorincontrol", "rotatorindisplay", "rotatorineditor", "knobincontrol", "knobindisplay", "knobineditor"};
    Rotator.Clear();
    Rotator.Load(Child(root, "rotator"), *this, true);
    Knob.Clear();
    Knob.Load(Child(root, "knob"), *this, false);
    for (int i = 0; i < RotatorVariantCount; ++i)
    {
        const bool rotator = i < KnobInControl;
        RotatorDescriptor& base = rotator ? Rotator : Knob;
        // The plain descriptor is set first and replaced only after the variant has loaded. A
        // variant element that is absent, or whose "enabled" is missing or 0, therefore leaves its
        // slot on the plain look.
        RotatorsInUse[i] = &base;
        RotatorVariants[i].Clear();
        MXmlItem* element = existing(VariantElements[i]);
        if (element == nullptr || ReadInt(*element, "enabled", 0) == 0)
            continue;
        RotatorVariants[i].Load(*element, *this, rotator);
        RotatorsInUse[i] = &RotatorVariants[i];
    }

    HScrollBar.Clear();
    HScrollBar.Load(Child(root, "hscrollbar"), *this);
    VScrollBar.Clear();
    VScrollBar.Load(Child(root, "vscrollbar"), *this);
    TabSet.Clear();
    TabSet.Load(Child(root, "tabset"), *this);
    MenuBar.Clear();
    MenuBar.Load(Child(root, "menubar"), *this);

    ControlCheckBox.Load(Child(root, "controlcheckbox"), *this);
    MXmlItem& list = Child(root, "listcontrol");
    // The same "menu" element already fed the menu's caption painter above; here its children
    // supply the painters of the menu entries.
    MXmlItem& menu = Child(root, "menu");
    for (auto [painter, element] : {std::pair{&ListSelector, &Child(list, "selector")},
                                    std::pair{&ListSelectedItem, &Child(list, "selecteditem")},
                                    std::pair{&MenuSelector, &Child(menu, "selector")},
                                    std::pair{&MenuSelectedItem, &Child(menu, "selecteditem")}})
    {
        painter->Clear();
        painter->Load(*element, *this, 0);
    }
    MXmlItem& tree = Child(root, "treecontrol");
    InvertLineColor = ReadInt(tree, "invertlinecolor", 0) != 0;
    ParentCrossOffset = ReadInt(tree, "parentcrossoffset", 3);
    MXmlItem& splitter = Child(root, "splitter");
    SplitterVImage.Clear();
    SplitterVImage.Load(Child(splitter, "vimage"), *this, 0);
    SplitterHImage.Clear();
    SplitterHImage.Load(Child(splitter, "himage"), *this, 0);
}

// Builds a temporary table from kind to painter, copies the figures of each painter into its
// record, then corrects some borders for the screen scale and for the check mark. The corrections
// add to the freshly copied values, so they must follow the loop.
void MTexturedStyle::FillKindRecords()
{
    using T = MControlType::Enum;
    // Starts with null for each kind. One that gets no painter below ends with the default record:
    // no border, no offset and no inversion when clicked.
    ControlPainter* painters[MControlType::Count] = {};
    painters[T::Window] = &CaptionPainters[CaptionWindow].Body;
    painters[T::Panel] = &CaptionPainters[CaptionPanel].Body;
    painters[T::Control] = &CaptionPainters[CaptionControl].Body;
    painters[T::Menu] = &CaptionPainters[CaptionMenu].Body;
    painters[T::Edit] = &CaptionPainters[CaptionEdit].Body;
    // Displays and editors go through the chosen pointers, so their records follow the control
    // painter when the package has no element for them.
    painters[T::Display] = &DisplayPainterInUse->Body;
    painters[T::Editor] = &EditorPainterInUse->Body;
    painters[T::Button] = &Button.Image;
    painters[T::CaptionButton] = &CaptionButton.Image;
    painters[T::CheckBox] = &CheckBox.Image;
    painters[T::Tracker] = &Tracker.Image;
    painters[T::VTracker] = &VTracker.Image;
    painters[T::ProgressBar] = &ProgressBar.Image;
    painters[T::Rotator] = &Rotator.Image;
    painters[T::Knob] = &Knob.Image;
    painters[T::HScrollBar] = &HScrollBar.Image;
    painters[T::VScrollBar] = &VScrollBar.Image;
    painters[T::Switcher] = ValuePainterInUse;
    painters[T::Value] = ValuePainterInUse;
    painters[T::Selector] = SelectorPainterInUse;
    painters[T::TabSet] = &TabSet.Image;
    painters[T::MenuBar] = &MenuBar.Image;

    for (int kind = 0; kind < MControlType::Count; ++kind)
    {
        KindRecord& record = Kinds[kind];
        // Reset before the null test, so a kind without a painter keeps nothing from an earlier
        // load. Its default layout border is not touched.
        record = KindRecord();
        ControlPainter* painter = painters[kind];
        if (painter == nullptr)
            continue;
        record.Painter = painter;
        record.Border = MVector2DT<int>(painter->BorderX, painter->BorderY);
        record.ContentOffset = MVector2DT<int>(painter->ContentOffsetX, painter->ContentOffsetY);
        record.InvertClicked = painter->InvertClicked != 0;
        DefaultLayoutBorders[kind] = MVector2DT<int>(painter->DefLayoutBorderX, painter->DefLayoutBorderY);
        // A window or menu drawn from one image (or a shape) keeps a standard margin.
        if ((kind == T::Window || kind == T::Menu) && painter->GetNormal().Images.size() < 2)
            DefaultLayoutBorders[kind] = MVector2DT<int>(ConvertStandardX(8), ConvertStandardY(8));
    }
    // Frames drawn at one pixel per design pixel grow with the scale, so that the content keeps
    // clear of them; oversampled artwork scales its frame itself.
    const int x8 = ConvertStandardX(8), y8 = ConvertStandardY(8);
    // The growth is added to the border, not multiplied: when 8 design pixels become 12, a border
    // of 3 becomes 3 + 12 - 8 = 7. Below 9 in both directions nothing needs to grow.
    if (x8 >= 9 || y8 >= 9)
        for (int kind : {T::Window, T::Panel, T::Control, T::Display, T::Editor, T::Menu})
        {
            const Painter& normal = Kinds[kind].Painter->GetNormal();
            if (normal.Images.empty() || normal.Images.front()->Oversampling <= 1)
                Kinds[kind].Border = Kinds[kind].Border + MVector2DT<int>(x8 - 8, y8 - 8);
        }
    // Check boxes keep half the mark's column beside their text.
    const int shift = (CheckBox.On.GetNormal().Width + CheckBox.ContentSpace + 1) / 2;
    // The halving rounds up: a mark 13 wide with a space of 4 gives (13 + 4 + 1) / 2 = 9. The same
    // shift goes into the border and the offset, so the text is moved aside as well as narrowed.
    Kinds[T::CheckBox].Border.X += shift;
    Kinds[T::CheckBox].ContentOffset.X += shift;
}

//==============================================================================
// Configuration

namespace
{
const MStringAndHashT<24> StyleKey("Style");
const char* const BuiltInStyleName = "Charcoal";

// GetAttribute takes no key and reads the attribute that HasAttribute has just found, so the two
// calls belong together in this order. A missing attribute gives an empty name.
MStringT<60> StyleOf(MXmlItem& item)
{
    return item.HasAttribute(StyleKey) ? item.GetAttribute().GetString() : MStringT<60>();
}
} // namespace

bool MTexturedStyle::IsBareStyleName(const MStringT<60>& name) noexcept
{
    // Dots are refused as whole names only; "../x" passes this test and is stopped by the slash in
    // the loop.
    if (name.IsEmpty() || name == MStringT<60>(".") || name == MStringT<60>(".."))
        return false;
    for (int i = 0; i < name.GetLength(); ++i)
    {
        const auto c = name[i];
        if (c == '/' || c == '\\' || c < 0x20)
            return false;
    }
    return true;
}

// Turns an MException from opening or parsing into false, so that LoadConfiguration can go on to
// its next candidate instead of stopping at a damaged file.
bool MTexturedStyle::LoadStyleFile(const MStringT<60>& name)
{
    // Tested here too, because names from the folder listing reach this method without passing the
    // test in LoadConfiguration.
    if (!IsBareStyleName(name))
        return false;
    MStringT<60> path = GetResourcePath();
    // A separator is added only to a path that is not empty and lacks one: "styles" and "styles/"
    // both lead to the same file, and an empty path leaves the bare file name.
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/')
        path << "/";
    path << name << "." << MStringT<60>::FromStaticText(MResourceLibrary::StyleFileExt);
    try
    {
        MFileStream file(path, MFileStream::FlagRead);
        Load(file);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}

void MTexturedStyle::LoadConfiguration(MXmlItem& item)
{
    // With a library handed over, the item is ignored altogether: Configuration, StyleName and the
    // base settings stay as they are.
    if (LibraryGiven)
        return;
    Configuration = item;
    const MStringT<60> builtIn = MStringT<60>::FromStaticText(BuiltInStyleName);
    MStringT<60> name = StyleOf(item);
    // A name from the settings only ever names a file inside the style folder.
    bool loaded = IsBareStyleName(name) && LoadStyleFile(name);
    if (!loaded)
    {
        // From here on the name follows what is being tried, so that it matches the package that
        // finally loads.
        name = builtIn;
        loaded = LoadStyleFile(name);
    }
    const MStringT<60> builtInItem("mstyle");
    // The name is still the built-in one at this point, so the package inside the program is
    // recorded under the same name as its file.
    if (!loaded && MGlobalsInstance.ResourceLibrary.Exists(builtInItem))
    {
        try
        {
            Load(MGlobalsInstance.ResourceLibrary.Get(builtInItem).GetStream());
            loaded = true;
        }
        catch (MException&)
        {
        }
    }
    if (!loaded)
    {
        MStringList files;
        GetResourceList(files);
        // Stops at the first file that loads, in the order of the listing; files that fail are
        // passed over.
        for (int i = 0; i < files.Count && !loaded; ++i)
            if (LoadStyleFile(files[i]))
            {
                name = files[i];
                loaded = true;
            }
    }
    // Thrown before the name and the base settings are changed, though Configuration already holds
    // the new item.
    if (!loaded)
        throw MException::General("No styles are available. Please reinstall the software.");
    // Keeps the name that was loaded, not the one asked for, so after a fallback SaveConfiguration
    // writes the package really in use.
    StyleName = name;
    MBaseStyle::LoadConfiguration(item);
}

void MTexturedStyle::SaveConfiguration(MXmlItem& item)
{
    MBaseStyle::SaveConfiguration(item);
    item.SetAttribute(StyleKey, MVariant(StyleName));
}

bool MTexturedStyle::IsSameConfiguration(MXmlItem& item)
{
    MStringT<60> name = StyleOf(item);
    // An item without a name counts as asking for the built-in style. An item naming a package
    // that could not be loaded compares as different, because StyleName then holds the fallback.
    if (name.IsEmpty())
        name = MStringT<60>::FromStaticText(BuiltInStyleName);
    return name == StyleName && MBaseStyle::IsSameConfiguration(item);
}

//==============================================================================
// Geometry and inversion

bool MTexturedStyle::IsInverted(MControl& control, MControlState::Set state)
{
    const bool inverted = MBaseStyle::IsInverted(control, state);
    // The painter's rule flips the base result instead of forcing it: a control the base already
    // inverts is drawn upright while pressed.
    if (state.Has(MControlState::StatePressed) && IsKind(control.ControlType) && Kinds[control.ControlType].InvertClicked)
        return !inverted;
    return inverted;
}

MVector2DT<int> MTexturedStyle::GetBorderSize(MControlType::Enum type, bool)
{
    return IsKind(type) ? Kinds[type].Border : MVector2DT<int>(0, 0);
}

MTexturedStyle::ButtonDescriptor* MTexturedStyle::GetButtonDescriptor(MControlType::Enum type) noexcept
{
    if (type == MControlType::Button)
        return &Button;
    if (type == MControlType::CaptionButton)
        return &CaptionButton;
    return nullptr;
}

// Either takes one rectangle for both areas, from the value button or the knob's text field, or
// lets the base split the control. Each path applies the content offset exactly once, which is why
// the special case returns early.
void MTexturedStyle::SetupControlClientArea(MControl& control, MRectT<int>& outer, MRectT<int>& inner)
{
    const MControlType::Enum type = control.ControlType;
    const MVector2DT<int> contentOffset = IsKind(type) ? Kinds[type].ContentOffset : MVector2DT<int>(0, 0);
    bool special = false;
    if (type == MControlType::Tracker || type == MControlType::VTracker)
    {
        // A tracker's value text lives in its value button.
        TrackerDescriptor& descriptor = type == MControlType::Tracker ? Tracker : VTracker;
        // When the value button is switched off, not shown or empty, nothing is marked as special
        // and the tracker falls through to the base rule.
        if (descriptor.EnableValueButton && MTexturedDetail::ShowsValueButton(control))
        {
            const MRectT<int> button = GetTrackerButtonAreaOf(control, type == MControlType::VTracker, true);
            if (!IsEmptyRect(button))
            {
                inner = outer = button;
                special = true;
            }
        }
    }
    else if (type == MControlType::Rotator || type == MControlType::Knob)
    {
        // The plain rotator or knob descriptor decides here, not the variant chosen for the
        // control's placement.
        inner = outer = (type == MControlType::Rotator ? Rotator : Knob).GetClientRect(*this, control);
        special = true;
    }
    if (special)
    {
        Move(outer, contentOffset);
        Move(inner, contentOffset);
        return;
    }
    MBaseStyle::SetupControlClientArea(control, outer, inner);
    MVector2DT<int> offset = contentOffset;
    // The pressed shift comes on top of the content offset and moves both rectangles alike, so the
    // content travels without changing size.
    if (ButtonDescriptor* button = GetButtonDescriptor(type);
        button != nullptr && control.GetControlState().Has(MControlState::StatePressed))
        offset = offset + MVector2DT<int>(button->ContentMoveX, button->ContentMoveY);
    Move(outer, offset);
    Move(inner, offset);
}

MVector2DT<int> MTexturedStyle::GetCollapsedControlSize(MControl& control)
{
    const MVector2DT<int> border = GetBorderSize(control.ControlType, false);
    const CaptionDescriptor* descriptor = GetCaptionDescriptor(control.ControlType, control.CaptionType);
    // Without a caption just the top and bottom borders remain, and the width of 0 asks for
    // nothing.
    if (descriptor == nullptr)
        return MVector2DT<int>(0, 2 * border.Y);
    // With a caption 20 high and a border of 3 the collapsed control is 23 high, or 20 when the
    // background runs under the caption.
    const int height = descriptor->CaptionHeight + (descriptor->BackgroundUnderCaption ? 0 : border.Y);
    int width = 0;
    if (ControlCaptionInstance* instance = FindInstance(control); instance != nullptr && instance->CaptionPanel != nullptr)
    {
        // Must come before MinimalSize is read, so that the width reflects the panel's present
        // content. A control that has no panel keeps the width 0.
        instance->CaptionPanel->DetectMinimalSize();
        width = instance->CaptionPanel->MinimalSize.X;
    }
    return MVector2DT<int>(width, height);
}

MVector2DT<int> MTexturedStyle::ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector)
{
    switch (control.ControlType)
    {
        case MControlType::Rotator:
        case MControlType::Knob:
        {
            const RotatorDescriptor& descriptor = control.ControlType == MControlType::Rotator ? Rotator : Knob;
            const int size = descriptor.GetKnobSize(*this);
            const MVector2DT<int> border = GetBorderSize(control.ControlType, false);
            // The record's border is converted to screen units here before it is added on both
            // sides. For a knob of 40, a client area of 30 by 12 and borders of 2, the height is
            // max(40, 16) = 40 and the width is 74 with a value button, else 40.
            const int bx = ConvertStandardX(border.X), by = ConvertStandardY(border.Y);
            const int height = std::max(size, clientSize.Y + 2 * by);
            // In the value-button layout the texts stand beside the knob, otherwise over it.
            const int width = descriptor.EnableValueButton ? size + clientSize.X + 2 * bx
                                                           : std::max(size, clientSize.X + 2 * bx);
            return MVector2DT<int>(width, height);
        }
        case MControlType::HScrollBar:
        case MControlType::VScrollBar:
        {
            const ScrollBarDescriptor& descriptor = control.ControlType == MControlType::HScrollBar ? HScrollBar : VScrollBar;
            const Painter& image = descriptor.Image.GetNormal();
            const int w = image.Width;
            // An image with a Value counts its width in both directions, so one 16 wide and 512
            // high asks for 16 by 16. The progress bar and the check marks below use the same
            // rule.
            const int h = image.Value != nullptr ? image.Width : image.Height;
            // The largest of image, descriptor size and requested size wins in each direction, so
            // a small client size cannot cut the artwork.
            return MVector2DT<int>(std::max({w, descriptor.ScrollBarSize, clientSize.X}),
                                   std::max({h, descriptor.ScrollBarSize, clientSize.Y}));
        }
        case MControlType::CheckBox:
        {
            // Never lower than the mark, which would cut it (and the focus ring around it).
            MVector2DT<int> size = MBaseStyle::ClientAreaSizeToSize(control, clientSize, borderSelector);
            const CheckBoxDescriptor& descriptor = GetCheckBoxDescriptor(control);
            // All three marks are measured, not just the current one, so the height does not
            // change when the check value does.
            for (const ControlPainter* mark : {&descriptor.On, &descriptor.Off, &descriptor.Grayed})
                size.Y = std::max(size.Y, mark->GetNormal().Value != nullptr ? mark->GetNormal().Width
                                                                              : mark->GetNormal().Height);
            return size;
        }
        case MControlType::ProgressBar:
        {
            MVector2DT<int> size = MBaseStyle::ClientAreaSizeToSize(control, clientSize, borderSelector);
            const Painter& image = ProgressBar.Image.GetNormal();
            size.X = std::max(size.X, image.Width);
            // The base size is only ever raised to the image's size, never reduced.
            size.Y = std::max(size.Y, image.Value != nullptr ? image.Width : image.Height);
            return size;
        }
        default:
            return MBaseStyle::ClientAreaSizeToSize(control, clientSize, borderSelector);
    }
}

//==============================================================================
// Control attachment

void MTexturedStyle::InitControl(MControl& control)
{
    ControlCaptionInstance* instance = FindInstance(control);
    if (instance == nullptr)
    {
        CaptionDescriptor* descriptor = GetCaptionDescriptor(control.ControlType, control.CaptionType);
        // Nothing to create or update for a control that has no caption and never had an instance.
        if (descriptor == nullptr)
            return;
        auto created = std::make_unique<ControlCaptionInstance>(control, descriptor);
        // The plain pointer is taken before the move, which leaves the unique pointer null; the
        // tag set owns the instance from then on.
        instance = created.get();
        control.Tags.SetObject(CaptionInstanceTag, std::move(created));
        // Handlers are added only at creation, since a second registration would run them twice
        // per click. The instance must have its panel and the panel's Dummy by now, as neither is
        // tested.
        instance->CaptionPanel->OnCaptionDoubleClick.Add(this, &MTexturedStyle::OnCaptionClick);
        instance->CaptionPanel->Dummy->OnRightClick.Add(&control, &MControl::OnControlCaptionRHandler);
    }
    // Without a descriptor the update hides what the caption no longer asks for.
    instance->Update(*this, control);
}

// Works from the outside in: first the links held by the buttons, then the panel, then the tag. A
// second call finds no instance and returns.
void MTexturedStyle::DestroyControl(MControl& control)
{
    ControlCaptionInstance* instance = FindInstance(control);
    if (instance == nullptr)
        return;
    // The button controls go first, so no caption button is left pointing into the deleted panel.
    for (int i = control.UserCaptionButtons.Count - 1; i >= 0; --i)
    {
        MCaptionButton* button = control.UserCaptionButtons[i];
        // Both links are cut, the tag and the pointer, so neither can lead to a button control
        // after the panel is gone.
        button->Tags.Remove(MCaptionButton::ButtonControlTag);
        button->ButtonControl = nullptr;
    }
    if (instance->CaptionPanel != nullptr)
    {
        delete instance->CaptionPanel;
        // Cleared so that the instance holds no pointer to the deleted panel while its tag is
        // being removed.
        instance->CaptionPanel = nullptr;
    }
    // Comes last, because the instance belongs to the tag set and must not be used once its tag is
    // removed.
    control.Tags.Remove(CaptionInstanceTag);
}

bool MTexturedStyle::Event(MControl&, const MSystemEventParams&)
{
    return false;
}
