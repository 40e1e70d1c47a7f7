#pragma once

// The installers of the products' add-ons: drum packs for Tobrisk ("tobriskpack", into its
// factory folder, checked against a companion ".md5" file when there is one), with the factory
// folder kept in "TobriskConfig.xml". Each installation leaves a log of what it extracted in
// the install-log folder, named as the add-on file with ".xml" appended.

#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MString.h"

class MAudioPlugin
{
public:
    MAudioPlugin() = delete;

    /** The path of "TobriskConfig.xml" in the per-user data folder. */
    static MStringT<60> GetTobriskConfigPath();

    /** The factory folder of "TobriskConfig.xml", else "Tobrisk" in the user's Documents folder. */
    static MStringT<60> GetTobriskFactoryPath();

    /**
     * Stores the factory folder as "Path" of "TobriskConfig.xml", keeping its other content.
     * An empty folder would point the drum product at the root of the disk: it is refused with
     * MException, and so is any save failure.
     */
    static void SetTobriskFactoryPath(const MStringT<60>& path);

    /**
     * Checks the pack against "<path>.md5" (line 1 digest in either case, line 2 size) when that
     * exists, then extracts its "dir" and "file" items into the factory folder (paths checked
     * before anything is written) and saves the install log. Every failure throws MException
     * "Error installing pack '<path>'." followed by two line feeds and the cause.
     */
    static void InstallTobriskPack(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name);

    /** Saves an install log as text XML named after the add-on file; a failure is ignored. */
    static void SaveInstallLog(const MXmlItem& log, const MStringT<60>& addonPath);
};
