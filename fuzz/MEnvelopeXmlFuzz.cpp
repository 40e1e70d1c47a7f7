// Fuzzes the envelope's XML form and its evaluation. The first input byte chooses how the
// envelope loads (bit 0: repair, bit 1: ranges stored, bit 2: Bells allowed, bit 3: fixed
// points used, bit 4: a preset document); the rest is the text XML. An envelope that loads is
// evaluated by a computer point by point and in blocks, then saved; the saved form must load.
#include "FuzzSupport.h"

#include "audio/MEnvelopeComputer.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem element;
    try
    {
        element.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }
    if (options & 16)
        element.SetTreeFlags(1);

    MEnvelope envelope;
    envelope.StoreRanges = (options & 2) != 0;
    envelope.BellsAllowed = (options & 4) != 0;
    envelope.UseFixedPoints = (options & 8) != 0;
    MXmlStore loading(element, false);
    envelope.Store(loading, static_cast<char>(options & 1));

    try
    {
        MEnvelopeComputer computer(envelope);
        double values[300];
        float floats[300];
        const double first = envelope.MinX - 0.1;
        const double step = (envelope.MaxX - envelope.MinX + 0.2) / 256;
        computer.GetIncreasing(values, first, step, 300);
        computer.GetIncreasing(floats, first, step, 300);
        for (int i = 0; i < 300; ++i)
            floats[i] = static_cast<float>(first + ((i * 37) % 300) * step);
        computer.GetByIndices(floats, floats, 300);
        computer.SetPosition(first);
        for (int i = 0; i < 300; i += 7)
            values[i] = computer.Get(first + i * step);
    }
    catch (MException&)
    {
    }

    MXmlItem saved("Envelope");
    MXmlStore saving(saved, true);
    envelope.Store(saving, 0);
    MMemoryStream text;
    saved.SaveXML(text, false, false);
    text.Seek(0, MStream::SeekFromStart);
    MXmlItem reloaded;
    reloaded.LoadXML(text);
    MEnvelope again;
    again.StoreRanges = envelope.StoreRanges;
    MXmlStore reloading(reloaded, false);
    again.Store(reloading, 0);
    return 0;
}
