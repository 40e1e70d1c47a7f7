#pragma once

// The package built into the program ("Charcoal"), as the GUI benchmarks measure with it: its
// textured style at factor 1, with FreeType started on the package's own fonts only.

#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "MBuiltInResources.h"

/** FreeType started with no system fonts: every font comes from the package. */
struct PackageFontsOnly
{
    PackageFontsOnly() : SavedFolders(MFont::LinuxFontFolders)
    {
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
    }
    PackageFontsOnly(const PackageFontsOnly&) = delete;
    PackageFontsOnly& operator=(const PackageFontsOnly&) = delete;
    ~PackageFontsOnly()
    {
        MFont::Close();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
        MFont::LinuxFontFolders = SavedFolders;
    }

    MStringList SavedFolders;
};

/** Initialises style for module from the package built into the program, at factor 1. */
inline void LoadBuiltInStyle(MTexturedStyle& style, MWindowsModule& module)
{
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MGlobalsInstance.ResourceLibrary.Load(image);
    MXmlItem configuration("StyleConfiguration");
    configuration.SetAttribute(MStringAndHashT<24>(MStringT<60>("Resize")), MVariant(MStringT<60>("1")));
    style.LoadConfiguration(configuration);
    style.Initialize(module);
    MGlobalsInstance.ResourceLibrary.Clear();
}

/** The textured style initialised from the package built into the program, at factor 1. */
struct BuiltInStyle
{
    BuiltInStyle() { LoadBuiltInStyle(Style, Module); }

    MWindowsModule Module;
    MTexturedStyle Style;
};
