#include "mwindows/markup/MSTMLItem.h"

#include "graphics/MDrawer.h"
#include "mwindows/markup/MSTMLSupport_p.h"

#include <algorithm>
#include <atomic>

using MSTMLSupport::ClampToInt;

namespace
{
/** The text colour's R, G, B (complemented when inverted) with the alpha ((A + 1) * alpha) >> 8. */
MColor TextColorAt(MColor text, bool inverted, uint8_t alpha)
{
    MColor colour = inverted ? MSTMLSupport::Complement(text) : text;
    colour.A = static_cast<unsigned char>(((text.A + 1) * alpha) >> 8);
    return colour;
}
}

//==============================================================================
// MSTMLItem

void MSTMLItem::FillDoubleGradient(MDrawer& drawer, MRectT<int> rect, MColor colour)
{
    const unsigned m = colour.GetMaxChannel();
    const unsigned t = m < 128 ? m + 16 : m - 16;
    MColor partner = colour;
    if (m == 0)
        partner.R = partner.G = partner.B = static_cast<unsigned char>(t);
    else
    {
        partner.R = static_cast<unsigned char>(colour.R * t / m);
        partner.G = static_cast<unsigned char>(colour.G * t / m);
        partner.B = static_cast<unsigned char>(colour.B * t / m);
    }
    const int middle = static_cast<int>((static_cast<long long>(rect.Top) + rect.Bottom) / 2);
    drawer.FillRectangleGradient(MRectT<int>(rect.Left, rect.Top, rect.Right, middle), colour, partner,
                                 MOrientation::Vertical, MColorOp::AlphaBlend);
    drawer.FillRectangleGradient(MRectT<int>(rect.Left, ClampToInt(static_cast<long long>(middle) + 1), rect.Right,
                                             rect.Bottom),
                                 partner, colour, MOrientation::Vertical, MColorOp::AlphaBlend);
}

MSTMLItem::~MSTMLItem() = default;

std::unique_ptr<MSTMLItem> MSTMLItem::Duplicate() const
{
    return nullptr;
}

uint64_t MSTMLState::NewPass() noexcept
{
    static std::atomic<uint64_t> passes{0};
    return passes.fetch_add(1, std::memory_order_relaxed) + 1;
}

int MSTMLItem::Prepare(MSTMLState&, MVector2DT<int>)
{
    return 0;
}

int MSTMLItem::ComputeMinimalHeight(MSTMLState&, int, int&)
{
    return 0;
}

int MSTMLItem::ComputeTotallyMinimalWidth(MSTMLState&)
{
    return 0;
}

int MSTMLItem::ComputeTotallyMinimalHeight(MSTMLState&)
{
    return 0;
}

void MSTMLItem::Paint(MSTMLState&, MRectT<int>, bool) {}

bool MSTMLItem::IsPlastic() const
{
    return false;
}

void MSTMLItem::ProcessAttributes(const MAttributeList& attributes)
{
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "invert"))
            Invert = MSTMLSupport::GetInt32(attribute.Value) != 0;
        else if (MSTMLSupport::Is(attribute, "fillalpha"))
            FillAlpha = MSTMLSupport::GetHexByte(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "fill"))
            Fill.ParseString(attribute.Value);
    }
}

bool MSTMLItem::InvertRect(MSTMLState& state, MRectT<int> rect, bool inverted, int border, uint8_t borderAlpha)
{
    MDrawer& drawer = *state.Drawer;
    const MColor text = MSTMLSupport::ShapeInTextColor(drawer);
    bool content = inverted;
    MColor fill;
    if (Invert)
    {
        // The border is not drawn on an inverted item.
        content = !inverted;
        fill = TextColorAt(text, inverted, 255);
    }
    else
    {
        if (border > 0)
        {
            const MColor colour = TextColorAt(text, inverted, borderAlpha);
            MRectT<int> outline = rect;
            // Outlines of a rectangle that has shrunk to nothing draw nothing: stop there.
            for (int i = 0; i < border && !outline.IsEmpty(); ++i)
            {
                drawer.Rectangle(outline, colour, MColorOp::AlphaBlend);
                outline = MSTMLSupport::Inset(outline, 1);
            }
        }
        if (FillAlpha > 0)
            fill = TextColorAt(text, inverted, FillAlpha);
        else if (Fill.A > 0)
        {
            fill = Fill;
            if (inverted)
                fill.SetMostDifferentBrightness();
            // Content on a filled background is painted normally.
            content = false;
        }
        else
            return content;
    }
    FillDoubleGradient(drawer, rect, fill);
    return content;
}

//==============================================================================
// MSTMLContainer

MSTMLContainer::MSTMLContainer(const MSTMLContainer& source) : MSTMLItem(source)
{
    for (const MSTMLItem* item : source.Items)
        Add(item->Duplicate());
}

MSTMLContainer::~MSTMLContainer() = default;

std::unique_ptr<MSTMLItem> MSTMLContainer::Duplicate() const
{
    return std::make_unique<MSTMLContainer>(*this);
}

MSTMLItem* MSTMLContainer::Add(std::unique_ptr<MSTMLItem> item)
{
    MSTMLItem* added = item.get();
    if (added != nullptr)
        Items.Add(item.release());
    return added;
}

int MSTMLContainer::Prepare(MSTMLState& state, MVector2DT<int> size)
{
    long long used = 0;
    for (MSTMLItem* item : Items)
        used += item->Prepare(state, MVector2DT<int>(size.X, ClampToInt(size.Y - used)));
    Height = ClampToInt(std::min<long long>(used, size.Y));
    return Height;
}

int MSTMLContainer::ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth)
{
    usedWidth = 0;
    long long height = 0;
    for (MSTMLItem* item : Items)
    {
        int itemWidth = 0;
        height += item->ComputeMinimalHeight(state, width, itemWidth);
        usedWidth = std::max(usedWidth, itemWidth);
    }
    return ClampToInt(height);
}

int MSTMLContainer::ComputeTotallyMinimalWidth(MSTMLState& state)
{
    int width = 0;
    for (MSTMLItem* item : Items)
        width = std::max(width, item->ComputeTotallyMinimalWidth(state));
    return width;
}

int MSTMLContainer::ComputeTotallyMinimalHeight(MSTMLState& state)
{
    long long height = 0;
    for (MSTMLItem* item : Items)
        height += item->ComputeTotallyMinimalHeight(state);
    return ClampToInt(height);
}

void MSTMLContainer::Paint(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    const bool content = InvertRect(state, rect, inverted, 0, 255);
    PaintItems(state, rect.Left, rect.Top, rect.Right, content);
}

void MSTMLContainer::PaintItems(MSTMLState& state, int left, int top, int right, bool inverted)
{
    long long y = top;
    for (MSTMLItem* item : Items)
    {
        // Children below the int range would only be painted outside every drawer.
        if (y > INT_MAX)
            break;
        const int itemTop = static_cast<int>(y);
        item->Paint(state, MRectT<int>(left, itemTop, right, ClampToInt(y + item->Height - 1)), inverted);
        y += item->Height;
    }
}

bool MSTMLContainer::IsPlastic() const
{
    for (const MSTMLItem* item : Items)
        if (item->IsPlastic())
            return true;
    return false;
}
