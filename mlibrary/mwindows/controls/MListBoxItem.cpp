/*
 * Implements the items that a list box asks for state, height and content: defaults that leave
 * colours and painting to the list box, flag fields folded into one state set, and items showing a
 * content or a plain text. Heights are measured on what GetContent returns, so a derived item that
 * replaces GetContent is measured with its own content. Setting a check can also write into a char
 * of the item's owner.
 */
#include "mwindows/controls/MListBoxItem.h"

#include "kernel/MStringCompare.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/core/MControlContent.h"

#include <climits>

//==============================================================================
// MListBoxItem

bool MListBoxItem::GetColors(MListBox&, MListItemState::Set, MRectT<int>&, MColor&, MColor&)
{
    return false;
}

bool MListBoxItem::Paint(MListBox&, MDrawer&, MRectT<int>, MControlState::Set, int)
{
    return false;
}

//==============================================================================
// MListBoxItemWithFeatures

MListItemState::Set MListBoxItemWithFeatures::GetState() const
{
    // Check holds whatever SetCheck received, cut to a signed byte; the mask keeps a value beyond
    // the check bits from setting the flags added below.
    unsigned char bits = static_cast<unsigned char>(Check & MListItemState::CheckMask);
    if (Enabled)
        bits |= MListItemState::Enabled;
    if (Selected)
        bits |= MListItemState::Selected;
    if (Open)
        bits |= MListItemState::Open;
    if (HasCheck)
        bits |= MListItemState::HasCheckBox;
    return MListItemState::Set(bits);
}

// The item keeps the full value while the owner's char only learns checked or not: SetCheck(2)
// leaves 2 in Check and 1 in the char. A char that already has the right value is not written
// again.
void MListBoxItemWithFeaturesAndCheckStorage::SetCheck(int check)
{
    MListBoxItemWithFeatures::SetCheck(check);
    CheckStorage.MarkSet();
    const char value = check != 0 ? 1 : 0;
    if (CheckStorage.Get() != value)
        CheckStorage.Write(value);
}

//==============================================================================
// Measuring

int MMeasureListItemContent(MListBox& box, const MContent& content, int width)
{
    MControlMeasuringDrawer drawer(box);
    return width < 1 ? content.GetMinimalHeight(drawer.Get()) : content.GetHeight(drawer.Get(), width);
}

//==============================================================================
// MListBoxContentItem

MListBoxContentItem::MListBoxContentItem()
{
    MContentData& data = Content.Change();
    // Adds one bit and keeps those the content already has.
    data.TextAlignment = MSet<char>(static_cast<char>(data.TextAlignment.GetBits() | 0x10));
    data.Alignment = MAlignment::LeftCenter;
}

void MListBoxContentItem::LoadDefinition(MXmlItem& element)
{
    Content.LoadDefinition(element);
    // GetAttribute() without a name reads the attribute that the HasAttribute just before it
    // found, so the two calls have to stay together. An absent attribute leaves the item's present
    // value.
    if (element.HasAttribute("check"))
        SetCheck(element.GetAttribute().GetInt32());
    if (element.HasAttribute("hascheckbox"))
        SetHasCheckBox(element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("enabled"))
        SetEnabled(element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("selected"))
        SetSelected(element.GetAttribute().GetInt8() != 0);
}

int MListBoxContentItem::GetItemHeight(MListBox& box, int width, MListItemState::Set state)
{
    return MMeasureListItemContent(box, GetContent(box, state), width);
}

MContent MListBoxContentItem::GetContent(MListBox&, MListItemState::Set)
{
    return Content;
}

MStringT<60> MListBoxContentItem::GetItemID() const
{
    return Content.GetText();
}

int MListBoxContentItem::Compare(const MStringT<60>& text) const
{
    return CompareStrings(Content.GetText(), 0, text, 0, INT_MAX);
}

int MListBoxContentItem::Compare(const MListBoxItem& other) const
{
    return Compare(static_cast<const MListBoxContentItem&>(other).Content.GetText());
}

//==============================================================================
// MListBoxStringItem

MListBoxStringItem::MListBoxStringItem(const MStringT<60>& text) : Text(text) {}

int MListBoxStringItem::GetItemHeight(MListBox& box, int width, MListItemState::Set state)
{
    return MMeasureListItemContent(box, GetContent(box, state), width);
}

MContent MListBoxStringItem::GetContent(MListBox&, MListItemState::Set)
{
    // Built from Text at each call, so a changed Text takes effect the next time the content is
    // asked for.
    return MContent(Text, MSet<char>(24));
}

int MListBoxStringItem::Compare(const MStringT<60>& text) const
{
    return CompareStrings(Text, 0, text, 0, INT_MAX);
}

int MListBoxStringItem::Compare(const MListBoxItem& other) const
{
    return Compare(static_cast<const MListBoxStringItem&>(other).Text);
}
