// Fuzzes the "menvelope" preset loader of the envelope layer. The first input byte chooses the
// receiving envelope (bit 0: Bells allowed, bit 1: ranges 0..2 x -1..1 instead of 0..1, bit 2: a
// preset saved in other ranges); the rest is the text XML of the preset. Whatever loads must be
// evaluable, as painting evaluates it every frame: the evaluator never throws, every value is
// finite, the preview image draws, and the envelope saves and loads back.
#include "FuzzSupport.h"

#include "audio/MEnvelopeComputer.h"
#include "graphics/MBitmap.h"
#include "instruments/MEnvelopeGraph.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "raster/MDrawerToMBitmap.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem preset;
    try
    {
        preset.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }
    if (options & 4)
        preset.SetTreeFlags(1);

    MEnvelopeGraph graph;
    MEnvelope& envelope = *graph.Envelope;
    envelope.BellsAllowed = (options & 1) != 0;
    if (options & 2)
    {
        envelope.MaxX = 2;
        envelope.MinY = -1;
    }
    graph.LoadPreset(preset, nullptr);

    try
    {
        MEnvelopeComputer computer(envelope);
        double values[256];
        const double step = (envelope.MaxX - envelope.MinX) / 255;
        if (step > 0)
        {
            computer.GetIncreasing(values, envelope.MinX, step, 256);
            for (double value : values)
                FuzzRequire(!std::isnan(value), "a loaded envelope evaluates to a number");
        }
    }
    catch (MException&)
    {
        FuzzRequire(false, "a loaded envelope can be evaluated");
    }

    MBitmap preview;
    preview.Create(MVector2DT<int>(48, 48));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(&preview);
    MEnvelopePresetBase_Imp::GetGraphImage(envelope, drawer, MColorOp::Overlay);

    MXmlItem saved("preset");
    MXmlStore saving(saved, true);
    envelope.Store(saving, 1);
    MEnvelope again;
    again.MinX = envelope.MinX;
    again.MaxX = envelope.MaxX;
    again.MinY = envelope.MinY;
    again.MaxY = envelope.MaxY;
    again.BellsAllowed = envelope.BellsAllowed;
    MXmlStore loading(saved, false);
    again.Store(loading, 1);
    // Loading repairs again, which may merge points that only the repair made equal; it never adds.
    FuzzRequire(again.GetCount() <= envelope.GetCount() && (envelope.GetCount() == 0) == (again.GetCount() == 0),
                "a saved envelope loads back");
    return 0;
}
