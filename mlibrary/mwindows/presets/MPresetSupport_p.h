#pragma once

// Helpers the preset subsystem's sources share: exact text comparison, the data roots, the walk
// over a tree that may lose the element it stands on, and element names.

#include "kernel/MString.h"
#include "kernel/MXmlItem.h"

#include <cstdint>

namespace MPresetSupport
{
/** The same characters, case and diacritics included. */
bool ExactlyEqual(const MStringT<60>& a, const MStringT<60>& b) noexcept;

/** Two texts are equal without regard to the case of A-Z and diacritics (as names and folder names compare). */
bool SameText(const MStringT<60>& a, const char* b) noexcept;

/** The element's name equals name without regard to the case of A-Z (and diacritics, as the tree compares names). */
bool IsNamed(const MXmlItem& element, const char* name) noexcept;

/** The "Name" of a folder as text (empty when missing). */
MStringT<60> GetFolderName(const MXmlItem& folder);

/** The first direct "Directory" child whose "Name" equals name exactly, or null. */
MXmlItem* FindFolder(MXmlItem& parent, const MStringT<60>& name);

/** The element after element in document order, skipping element's children; null past root's subtree. */
MXmlItem* NextAfterSubtree(MXmlItem* element, const MXmlItem* root) noexcept;

/** The per-user data root (created when missing). */
MStringT<60> GetUserDataRoot();

/** The computer-wide data root, as a path only: nothing is created there. */
MStringT<60> GetGlobalDataRoot();

/** An attribute value as a signed 32-bit integer, fallback when missing. */
std::int32_t GetInt(MXmlItem& element, const char* key, std::int32_t fallback);

/**
 * The preset mark (bit 0 of the tree flags of the top element above an element) while settings
 * are handed to a preset object; the flags are put back afterwards. Not copyable.
 */
class MPresetMark
{
public:
    explicit MPresetMark(MXmlItem& element) : Element(element), Saved(element.GetTreeFlags())
    {
        Element.SetTreeFlags(static_cast<std::uint8_t>(Saved | 1));
    }
    ~MPresetMark() { Element.SetTreeFlags(Saved); }
    MPresetMark(const MPresetMark&) = delete;
    MPresetMark& operator=(const MPresetMark&) = delete;

private:
    MXmlItem& Element;
    std::uint8_t Saved;
};
} // namespace MPresetSupport
