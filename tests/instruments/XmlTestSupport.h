#pragma once

// Helpers of the oscillator's XML tests: settings saved as text XML and loaded back from text.

#include "instruments/MOscillator.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <string>

namespace OscillatorXmlTest
{
inline const std::string Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

inline std::string Text(const MXmlItem& element)
{
    MMemoryStream stream;
    element.SaveXML(stream, false, false);
    return stream.GetString(1).GetSTDString();
}

/** The oscillator saved into an element "Oscillator", as text XML. */
inline std::string Save(MOscillator& oscillator)
{
    MXmlItem element("Oscillator");
    MXmlStore store(element, true);
    oscillator.Store(store);
    return Text(element);
}

/** Parses text XML (the declaration is added when missing). */
inline void Parse(MXmlItem& element, const std::string& text)
{
    const std::string document = text.rfind("<?xml", 0) == 0 ? text : Declaration + text;
    MMemoryStream stream;
    stream.Attach(document.data(), static_cast<long long>(document.size()));
    element.LoadXML(stream);
}

/** Loads the oscillator from text XML. */
inline void Load(MOscillator& oscillator, const std::string& text)
{
    MXmlItem element;
    Parse(element, text);
    MXmlStore store(element, false);
    oscillator.Store(store);
}

/** Loads the oscillator from an element. */
inline void Load(MOscillator& oscillator, MXmlItem& element)
{
    MXmlStore store(element, false);
    oscillator.Store(store);
}
} // namespace OscillatorXmlTest
