#pragma once

// Helpers of the envelope tests: the XML text form of an envelope, saved and loaded through an
// element "Envelope", and points added by position, level, curvature and kind.

#include "audio/MEnvelope.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <string>

namespace EnvelopeTest
{
inline const std::string Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

/** The envelope saved into an element "Envelope", as text XML. */
inline std::string Save(MEnvelope& envelope)
{
    MXmlItem element("Envelope");
    MXmlStore store(element, true);
    envelope.Store(store, 0);
    MMemoryStream stream;
    element.SaveXML(stream, false, false);
    return stream.GetString(1).GetSTDString();
}

/** Loads the envelope from text XML (the declaration is added). */
inline void Load(MEnvelope& envelope, const std::string& text, char repair = 0, bool presetDocument = false)
{
    const std::string document = Declaration + text;
    MMemoryStream stream;
    stream.Attach(document.data(), static_cast<long long>(document.size()));
    MXmlItem element;
    element.LoadXML(stream);
    if (presetDocument)
        element.SetTreeFlags(1);
    MXmlStore store(element, false);
    envelope.Store(store, repair);
}

/** Appends a point of the kind and curvature. */
inline void AddPoint(MEnvelope& envelope, double x, double y, double c = 0.0, int type = MEnvelopeItemType::Mode2)
{
    auto* point = new MEnvelopeItem(x, y, c);
    point->Type = type;
    envelope.Points.Add(point);
}
} // namespace EnvelopeTest
