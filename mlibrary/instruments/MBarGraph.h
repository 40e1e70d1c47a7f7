#pragma once

// A graph layer that shows an array of numbers as a row of bars and lets the user set each bar
// by pointing at it.

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MStyleEnums.h"
#include "instruments/MGraph.h"
#include "platform/MWindowSystem.h"

#include <cstdint>
#include <algorithm>
#include <map>

/** Bars over an owner's array and count (neither owned); the array holds at least the count. */
template <class T>
class MBarGraphArrayWithCountBase : public MGraphWithRanges<MGraphWithRangesBase>
{
public:
    T* Values = nullptr;
    std::int32_t* ItemCount = nullptr;

    /** The count, 0 without array or count. */
    int GetCount() const noexcept { return Values != nullptr && ItemCount != nullptr ? std::max(*ItemCount, 0) : 0; }
    double GetItem(int index) const noexcept { return double(Values[index]); }
    void SetItem(int index, double value) { Values[index] = static_cast<T>(value); }

    static constexpr bool HasOctaveLabels = false;
    bool IsHighlighted(int) const noexcept { return false; }
    MStringT<60> GetLabel(int) const { return MStringT<60>(); }
};

/** The harmonics' bars: the octave harmonics (bars 0, 1, 3, 7, 15, …) are highlighted and labelled. */
template <class Base>
class MBarGraphHarmonicsBaseT : public Base
{
public:
    static constexpr bool HasOctaveLabels = true;
    static bool IsHighlighted(int index) noexcept { return index <= 1 || ((index + 1) & index) == 0; }
    /** "Fundamental" for bar 0, "+k oct" for bar 2^k - 1, else empty. */
    static MStringT<60> GetLabel(int index);
};

/**
 * A row of bars inside a graph editor (vertical bars along X, or horizontal bars from the top)
 * over a base that supplies the values. Left press and drag set the bar under the pointer (snapped
 * to Levels); with Command the first bar hit moves by 0.001 of the range per pixel while the
 * pointer is held in place. The right button resets a bar or opens its menu. Up to MaxContact + 1
 * pointers are followed at once; events of other contact numbers are ignored. GUI thread only.
 */
template <class Base>
class MBarGraph : public Base
{
public:
    MBarGraph() = default;
    ~MBarGraph() override;

    void Paint(MGraphEditor& editor, MDrawer& drawer) override;
    int Event(MGraphEditor& editor, const MSystemEventParams& event) override;
    int GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor** cursor) override;
    /** Opens the context menu of a bar ("Default value", and "Help" when the editor has help). */
    void OnRightClickMenu(MGraphEditor& editor, int index);
    void OnRightClickMenuHandler(MOnNotifyParams& params);

    /** The bar a point of the editor hits, or -1. */
    int IndexAt(MGraphEditor& editor, MVector2DT<int> point);

    double MinValue = 0.0;
    double MaxValue = 1.0;
    /** The value of a reset bar; bars grow from it. */
    double DefaultValue = 0.0;
    /** Allowed values when drawing; 1 continuous. */
    std::int32_t Levels = 1;
    MStdColor::Enum BarColor = MStdColor::Enum(1);
    MStdColor::Enum HighlightColor = MStdColor::Enum(4);
    std::uint8_t BarAlpha = 220;
    /** Fired with the bar index after every change made here. */
    MEvent<MOnItemParams<int>, MHandlerNoAdditionals> OnItemChanged;
    /** Bit 0: vertical bars along X (else horizontal, bar 0 at the top); bit 1: no per-bar alpha. */
    std::uint8_t BarFlags = 3;
    /** How often a label was rendered into its mask (each bar's once, while its text stays). */
    int LabelRenders = 0;

private:
    struct PointerState
    {
        std::uint8_t LeftDrag = 0;
        std::uint8_t RightDrag = 0;
        std::int32_t LockedIndex = -1;
    };
    struct Label
    {
        MAlphaMask Mask;
        MStringT<60> Text;
    };

    bool Vertical() const noexcept { return (BarFlags & 1) != 0; }
    void SetValue(MGraphEditor& editor, int index, double value);
    int RightButtonAction(MGraphEditor& editor, int index, std::uint8_t flags);

    std::map<int, Label> LabelCache;
    PointerState Pointers[MSystemEventParams::MaxContact + 1];
    MVector2DT<int> LastPointerPos{0, 0};
    MGraphEditor* MenuEditor = nullptr;
    int MenuIndex = -1;
};

using MHarmonicsBarGraph = MBarGraph<MBarGraphHarmonicsBaseT<MBarGraphArrayWithCountBase<float>>>;
extern template class MBarGraph<MBarGraphHarmonicsBaseT<MBarGraphArrayWithCountBase<float>>>;
