/*
 * Stores envelopes as preset items, restores them and renders their preview images. Each operation
 * asks the layer for its envelope and lock through the virtual calls, then moves the data through
 * an MXmlStore whose flag selects writing (true) or reading (false). A preview leaves the layer's
 * envelope alone: the preset is read into a local envelope, drawn into a bitmap, and the bitmap is
 * handed to the content.
 */
#include "instruments/MEnvelopeEditorPresets.h"

#include "audio/MEnvelope.h"
#include "audio/MEnvelopeComputer.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"
#include "instruments/MEnvelopeGraph.h"
#include "kernel/MLock.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MStyleDrawer.h"
#include "raster/MDrawerToMBitmap.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}
} // namespace

bool MEnvelopePresetBase_Imp::Envelope_GetPresetContent(MXmlItem& item, MContent& content, MControl& control)
{
    MEnvelope preview;
    if (MEnvelope* envelope = GetPresetEnvelope())
    {
        MLockerT<0> reading(GetPresetEnvelopeLock());
        // Reading a preset does not bring back its saved ranges, so the preview borrows those of
        // the live envelope, under its lock.
        preview.MinX = envelope->MinX;
        preview.MaxX = envelope->MaxX;
        preview.MinY = envelope->MinY;
        preview.MaxY = envelope->MaxY;
        preview.BellsAllowed = envelope->BellsAllowed;
        MXmlStore store(item, false);
        preview.Store(store, 1);
    }

    MStyle& style = control.RequireStyle();
    auto bitmap = std::make_shared<MBitmap>();
    bitmap->Create(MVector2DT<int>(style.ConvertStandardX(48), style.ConvertStandardY(48)));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(bitmap.get());
    MSetupStyleDrawer(drawer, control);
    MColor background = drawer.GetColor(MStdColor::Enum(4));
    // Taken before the alpha is zeroed for the transparent fill. An opaque background gives (256 *
    // 32) >> 8 = 32, a faint outline.
    const int alpha = ((background.A + 1) * 32) >> 8;
    background.A = 0;
    bitmap->Fill(background);
    MColor outline = background;
    outline.A = static_cast<unsigned char>(alpha);
    drawer.Rectangle(MRectT<int>(0, 0, bitmap->GetWidth() - 1, bitmap->GetHeight() - 1), outline, MColorOp::Copy);
    GetGraphImage(preview, drawer, MColorOp::Overlay);

    MContentData& data = content.Change();
    data.Set(*bitmap);
    // The content shares ownership so the pixels outlive this call. Set must come first, because
    // the move leaves the local pointer null.
    data.OwnedBitmap = std::move(bitmap);
    return true;
}

bool MEnvelopePresetBase_Imp::Envelope_SavePreset(MXmlItem& item, int, MControl&, char, const MStringT<60>&)
{
    MEnvelope* envelope = GetPresetEnvelope();
    if (envelope == nullptr)
        return true;
    MLockerT<0> reading(GetPresetEnvelopeLock());
    MXmlStore store(item, true);
    envelope->Store(store, 1);
    item.SetAttribute(Key("minx"), MVariant(envelope->MinX));
    item.SetAttribute(Key("maxx"), MVariant(envelope->MaxX));
    item.SetAttribute(Key("miny"), MVariant(envelope->MinY));
    item.SetAttribute(Key("maxy"), MVariant(envelope->MaxY));
    return true;
}

bool MEnvelopePresetBase_Imp::Envelope_LoadPreset(MXmlItem& item, MControl*)
{
    MEnvelope* envelope = GetPresetEnvelope();
    if (envelope == nullptr)
        return true;
    {
        MLockerT<1> writing(GetPresetEnvelopeLock());
        MXmlStore store(item, false);
        envelope->Store(store, 1);
    }
    // Called after the writer lock is released, so change handlers do not run while this function
    // holds it.
    PresetEnvelopeLoaded();
    return true;
}

void MEnvelopePresetBase_Imp::GetGraphImage(MEnvelope& envelope, MDrawer& drawer, MColorOp::Enum op)
{
    const int width = drawer.GetWidth(), height = drawer.GetHeight();
    // At width 3 count is 1, the smallest divisor for the step below.
    if (width < 3 || height < 3)
        return;
    const MLineParams line{drawer.GetColor(MStdColor::Enum(1)), 1, op};
    MEnvelopeComputer computer(envelope);
    computer.Initialize(envelope, 1, 0);
    const int count = width - 2;
    std::vector<double> values(static_cast<size_t>(count), 0.0);
    const double span = envelope.MaxX - envelope.MinX;
    if (span > 0.0)
        computer.GetIncreasing(values.data(), envelope.MinX, span / count, count);
    else
        std::fill(values.begin(), values.end(), computer.Get(envelope.MinX));
    const double rows = height - 2;
    const double valueSpan = envelope.MaxY - envelope.MinY;
    // Column k shows values[k - 1], which leaves column 0 free. With height 48 rows is 46, so 0.25
    // in a range of 0 to 1 lands at 46 - 11.5 = 34.5.
    for (int k = 1; k <= count; ++k)
    {
        // An envelope without height has nothing to scale: its curve lies along the bottom.
        const double y = valueSpan != 0.0 ? rows - (values[k - 1] - envelope.MinY) * rows / valueSpan : rows;
        drawer.LineToF(MVector2DT<double>(k, y), line);
    }
    drawer.LineFinish();
}

void MEnvelopeGraphPresetManager::Initialize(MEnvelopeGraph& graph, MControl* control)
{
    MPresetManager::Initialize(graph, PresetName, control, MStringT<60>());
}
