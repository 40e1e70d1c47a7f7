#pragma once

// A small round control that edits a direction.

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MTypeStorage.h"

/**
 * Edits a 2-D vector kept at length 1: a circle with a centre dot and a line in the vector's
 * direction; pressing or dragging with the left button points the vector at the pointer. The
 * vector is the caller's variable (a bound storage) or the editor's own. On the screen y points
 * down unless FlipY. XML name "vector2deditor", definition key "value" ("x,y" or "x;y"), state
 * keys "x" and "y". GUI thread only.
 */
class MVector2DEditor : public MControl
{
public:
    using VectorStorage = MTypeStorage<MVector2DT<double>, const MVector2DT<double>&>;

    /** An unset storage gives a vector of its own at (0, 0). */
    MVector2DEditor(MControl& parent, const MStringT<60>& id, const VectorStorage& vector = VectorStorage());

    /** The base definition, then "value": "x,y", else "x;y" (a missing number is 0). */
    void LoadDefinition(MXmlItem& element) override;
    void GetMinimalClientAreaSize(int& width, int& height) override;
    void Paint(MDrawer& drawer) override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override;
    int Event(const MSystemEventParams& event) override;
    bool SaveState(MXmlItem& item) override;
    void LoadState(MXmlItem& item) override;

    /**
     * Stores a loaded vector normalised to length 1 ((0, 0) stays), and repaints; a vector within
     * 1e-10 of the current one in both components changes nothing. No change event.
     */
    void ApplyVector(MVector2DT<double> vector);
    const MVector2DT<double>& GetVector() const noexcept { return Vector.Get(); }

    VectorStorage Vector;
    /** Positive y points up on the screen. */
    bool FlipY = false;
};
