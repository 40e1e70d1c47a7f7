#pragma once

#include "kernel/MString.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class MBitmap;
class MControl;
class MStream;

//==============================================================================
// MDocumentationContext: the state of one documentation run, and the text helpers of the
// generator (help markup to HTML, escaping, the page's encoding, folder and picture names).
//==============================================================================

/**
 * One run of the documentation generator (MControl::GenerateDoc): where the page goes, the
 * current window picture, the windows already documented and the catalogue of control types met.
 * Lives on the stack of the run; GUI thread only. Not copyable.
 */
class MDocumentationContext
{
public:
    MDocumentationContext() = default;
    MDocumentationContext(const MDocumentationContext&) = delete;
    MDocumentationContext& operator=(const MDocumentationContext&) = delete;

    /**
     * 1 when id is among the windows documented in this run (compared without regard to case and
     * diacritics); otherwise it is added and 0 is returned.
     */
    int AddWindowID(const MStringT<60>& id);
    /** Appends page text (UTF-8; written as the page's Latin-1 when the page is saved). */
    void WriteText(const std::string& text) { Page += text; }
    void WriteLine(const std::string& text)
    {
        Page += text;
        Page += '\n';
    }
    /** True when the type has an entry in the catalogue. */
    bool HasControlType(const std::string& name) const;
    /** Adds a catalogue entry; entries keep the order in which the run met their types. */
    void AddControlType(const std::string& name, std::string html);

    /** The page written so far (UTF-8). */
    std::string Page;
    /** The picture of the window whose section is being written; null outside a window section. Not owned. */
    MBitmap* Screenshot = nullptr;
    /** The folder that receives the page's pictures. */
    MStringT<60> ImagesFolder;
    /** The catalogue of control types: name and HTML, in the order met. */
    std::vector<std::pair<std::string, std::string>> ControlTypes;
    /** Calls of MControl::GenerateDoc_ now active. */
    int Depth = 0;
    /** Level of the next container section. */
    int HeadingLevel = 1;
    /** Set while the first section of a window documented as a sub-window is written. */
    bool InSubWindow = false;
    /**
     * The controls whose sections are being written, outermost first (not owned). The generator
     * refuses a control listed here: documenting it again from inside its own section would
     * never end.
     */
    std::vector<const MControl*> Documenting;

private:
    std::vector<MStringT<60>> WindowIDs;
};

namespace MDocumentation
{
/**
 * The help tags of the toolkit turned into HTML elements and classes (tags found without regard
 * to the case of A-Z; each replacement goes on behind what it inserted). Other tags pass through.
 */
std::string ProcessDocumentationString(const std::string& text);

/** The first occurrence of needle at or after from, comparing A-Z without regard to case; npos when none. */
std::size_t FindNoCase(const std::string& text, const std::string& needle, std::size_t from);

/**
 * Removes every inline icon ("<img icon ...>"): when what follows starts with a capital or a
 * digit nothing is put in its place, else "This". An icon without ">" is cut to the end of the text.
 */
void ReplaceImgWithThis(std::string& text);
/** A string of UTF-8 text. */
MStringT<60> FromUTF8(const std::string& text);
/** The text with "&", "<", ">" and '"' written as character references. */
std::string EscapeHTML(const std::string& text);
/**
 * UTF-8 text as the ISO 8859-1 bytes the page declares; characters beyond it become numeric
 * character references, malformed bytes "?".
 */
std::string EncodeLatin1(const std::string& text);
/**
 * A name from a caption or an identifier as one safe folder name: "Orvalis " removed (case
 * ignored), white space cut at both ends, "/", "\\", NUL and control characters dropped, at most
 * 100 bytes (whole characters); "." and ".." and what ends up empty become "Documentation".
 */
MStringT<60> SafePageName(const MStringT<60>& name);
/**
 * A picture file name: "/" and "\\" removed, cut to 250 characters minus folderLength (nothing at
 * or below 0) and to 248 bytes of UTF-8, so that a number and ".png" still fit a file name.
 */
MStringT<60> PictureName(const MStringT<60>& name, int folderLength);
/** The width a picture is shown with: 0.75 of its pixels, to the nearest (ties to even), at most 800. */
int DisplayedWidth(int pixels);
/** The first free "<name>.png", "<name>0.png" … "<name>999.png" in the folder (999 when all exist). */
MStringT<60> FreePictureFile(const MStringT<60>& folder, const MStringT<60>& name);
/**
 * Makes sure folder exists as a folder of the current user that only the user may enter (mode
 * 0700), creating what is missing. A symbolic link or a folder of another user is refused with an
 * MException naming it.
 */
void PreparePrivateFolder(const MStringT<60>& folder);
/** The folder that holds the page folders: "~/DOCUMENTATION/HTML" with test features, else "Documentations/HTML" of the per-user data root. */
MStringT<60> GetBaseFolder();
} // namespace MDocumentation
