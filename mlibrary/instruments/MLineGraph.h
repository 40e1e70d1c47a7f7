#pragma once

// Layers that mark positions along the X axis of a graph editor with vertical lines.

#include "kernel/MEvent.h"
#include "instruments/MGraph.h"

#include <cstdint>

/** The base of marker lines: paints their name tag. */
class MLineGraphBase : public MGraphWithRanges<MGraphWithRangesBase>
{
public:
    MLineGraphBase();

    /**
     * Paints the name tag beside the line extent (x, top, x, bottom) and stores it in NameRect;
     * NameRect is empty when nothing was painted. Only vertical lines have tags.
     */
    void PaintName(MGraphEditor& editor, MDrawer& drawer, MRectT<int> line, char vertical);

    /** The tag of the last paint (inclusive); (0, 0, -1, -1) without one. */
    MRectT<int> NameRect{0, 0, -1, -1};
    /** -1 when not dragging, else the contact number that started the drag. */
    int DragPointer = -1;
    /** The owner's value the line shows and edits; null: the layer paints and handles nothing. */
    double* BoundValue = nullptr;
    /** Run immediately after every change a drag makes; sender: the layer. */
    MEvent<MOnNotifyParams> OnValueChange;
    bool ShowValueWhileDragging = true;
    /** Where the tag sits along the line: 0 top, 1 bottom. */
    double NamePosition = 0.0;
    /** 0 centred on the line, 255 left of it, other values right of it. */
    std::uint8_t NameSide = 0;
    /** ConvertStandardX(3) pixels wide instead of 1. */
    bool Thick = false;
    MVector2DT<int> LastMousePos{0, 0};
    int GrabOffset = 0;
};

/**
 * A marker bound to an owner's double that the user drags left and right; with Command the drag
 * is fine (0.0002 of the 0..1 coordinates per pixel) and the pointer is held in place.
 */
class MLineGraphVertical : public MLineGraphBase
{
public:
    /** The owner's value in the layer's X coordinates (the identity here). */
    virtual double PutValueInto01(double value);
    virtual double GetValueFrom01(double value);
    /** The editor's X text of the value. */
    virtual MStringT<60> GetValueText(MGraphEditor& editor, double value);

    void Paint(MGraphEditor& editor, MDrawer& drawer) override;
    int Event(MGraphEditor& editor, const MSystemEventParams& event) override;
    int GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor** cursor) override;

    /** The line's pixel x for the bound value. */
    double LineX();
};

/** A passive indicator of N positions with faded edges; positions are fractions of the editor's X range. */
template <int N>
class MLineGraphIndicatorVertical : public MGraph
{
public:
    MLineGraphIndicatorVertical() { Opacity = 0.5f; }

    void Paint(MGraphEditor& editor, MDrawer& drawer) override;

    double Positions[N] = {};
    /** A set pointer wins over Positions. */
    double* LinkedPositions[N] = {};
    /** Lines on each side counting the main line; 0 or 1: none. */
    int FadeLeft[N] = {};
    int FadeRight[N] = {};
    /** Slots in use, at most N. */
    int SlotCount = 0;
    /** Run immediately at the start of each paint, so the owner can update the positions. */
    MEvent<MOnNotifyParams> OnBeforePaint;
    bool PixelAligned = false;
    bool Thick = false;
};

extern template class MLineGraphIndicatorVertical<1>;
