#pragma once

// The fixed table of folders the system reads from and writes to.

#include "kernel/MFile.h"
#include "kernel/MString.h"

/** The text naming the company folder ("Brenmoor"). */
extern const MStringT<60> MCompany;
/** The maker's web address (scheme and host), below which its online services lie. */
extern const MStringT<60> MCompanyWWW;

/**
 * The system folders: the company's global and per-user data folders, the user's home and
 * standard folders, applications, fonts, and the company's temporary and library folders.
 *
 * The table is filled once per process (under a lock) from MCompany and the home folder as they are
 * then; every entry is normalised, so the "~" entries hold absolute paths below the home folder and
 * the system folders their native place below the file-system root (MFileSystemRoot). Any thread
 * may call Get.
 */
class MFile::SystemPath
{
public:
    SystemPath() = delete;

    /** The 22 folders, in table order. Several share one folder here; choose them by meaning. */
    enum Enum
    {
        Data,
        UserData,
        User,
        Documents,
        UserDocuments,
        ProgramFiles,
        Components,
        StartMenu,
        UserStartMenu,
        StartMenuPrograms,
        UserStartMenuPrograms,
        Desktop,
        UserDesktop,
        System,
        Lib,
        Fonts,
        Download,
        MyMusic,
        MyVideo,
        MyPictures,
        Temp,
        Logs,
        Count
    };

    /** The lower-case key of each value ("data", "userdata", …), used by the install path macros. */
    static const char* const Names[Count];

    /**
     * The folder of `value`, created (with its missing parents) when it does not exist. Throws the
     * MException of MFile::CreatePath when it cannot be created; for Logs also when a file stands
     * at its place.
     */
    static MStringT<60> Get(Enum value);

    /** The folder of `value` as Get gives it, without making sure that it exists (for comparing paths with it). */
    static MStringT<60> Peek(Enum value);

    /**
     * The table is worked out once per process, from the root folder and the home folder of that
     * moment. Tests that point KESTOWE_ROOT or HOME elsewhere call this so that the next Get works
     * it out again.
     */
    static void ForgetForTesting();
};
