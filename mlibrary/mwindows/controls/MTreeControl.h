#pragma once

#include "kernel/MString.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/controls/MTree.h"
#include "mwindows/controls/MTreeControlT.h"
#include "mwindows/core/MContent.h"

#include <cstdint>

class MXmlItem;

//==============================================================================
// MTreeControlItem and MTreeControl: the general tree node, whose row shows a content, and the
// tree of a window definition ("treecontrol") built from nested "item" elements.
//==============================================================================

/**
 * A node showing a content (single line, left-aligned and vertically centred); its ID is the
 * content's text (the text callback's when it has one). New nodes are open, enabled and have a
 * check box with the value 0. GUI thread only.
 */
class MTreeControlItem : public MTreeT<MTreeControlItem>
{
public:
    /** Definitions nest their items at most this deep. */
    static constexpr int MaximalDepth = 256;

    MTreeControlItem();

    /**
     * The content's attributes, then "check", "hascheckbox", "enabled", "open" and "selected";
     * every child element "item" becomes a child node loaded the same way. Returns the last node
     * in document order that asked to be selected (so a selected descendant wins), or null.
     * Throws MException when the items nest deeper than MaximalDepth.
     */
    MTreeControlItem* LoadDefinition(MXmlItem& element);

    MStringT<60> GetID() const { return Content.GetText(); }
    /** A handle sharing the node's content. */
    MContent GetContent(MControl& tree, MListItemState::Set state);

    MContent Content;
    /** Data of the node's owner; the tree never reads it. */
    MListItemOwnerData OwnerData;
};

extern template class MTreeControlT<MTreeControlItem>;

/** The tree of a window definition. */
class MTreeControl : public MTreeControlT<MTreeControlItem>
{
public:
    using MTreeControlT::MTreeControlT;

    /** Makes a new root node (the defaults of MTreeControlItem) and installs it. */
    void CreateRoot();

    /**
     * The tree's attributes; a new owned root defined by the first child element "item"; the node
     * that asked to be selected becomes the selection (without OnSelect); then "checkboxes",
     * "showroot" and "open" (the whole tree opened or closed).
     */
    void LoadDefinition(MXmlItem& element) override;
};
