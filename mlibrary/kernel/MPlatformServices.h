#pragma once

// What the kernel's file layer needs of the window system and of the image code above it: the
// platform message box and the loading of file pictures. Both are narrow interfaces that those
// layers register at start-up; until then a console default answers (messages go to stderr, no
// pictures), so the kernel links and runs without any GUI. The platform path conversion needs no
// seam here: every path reaches the operating system through MFileSystemRoot::GetNativePath.

#include "kernel/MString.h"

class MBitmap;

/** The built-in file pictures that MFile::GetFileIcon hands out. */
struct MFileIcon
{
    enum Enum
    {
        Home,
        Documents,
        Downloads,
        Desktop,
        Folder,
        FileAudio,
        FileImage,
        FileText,
        File,
        Count
    };
};

/**
 * Platform services of the window system and the image code. The default implementation is the
 * console fallback; the window system derives from it and registers itself with
 * MPlatformServices::Set.
 */
class MPlatformServices
{
public:
    virtual ~MPlatformServices() = default;

    /**
     * Shows the text in the platform's modal message box with one button and returns when the user
     * has dismissed it. The default writes the text and a line break to stderr.
     */
    virtual void ShowMessageBox(const MStringT<60>& text);

    /**
     * Loads the PNG file at `path` as a new bitmap (scale factor 2 when it is at least 20 pixels
     * wide); the caller owns it. Throws MException when the file cannot be read or is no PNG.
     * The default has no image code and returns null.
     */
    virtual MBitmap* LoadDirectoryIcon(const MStringT<60>& path);

    /** A new bitmap of the built-in picture (scale factor 2); the caller owns it. The default returns null. */
    virtual MBitmap* LoadFileIcon(MFileIcon::Enum icon);

    /** The registered services, or the console default. Any thread may call it. */
    static MPlatformServices& Get() noexcept;

    /**
     * Registers the services (null restores the default). The object must outlive its registration
     * and every bitmap it handed out (they are released through it: ReleaseBitmap).
     */
    static void Set(MPlatformServices* services) noexcept;

    /** Deletes a bitmap made by LoadDirectoryIcon or LoadFileIcon. The default does nothing. */
    virtual void ReleaseBitmap(MBitmap* bitmap) noexcept;
};

/** Shows the text in the platform message box (MPlatformServices::ShowMessageBox). */
void MShowMessageBox(const MStringT<60>& text);
