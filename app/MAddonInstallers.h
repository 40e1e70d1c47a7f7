#pragma once

// The installers of the products' add-ons: drum packs for Tobrisk ("tobriskpack", into its
// factory folder, checked against a companion ".md5" file when there is one), with the factory
// folder kept in "TobriskConfig.xml"; product archives ("mproduct": presets merged into the
// product's preset file, devices into its device folder, samples into the sample root). Each installation leaves a log of what it extracted in
// the install-log folder, named as the add-on file with ".xml" appended.

#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"

class MAddonInstallers
{
public:
    MAddonInstallers() = delete;

    /** The text of a path after its last "/" or "\". */
    static MStringT<60> GetFileName(const MStringT<60>& path);

    /** The path of "TobriskConfig.xml" in the per-user data folder. */
    static MStringT<60> GetTobriskConfigPath();

    /** The factory folder of "TobriskConfig.xml" (when absolute), else "Tobrisk" in the user's Documents folder. */
    static MStringT<60> GetTobriskFactoryPath();

    /**
     * Stores the factory folder as "Path" of "TobriskConfig.xml", keeping its other content.
     * An empty folder would point the drum product at the root of the disk: it is refused with
     * MException. A save that fails leaves the old file and is said as every store's is (SaveStore).
     */
    static void SetTobriskFactoryPath(const MStringT<60>& path);

    /**
     * Checks the pack against "<path>.md5" (line 1 digest in either case, line 2 size) when that
     * exists, then extracts its "dir" and "file" items into the factory folder (paths checked
     * before anything is written) and saves the install log. Every failure throws MException
     * "Error installing pack '<path>'." followed by two line feeds and the cause.
     */
    static void InstallTobriskPack(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name);

    /**
     * The device folder of a product in the per-user data folder ("RavelwoodInstruments" for
     * Ravelwood, "Orvalis Tandrix/ActivePresets" for Tandrix, both in any case, else the name
     * followed by "Devices"), created when missing. When it cannot be made, the machine-wide
     * folder of that name is copied in its place (plain files and folders, no link followed);
     * failing that it is created once more with `create` on (a failure throws), else the result
     * is empty. A name that is not one plain folder name (letters, digits, blanks, "-", "_", ".")
     * throws, and so does a folder outside the install roots.
     */
    static MStringT<60> GetPluginDevicePath(const MStringT<60>& product, char create = 1);

    /** Whether the name is one plain folder name (letters, digits, blanks, "-", "_", ".", not only dots). */
    static bool IsPlainFolderName(const MStringT<60>& name);

    /**
     * Installs a product archive for its "PluginID" (default "Ravelwood", one plain name): merges
     * its "Presets" into the product's preset file (created when there is none yet; one that
     * cannot be read fails the installation unchanged), extracts "Devices" into the device
     * folder (existing ".presets" files merged) and "Samples" into the sample root, both logged
     * under "Ravelwood" and "Samples", and saves the log. A failure removes the files and folders
     * that this run created (files it replaced keep their new content). Throws MException, among them "Sample
     * root folder needs to be specified first." when the sample root is not set.
     */
    static void InstallProduct(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name);

    /** Saves an install log as text XML named after the add-on file; a failure is ignored. */
    static void SaveInstallLog(const MXmlItem& log, const MStringT<60>& addonPath);
};
