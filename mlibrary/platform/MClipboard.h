#pragma once

// The system clipboard. X11 selections carry text (SDL hands it over as UTF-8): the toolkit's
// text type "public.utf16-plain-text" is that text, converted between UTF-8 and UTF-16 here.
// Bytes under any other type name stay inside the process: putting them on the clipboard takes
// the selection over with an empty text, and they can be read back until another program puts
// text on it.

#include "kernel/MBuffer.h"
#include "kernel/MString.h"

class MXmlItem;

/**
 * Static functions over the system clipboard; no state of their own beyond the item of another
 * type than text. GUI thread only. Every failure throws MException (empty title, code 0):
 * "Error accessing system clipboard." when the process has no system clipboard (no display: the
 * offscreen video driver, or the window system not started), "Error copying data to system
 * clipboard." when the text cannot be handed over, "System clipboard is empty." when nothing is
 * on it and "Clipboard is empty." when what is on it is not of the type asked for.
 */
class MClipboard
{
public:
    /** The type name of text: UTF-16 code units in the processor's byte order, one zero unit last. */
    static constexpr char TextType[] = "public.utf16-plain-text";

    /**
     * Replaces the clipboard's content by the bytes under the type name. Text bytes are read up
     * to their first zero unit; a leading byte-order mark selects little- or big-endian order.
     */
    static void Set(MStringT<60> type, MBuffer bytes);

    /**
     * Fills `bytes` with the clipboard's data of the type (text: its UTF-16 units and a zero
     * unit; another type: the bytes put there, without a leading byte-order mark).
     */
    static void Get(MStringT<60> type, MBuffer& bytes);

    /** Puts a text on the clipboard. */
    static void Set(const MStringT<60>& text);

    /**
     * The clipboard's text up to its first zero character, with line ends made line feeds and
     * the control characters 1-8 and 11-31 removed (tab and line feed stay).
     */
    static MStringT<60> Get();

    /** Puts an XML tree on the clipboard as indented text XML, or with `base64` as its "$" Base64 line. */
    static void Set(MXmlItem& item, char base64);

    /**
     * Replaces the item by the tree read from the clipboard's text (text XML, MBX or the Base64
     * line); an empty text clears it. A text that holds no tree fails with "Clipboard is empty.";
     * the item is left alone whenever reading fails.
     */
    static void Get(MXmlItem& item);
};
