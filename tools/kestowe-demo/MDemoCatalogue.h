#pragma once

// A catalogue of any size for demonstrations and benchmarks: an installer definition with
// `plugins` plugins in categories of 50, each with its own package, a presets package and a
// package for each platform, and a package database with three versions of every package (the
// last a beta). Plain text XML, so that any XML reader can load it.

#include <string>

namespace MDemoCatalogue
{
inline std::string PluginName(int index)
{
    return "Plugin" + std::to_string(index);
}

/** The installer definition. */
inline std::string MakeDefinition(int plugins)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Definition hostsVST=\"HostA\" hostsVST3=\"HostA\" hostsAU=\"HostB\">\n";
    for (int i = 0; i < plugins; ++i)
    {
        if (i % 50 == 0)
        {
            if (i > 0)
                text += "\t</category>\n";
            text += "\t<category name=\"Category " + std::to_string(i / 50) + "\" columns=\"4\">\n";
        }
        text += "\t\t<item name=\"" + PluginName(i) + "\" namevisual=\"Plugin " + std::to_string(i) + "\"" +
                (i % 7 == 0 ? " free=\"1\"" : "") + "/>\n";
    }
    if (plugins > 0)
        text += "\t</category>\n";
    text += "\t<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/>\n";
    for (int i = 0; i < plugins; ++i)
    {
        const std::string name = PluginName(i);
        text += "\t<files path=\"KWPKG/" + name + "-presets\" flags=\"gbyplugfolder\"/>\n";
        text += "\t<files path=\"KWPKG/" + name + "-mac\" flags=\"global\"/>\n";
        text += "\t<files path=\"KWPKG/" + name + "-pc\" flags=\"global\" mac=\"0\"/>\n";
    }
    text += "\t<files path=\"KWPKG/BINEffectsMac_bin\" flags=\"gbyplugcompany\"/>\n";
    text += "\t<directory id=\"vstplugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST\"/>\n";
    text += "\t<directory id=\"vst3plugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST3\"/>\n";
    text += "\t<directory id=\"auplugins\" defaultmac=\"/Library/Audio/Plug-Ins/Components\"/>\n";
    text += "</Definition>\n";
    return text;
}

/** The package database of that definition. */
inline std::string MakeDatabase(int plugins)
{
    const auto versions = [](const std::string& name) {
        return "\t<packages name=\"" + name + "\">\n"
               "\t\t<v version=\"1.0\" size=\"1048576\" time=\"2023-01-10 10:00:00\"/>\n"
               "\t\t<v version=\"1.1\" size=\"2097152\" time=\"2023-06-01 10:00:00\"/>\n"
               "\t\t<v version=\"1.2\" size=\"3145728\" beta=\"1\" time=\"2023-09-01 10:00:00\"/>\n"
               "\t</packages>\n";
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KWINSTALLERDATABASE>\n";
    text += versions("Fonts");
    for (int i = 0; i < plugins; ++i)
    {
        const std::string name = PluginName(i);
        text += versions(name + "-presets") + versions(name + "-mac") + versions(name + "-pc");
    }
    text += versions("BINEffectsMac_bin");
    text += "</KWINSTALLERDATABASE>\n";
    return text;
}
} // namespace MDemoCatalogue
