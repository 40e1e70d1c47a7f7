#pragma once

// Comparison of version parts and the first checks of downloaded data: whether catalogue bytes
// can be XML rather than a web server's HTML page, and whether an installer starts like the
// kind of file its name announces.

#include "kernel/MString.h"

class MMemoryStream;

/**
 * Orders two parts of a version text ("12", "12b"): each is read as the number of its leading
 * decimal digits (0 without any; digits beyond what 32 bits hold keep the largest value) and
 * the one character after them (none when the digits end the text). The smaller number is
 * older; with equal numbers a part without a character is older than one with, and two
 * characters compare by their codes. Returns -1 when `a` is older, 1 when it is newer, else 0.
 */
int CompareVersions(MStringT<60> a, MStringT<60> b);

/**
 * False when the data hold fewer than 5 bytes, or when their first 63 bytes (read as 8-bit
 * characters up to a zero byte, without a UTF-8 byte-order mark and leading white space) are
 * empty, contain "<!DOCTYPE", "<html" or "<HTML" in any letter case, or do not begin with "<".
 * Leaves the stream at its start.
 */
bool IsValidXmlStream(MMemoryStream& data);

/**
 * False when the data hold fewer than 2 bytes; for a name ending in ".exe" (any case) true
 * exactly when they begin with "MZ", for ".zip" with "PK"; true for any other name. Leaves the
 * stream at its start.
 */
bool IsValidSetupStream(MMemoryStream& data, const MStringT<60>& name);
