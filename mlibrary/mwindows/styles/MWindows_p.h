#pragma once

#include "kernel/MString.h"

class MXmlItem;

// Shared by the GUI module's source files.
namespace MWindowsDetail
{
/**
 * Saves the element as text XML beside the file (MFile::GetReplacementName) and renames it over
 * the file in one step, so a failure leaves the old file whole; the temporary files of the file
 * that killed writers left are removed first. Throws the file layer's MException.
 */
void SaveXMLReplacing(const MXmlItem& item, const MStringT<60>& path);
} // namespace MWindowsDetail
