#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MXmlMarkup.h"

//==============================================================================
/**
 * MBX, the compact binary form of an MXmlItem tree, and the loader that recognises every stored
 * form of a tree (compressed MBX, plain MBX, compressed text XML, text XML, "$" + Base64 line).
 *
 * Plain MBX: the magic 0x00 'M' 'B' 'X', then one-byte commands: 'X' name\0 opens an element
 * (the first names the loaded element itself, later ones open a new last child), 'A' name\0
 * and a variant record appends an attribute, 'V' and a variant record sets the value, '/'
 * closes the current element, '~' closes the root and ends the data. Element names are UTF-8,
 * as are the texts of 'u' variant records: data in which one is not UTF-8 throughout is damaged
 * and refused; attribute names are one byte per character. Compressed MBX is the plain form through a zlib filter at quality 100.
 * The writer refuses what would not come back as it is (MXmlItem::ReadsBackAsMBX) and a
 * document larger than MXmlItem::MaxDocumentSize, naming the element or attribute.
 *
 * The reader holds the whole data in memory and checks every byte it reads against it: damaged
 * data throws MException (code 0) and never reads outside the buffer. Writer and reader walk the
 * tree without recursion, so any depth is safe.
 */
class MXmlBinary
{
public:
    /** While true, both SaveMBX overloads write text XML instead. Process-wide, false at start. */
    static bool DisableMBX;

    /** Writes `item` as MBX (through a finalized zlib filter when `compress` is set). */
    static void SaveMBX(const MXmlItem& item, MStream& stream, bool compress);

    /** Writes the file at `path` in one step (MFile::WriteInOneStep), so a save that fails leaves the file as it was. */
    static void SaveMBX(const MXmlItem& item, const MStringT<60>& path, bool compress);

    /** "$" followed by the Base64 text of the compressed MBX. */
    static MStringT<60> SaveBASE64(const MXmlItem& item);

    /**
     * Clears `item`, checks the magic ("Not an MBX file."), reads the rest of the stream and
     * parses it. Errors: "MBX data before the first element.", "Incorrect MBX ending.",
     * "Unexpected MBX end.", "Incorrect MBX command identifier.", "An element name of the MBX
     * data is not UTF-8.", the buffer's "Data range not available." and the variant record's
     * errors.
     */
    static void LoadMBX(MXmlItem& item, MStream& stream);

    /** Tries compressed MBX, then (after seeking back) plain MBX, whose errors pass on. */
    static void LoadMBXCompressed(MXmlItem& item, MStream& stream);
    static void LoadMBXCompressed(MXmlItem& item, const MStringT<60>& path);

    /**
     * Loads any stored form, in this order: compressed or plain MBX, compressed or plain text
     * XML, then a "$" + Base64 line. An empty stream throws "Could not read the required data
     * from stream."; a document that no form reads whole throws the text reader's failure (that
     * of the decoded line for a "$" line), never leaving the part before the damage as its result.
     * Text XML is read as `markup` says.
     */
    static void Load(MXmlItem& item, MStream& stream, MXmlMarkup markup = MXmlMarkup::Lenient);
    static void Load(MXmlItem& item, const MStringT<60>& path);
};
