/*
 * Moves a style's settings between a configuration item, the package root and the style object,
 * and serves colour presets for the same settings. Loading and comparing both pass the item
 * through the preset step before reading colours and flags, and that step changes the caller's
 * item: it merges in a scheme's preset or strips the item's colours when the lookup fails. Loading
 * writes to root attributes and sets only ColorScheme on the style, while saving and comparing
 * work from the style's configured colours. The preset manager joins a preset store to an object
 * that previews, saves and loads presets for one style.
 */
#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MException.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "graphics/MBitmap.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MBaseStylePresetManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

//==============================================================================
// The style configuration item (Resize, ColorScheme, SetDefaultColors, InvertColors,
// EnableUpperCase, MainColor0 ... MainColor4): applied by writing it into the package root,
// saved from the style's settings, compared with them; and the colour-scheme presets.
//==============================================================================

namespace
{
MStringAndHashT<24> MainColorKey(int index)
{
    MStringT<60> name("MainColor");
    // Adds a single digit, so the index has to stay within 0 to 9; index 2 gives "MainColor2".
    name << static_cast<char>('0' + index);
    return MStringAndHashT<24>(name);
}

/** The attribute as a 32-bit integer, or fallback when the item does not have it. */
int ReadInt(MXmlItem& item, const MStringAndHashT<24>& key, int fallback)
{
    // GetAttribute without a key reads what the preceding HasAttribute found, so no other lookup
    // on the item may come between the two.
    return item.HasAttribute(key) ? item.GetAttribute().GetInt32() : fallback;
}
} // namespace

//==============================================================================
// The configuration item

void MBaseStyle::LoadConfiguration(MXmlItem& item)
{
    MResourceLibrary& root = GetResources();
    if (item.HasAttribute("Resize"))
        root.SetAttribute("Resize", item.GetAttribute());
    else
        root.SetAttribute("Resize", MVariant("1"));
    // Read as text, so that "3x" gives 3 and "x" gives 0, as a number would not.
    ColorScheme = MVariant(item.GetAttribute("ColorScheme", MStringT<60>())).GetInt32();
    // Has to run before the reads below, because it can replace or delete the very attributes they
    // copy to the root.
    PreProcessConfiguration(item);
    root.SetAttribute("InvertColors", MVariant(ReadInt(item, "InvertColors", 0)));
    root.SetAttribute("EnableUpperCase", MVariant(ReadInt(item, "EnableUpperCase", 1)));
    for (int i = 0; i < 5; ++i)
    {
        const MStringAndHashT<24> key = MainColorKey(i);
        // A colour the item lacks is not written, so the root keeps its own value.
        if (item.HasAttribute(key))
            root.SetAttribute(key, item.GetAttribute());
    }
}

void MBaseStyle::SaveConfiguration(MXmlItem& item)
{
    GetResources();
    // The configured colours are stored, not the derived ones. With inversion on, a configured
    // brightness of 200 is derived as 55; saving 55 together with InvertColors would turn it back
    // to 200 on the next derivation.
    for (int i = 0; i < 5; ++i)
        item.SetAttribute(MainColorKey(i), MVariant(ConfiguredMainColors[i].GetString()));
    item.SetAttribute("InvertColors", MVariant(static_cast<std::int8_t>(InvertColors ? 1 : 0)));
    item.SetAttribute("EnableUpperCase", MVariant(static_cast<std::int8_t>(EnableUpperCase ? 1 : 0)));
    item.SetAttribute("Resize", MVariant(Resize));
    // A negative scheme is not written, and a ColorScheme already in the item then stays as it
    // was.
    if (ColorScheme >= 0)
        item.SetAttribute("ColorScheme", MVariant(static_cast<std::int32_t>(ColorScheme)));
}

bool MBaseStyle::IsSameConfiguration(MXmlItem& item)
{
    // A missing Resize counts as 1, the same default LoadConfiguration writes. The negated
    // comparison below also makes a NaN count as different.
    const double resize = item.HasAttribute("Resize") ? item.GetAttribute().GetDouble() : 1.0;
    if (!(std::fabs(resize - Resize) < 1e-10))
        return false;
    PreProcessConfiguration(item);
    if ((ReadInt(item, "InvertColors", 0) != 0) != InvertColors ||
        (ReadInt(item, "EnableUpperCase", 1) != 0) != EnableUpperCase)
        return false;
    for (int i = 0; i < 5; ++i)
    {
        const MStringAndHashT<24> key = MainColorKey(i);
        // A colour missing from the item, or removed by the preset step, counts as equal, since
        // loading would not change it either.
        if (!item.HasAttribute(key))
            continue;
        MColor color;
        color.ParseString(item.GetAttribute().GetString());
        if (color != ConfiguredMainColors[i])
            return false;
    }
    return true;
}

void MBaseStyle::PreProcessConfiguration(MXmlItem& item)
{
    // ColorScheme is tested last on purpose: the GetAttribute below reads the attribute found by
    // this test.
    if (ReadInt(item, "SetDefaultColors", 0) == 0 || !item.HasAttribute("ColorScheme"))
        return;
    const int scheme = MVariant(item.GetAttribute().GetString()).GetInt32();
    try
    {
        MBaseStylePresetManager manager(*this);
        MStringT<60> style = item.GetAttribute("Style", MStringT<60>());
        manager.SetStyleName(style.IsEmpty() ? MStringT<60>("Charcoal") : style);
        // SetStyleName initialises the store again under the style's product name, so it comes
        // before loading and lookup.
        manager.GetStore().LoadXML();
        MXmlItem preset;
        manager.GetStore().GetItemExtracted(scheme, preset);
        item += preset;
    }
    catch (MException&)
    {
        // No such scheme (or no preset file): the package's own colours apply.
        item.DeleteAttribute("InvertColors");
        for (int i = 0; i < 5; ++i)
            item.DeleteAttribute(MainColorKey(i));
    }
}

void MBaseStyle::LoadMainColors(MXmlItem& item, MColor (&colors)[5])
{
    // Ascending order matters: without its own attribute, entry 4 copies R, G and B from the
    // finished entry 3 with alpha 0. GetInactiveColor then yields alpha (0 * 128 + 128) >> 8 = 0,
    // fully transparent.
    for (int i = 0; i < 5; ++i)
    {
        const MStringAndHashT<24> key = MainColorKey(i);
        if (item.HasAttribute(key))
            colors[i].ParseString(item.GetAttribute().GetString());
        else if (i < 4)
            colors[i] = MColor(0x7F, 0x7F, 0x7F, 0xFF);
        else
            colors[i] = MColor(colors[3].R, colors[3].G, colors[3].B, 0);
    }
}

//==============================================================================
// Colour-scheme presets

namespace
{
/** The store used until the preset subsystem provides one: it holds no presets. */
class MEmptyPresetStore final : public MPresetStore
{
public:
    void Initialize(MPresetBase&, const MStringT<60>&, MControl*, const MStringT<60>&) override {}
    void LoadXML() override {}
    // Throwing sends PreProcessConfiguration into its fallback; a quiet return would merge an
    // empty preset and leave the item's colours in place.
    void GetItemExtracted(int, MXmlItem&) override { throw MException::General("Preset hasn't been found."); }
    MCaptionButton* CreateCaptionButton(MControl&, int, bool, bool, bool) override { return nullptr; }
    void CreateCaptionButtonsCopyPaste(MControl&) override {}
    MEvent<MOnNotifyParams>& GetLoadedEvent() override { return Loaded; }
    MControl* GetPresetWindow() override { return nullptr; }

private:
    MEvent<MOnNotifyParams> Loaded;
};

} // namespace

std::unique_ptr<MPresetStore> MPresetStore::Make()
{
    // The caller owns the result. A Create function must return a real store, since the manager
    // calls Initialize on it unchecked.
    return Create != nullptr ? Create() : std::make_unique<MEmptyPresetStore>();
}

bool MBaseStylePresetManagerBase::IsPresetContentNeedData()
{
    return true;
}

bool MBaseStylePresetManagerBase::GetPresetContent(MXmlItem& preset, MContent& content, MControl&)
{
    // Bounded so that a changed cell size can never ask for an unreasonable bitmap.
    const int width = std::clamp(PreviewCellWidth, 1, 1024), height = std::clamp(PreviewCellHeight, 1, 1024);
    // The preview shows the preset's colours as stored, without applying its InvertColors. Cells
    // lie side by side: at width 20 the second runs from x = 20 to 39 in a bitmap 100 wide.
    MColor colors[5];
    MBaseStyle::LoadMainColors(preset, colors);
    auto bitmap = std::make_shared<MBitmap>();
    bitmap->Create(MVector2DT<int>(5 * width, height));
    for (int i = 0; i < 5; ++i)
        bitmap->FillRectangleFast(MRectT<int>(i * width, 0, (i + 1) * width - 1, height - 1), colors[i]);
    // Set needs the local pointer, which the move afterwards empties, so the order is fixed.
    // OwnedBitmap then keeps the bitmap alive beyond this call.
    MContentData& data = content.Change();
    data.Set(*bitmap);
    data.OwnedBitmap = std::move(bitmap);
    return true;
}

bool MBaseStylePresetManagerBase::SavePreset(MXmlItem& preset, int, MControl&, bool, const MStringT<60>&)
{
    // Only colours and the two flags go into a preset; Resize and ColorScheme are left out.
    for (int i = 0; i < 5; ++i)
        preset.SetAttribute(MainColorKey(i), MVariant(Style->ConfiguredMainColors[i].GetString()));
    preset.SetAttribute("InvertColors", MVariant(static_cast<std::int8_t>(Style->InvertColors ? 1 : 0)));
    preset.SetAttribute("EnableUpperCase", MVariant(static_cast<std::int8_t>(Style->EnableUpperCase ? 1 : 0)));
    return true;
}

bool MBaseStylePresetManagerBase::LoadPreset(MXmlItem& preset, MControl*)
{
    // Unlike LoadConfiguration, a colour missing from the preset overwrites the style's current
    // one with the default.
    MBaseStyle::LoadMainColors(preset, Style->ConfiguredMainColors);
    for (int i = 0; i < 5; ++i)
        Style->MainColors[i] = Style->ConfiguredMainColors[i];
    Style->InvertColors = ReadInt(preset, "InvertColors", 0) != 0;
    Style->EnableUpperCase = ReadInt(preset, "EnableUpperCase", 1) != 0;
    return true;
}

MBaseStylePresetManager::MBaseStylePresetManager(MBaseStyle& style)
    : Base(style), Store(MPresetStore::Make()),
      ProductName("StyleSettings")
{
    // Runs in the body because it needs Base, Store and ProductName already constructed.
    Store->Initialize(Base, ProductName, nullptr, MStringT<60>());
}

MBaseStylePresetManager::~MBaseStylePresetManager() = default;

void MBaseStylePresetManager::SetStyleName(const MStringT<60>& name)
{
    MStringT<60> product("StyleSettings_");
    for (int i = 0; i < name.GetLength(); ++i)
    {
        const char16_t c = name[i].GetCode();
        // Keeps ASCII letters only, which also makes the cast to char lossless. "Dark Blue 2"
        // gives "StyleSettings_DarkBlue", so names differing only in digits, blanks or punctuation
        // share one product name.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            product << static_cast<char>(c);
    }
    ProductName = product;
    Store->Initialize(Base, ProductName, nullptr, MStringT<60>());
}
