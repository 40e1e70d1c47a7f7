/*
 * Draws one cycle of an oscillator's edited signal, bent by a selectable transformation, and lets
 * the mouse change a phase value. Painting renders the oscillator into a table with guard samples,
 * reads that table once per pixel column through ProcessSamples, and turns the reads into a filled
 * graph with an outline. Mouse input goes through SetPhase, which limits the value, requests a
 * repaint and notifies listeners. The transformation functions and a square-root value scale are
 * defined here too.
 */
#include "instruments/MOscillatorViewer.h"

#include "audio/MOscillatorReads.h"
#include "audio/MOscillatorTransforms.h"
#include "kernel/MException.h"
#include "kernel/MLocale.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MTemp.h"
#include "graphics/MDrawer.h"
#include "raster/MGraphColors.h"
#include "instruments/MOscillator.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MStyle.h"
#include "platform/MWindowSystem.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"

#include <algorithm>
#include <cmath>
#include <limits>

//==============================================================================
// MOscillatorTransformation

namespace
{
using TransformKernel = void (*)(const MOscillatorInterpolator&, float*, const float*, const float*, int, int, char);

// The transforms in the order of their type numbers 1 to 29; each forwards to its dispatch
// pointer, which picks the processor's build once.
#define MOSC_TRANSFORM_FORWARDER(Result, Name, Parameters, Arguments) \
    void Name##Call Parameters { Name##Ptr Arguments; }
// The wrappers give the constexpr table below fixed addresses, while the pointers they call
// through are variables. An operation's place in the list decides its type number, so reordering
// the list changes what a stored type means.
MOSC_TRANSFORM_OPERATIONS(MOSC_TRANSFORM_FORWARDER)
#undef MOSC_TRANSFORM_FORWARDER

#define MOSC_TRANSFORM_ENTRY(Result, Name, Parameters, Arguments) &Name##Call,
constexpr TransformKernel Transforms[MOscillatorTransformation::MaxType] = {MOSC_TRANSFORM_OPERATIONS(MOSC_TRANSFORM_ENTRY)};
#undef MOSC_TRANSFORM_ENTRY

/** A block of floats on the stack for up to 1024 samples, else from the thread's temporary buffers. */
class MScratchFloats
{
public:
    // A count that fits the stack array borrows nothing. Neither block is cleared here, so callers
    // must write samples before reading them.
    explicit MScratchFloats(int count)
    {
        if (count <= MOscillatorTransformation::StackSamples)
            return;
        // Four bytes a sample must stay within the buffers' int sizes.
        if (count > std::numeric_limits<int>::max() / 4)
            throw MException("", "Too many samples for one block.", 0);
        Borrowed = MTemp::GetBuffer(count * 4);
    }

    float* Get() noexcept
    {
        // Borrowed data is present only for large counts. The pointer is valid only while this
        // object lives.
        return Borrowed.GetData() != nullptr ? static_cast<float*>(Borrowed.GetData()) : Stack;
    }

private:
    alignas(32) float Stack[MOscillatorTransformation::StackSamples];
    MTemp Borrowed;
};
} // namespace

double MOscillatorTransformation::ProcessSamples(const MOscillatorInterpolator& table, int type, float* out,
                                                 double phaseStart, double phaseStep, double parameterStart,
                                                 double parameterStep, int count, char cubic)
{
    // Type 0 is a plain table read, so it needs neither a position buffer nor an amount.
    if (type == 0)
        return cubic ? MOsc_GetFrom01CubicPtr(table, out, phaseStart, phaseStep, count)
                     : MOsc_GetFrom01Ptr(table, out, phaseStart, phaseStep, count);
    MScratchFloats positions(count);
    const double end = MOsc_GeneratePositionsPtr(positions.Get(), phaseStart, phaseStep, count);
    // A step this small counts as constant, which saves building an array of amounts.
    if (std::fabs(parameterStep) >= 1e-10)
    {
        MScratchFloats parameters(count);
        float* values = parameters.Get();
        // Each amount is computed from the start instead of accumulated, so rounding errors do not
        // add up. From 0.9 with step 0.001, sample 100 reaches 1 and later ones stay clamped
        // there.
        for (int i = 0; i < count; ++i)
            values[i] = std::clamp(static_cast<float>(parameterStart + i * parameterStep), 0.0f, 1.0f);
        // Shift 0 goes with an array of one amount per sample, while the other branch pairs 30
        // with a single float. Pointer and shift must change together. That other branch does not
        // clamp, so its caller has to pass an amount already in range.
        ProcessSamplesByIndices(table, type, out, positions.Get(), values, 0, count, cubic);
    }
    else
    {
        // One amount for the whole block: the kernels read it once.
        const float constant = static_cast<float>(parameterStart);
        ProcessSamplesByIndices(table, type, out, positions.Get(), &constant, 30, count, cubic);
    }
    return end;
}

// Works on positions the caller has prepared. Type 0 ignores the amounts, and a type outside 0 to
// MaxType leaves the output untouched. The result is 0 in each case; the end phase comes only from
// ProcessSamples.
double MOscillatorTransformation::ProcessSamplesByIndices(const MOscillatorInterpolator& table, int type, float* out,
                                                          const float* positions, const float* parameters,
                                                          int parameterShift, int count, char cubic)
{
    if (type == 0)
    {
        if (cubic)
            MOsc_GetFrom01CubicByIndicesPtr(table, out, positions, count);
        else
            MOsc_GetFrom01ByIndicesPtr(table, out, positions, count);
    }
    else if (type >= 1 && type <= MaxType)
        Transforms[type - 1](table, out, positions, parameters, parameterShift, count, cubic);
    return 0.0;
}

//==============================================================================
// MValueScaleSqrT

template <class Base>
double MValueScaleSqrT<Base>::ConvertRatio(double ratio) const
{
    // A ratio of 0.25 becomes 0.5, which gives the low part of the range more room. The lower
    // limit keeps a slightly negative ratio from producing NaN.
    return std::sqrt(std::max(ratio, 0.0));
}

template <class Base>
void MValueScaleSqrT<Base>::ConvertRatioBackArray(float* ratios, int count) const
{
    // Squares in place, the inverse of ConvertRatio: 0.5 goes back to 0.25.
    MArray_MultiplyArrays_FloatPtr(ratios, ratios, ratios, count);
}

template <class Base>
void MValueScaleSqrT<Base>::ConvertRatioBackArray(double* ratios, int count) const
{
    MArray_MultiplyArrays_DoublePtr(ratios, ratios, ratios, count);
}

template <class Base>
bool MValueScaleSqrT<Base>::Increase(int amount)
{
    const auto current = this->GetValue();
    const double ratio = this->GetUpper() != this->GetLower() ? this->ValueToRatio(current) : 0.0;
    // Steps through the ratio, not the value, so 4000 units cross the whole range wherever the
    // scale is steep or flat.
    const auto value = this->RatioToValue(std::clamp(ratio + amount * 0.00025, 0.0, 1.0));
    // Marks the storage as set even when the value stays the same, for example at the end of the
    // range.
    this->Storage.MarkSet();
    const bool changed = value != current;
    if (changed)
        this->Storage.Write(value);
    // Runs after the result is decided, so a correction made here does not show in the returned
    // flag.
    this->EnsureRange();
    return changed;
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiation named here.
template class MValueScaleSqrT<MValueNumber<double, double, 0, 0>>;

//==============================================================================
// MOscillatorViewer

namespace
{
MColor WithAlpha(MColor color, int alpha)
{
    color.A = static_cast<unsigned char>(alpha);
    return color;
}
} // namespace

// Keeps both pointers without owning them, so what they point to must outlive the viewer. Either
// may be null: painting then skips the oscillator's parts, and events go to the base control.
MOscillatorViewer::MOscillatorViewer(MControl& parent, const MStringT<60>& id, MOscillator* oscillator, double* phase)
    : MControl(parent, id), Oscillator(oscillator), PhaseValue(phase)
{
    // Index 0 of the interpolator is the second element of the array, leaving one guard sample
    // before the cycle. The pointer refers to this object's own storage.
    Interpolator.Table = Table + 1;
    ControlType = MControlType::NoBackground;
    Flags.TabStop = false;
    MinimalClientSize.Y = 170;
}

MOscillatorViewer::~MOscillatorViewer() = default;

void MOscillatorViewer::GetMinimalClientAreaSize(int& width, int& height)
{
    width = 1;
    height = RequireStyle().ConvertStandardY(92);
}

std::uint8_t MOscillatorViewer::DetectResizability()
{
    return 3;
}

void MOscillatorViewer::Paint(MDrawer& drawer)
{
    const int l = ClientRect.Left, t = ClientRect.Top, r = ClientRect.Right, b = ClientRect.Bottom;
    if (r < l || b < t)
        return;
    const MColor shape = drawer.GetColor(MStdColor::Shape);
    const int a = shape.A;
    // Adding 1 before the shift makes full alpha scale exactly: 255 gives 200, and 127 gives 100.
    const MColor curve = WithAlpha(shape, ((a + 1) * 200) >> 8);

    const int middle = (t + b) / 2;
    MLineParams centre;
    centre.Color = WithAlpha(shape, (((a + 1) * 5) >> 4) & 0x7F);
    centre.Width = 1;
    centre.Op = MColorOp::AlphaBlend;
    drawer.Line(MVector2DT<int>(l + 5, middle), MVector2DT<int>(r - 5, middle), centre);

    constexpr int length = MOscillatorInterpolator::TableLength;
    if (Oscillator != nullptr)
    {
        Oscillator->RenderEdited(Table + 1);
        // The guards repeat the cycle across its ends: the last sample goes in front, the first
        // two go behind. They must be refreshed after each render, or reads near the ends would
        // mix in an older signal.
        Table[0] = Table[length];
        Table[length + 1] = Table[1];
        Table[length + 2] = Table[2];
    }

    const int width = r - l - 2, height = b - t - 2;
    // These limits keep the later arithmetic valid: width 8 leaves one column, so 1.0 / count is
    // defined, and height 9 leaves an amplitude of 1.
    if (width >= 8 && height >= 9)
    {
        const int count = r - l - 9;
        Points.Clear(0, 0);
        Points.AddMultiple(count, MVector2DT<double>(0.0, 0.0));
        MScratchFloats samples(count);
        float* read = samples.Get();
        // A negative amount would move read positions below the table's first guard sample.
        double amount = TransformationParameter;
        // The comparison is false for NaN as well, so that also becomes 0.
        amount = amount >= 0.0 ? std::min(amount, 1.0) : 0.0;
        // The step of 1 / count spreads exactly one cycle over the columns. The amount step is 0,
        // so the constant branch is taken, which relies on the clamp above.
        MOscillatorTransformation::ProcessSamples(Interpolator, TransformationType, read, 0.0, 1.0 / count, amount,
                                                  0.0, count, 0);
        const int amplitude = (height - 7) / 2;
        const int zero = b - 5 - amplitude;
        for (int i = 0; i < count; ++i)
            Points[i] = MVector2DT<double>(l + 5 + i, zero - read[i] * static_cast<double>(amplitude));
        const MColor fill = WithAlpha(shape, (((a + 1) * 100) >> 8) & 0x7F);
        MGraphColorsConstant colors(fill, fill);
        // The fill is painted before the outline so that the outline stays on top.
        drawer.PaintHorizontalGraph(Points, middle, colors, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
        MLineParams line;
        line.Color = curve;
        line.Width = drawer.ConvertStandardX(3);
        line.Op = MColorOp::AlphaBlend;
        drawer.PaintHorizontalPolyLine(Points, line, MVector2DT<int>(0, 0));
    }

    if (MOscillator::ShowHighlightPosition && Oscillator != nullptr && Oscillator->HighlightPosition >= 0.0)
    {
        const double position = Oscillator->HighlightPosition;
        // Only positions above 1 are wrapped: 1.25 becomes 0.25, while exactly 1 stays at the
        // right end. Negative positions were already excluded.
        const double fraction = position > 1.0 ? position - std::floor(position) : position;
        const int x = l + 5 + static_cast<int>(std::lround((r - l - 9) * fraction));
        // The min and max keep top above bottom even when the area is too low for the one-pixel
        // inset.
        drawer.FillRectangle(MRectT<int>(x, std::min(t + 1, b - 1), x, std::max(t + 1, b - 1)),
                             WithAlpha(curve, (((curve.A + 1) * 100) >> 8) & 0x7F), MColorOp::AlphaBlend);
    }

    if (Oscillator != nullptr && Oscillator->EditedNormal.CustomSampleDepth > 1e-8)
    {
        MFont* font = drawer.GetFont(MStdFont::Normal);
        if (font != nullptr)
        {
            MStringT<60> text;
            text = MStringT<60>::Format("Custom sample depth: {0}")
                       .arg(MLocale().PercentsToString(Oscillator->EditedNormal.CustomSampleDepth));
            MAlignedTextOut(drawer, *font, MRectT<int>(l + 1, t + 1, r - 1, b - 1), text, MSet<char>(4),
                            drawer.GetColor(MStdColor::Red), MColorOp::AlphaBlend);
        }
    }
}

// Needs a non-null PhaseValue, which Event checks before calling. The phase is limited, not
// wrapped, so 1.2 becomes 1. It is stored before the notification so that handlers read the new
// value.
void MOscillatorViewer::SetPhase(double phase)
{
    *PhaseValue = std::clamp(phase, -1.0, 1.0);
    Invalidate();
    ExecuteOnChangeImmediately();
}

int MOscillatorViewer::Event(const MSystemEventParams& event)
{
    if (PhaseValue == nullptr)
        return MControl::Event(event);
    const MVector2DT<int> pointer = event.Position - WindowPosition;
    switch (event.Type)
    {
    case MSystemEventType::LeftButtonDown:
        // Pressing only records the start; the phase changes with the first move.
        Dragging = true;
        DragStart = pointer;
        return 1;
    case MSystemEventType::LeftButtonUp:
        Dragging = false;
        return 1;
    case MSystemEventType::LeftDoubleClick:
        SetPhase(0.0);
        return 1;
    case MSystemEventType::MouseMove:
        if (!Dragging)
            break;
        // Dragging across the full client width changes the phase by 1, so 50 pixels of 200 add
        // 0.25. DragStart is replaced after each move, so only the new distance counts next time.
        SetPhase(*PhaseValue + static_cast<double>(pointer.X - DragStart.X) / (ClientRect.Right - ClientRect.Left + 1));
        // The pointer goes back to where the drag started, so the drag never runs out of screen.
        if (pointer != DragStart)
            DragStart = SetCursorPos(DragStart, pointer, event.Contact > 0);
        return 1;
    case MSystemEventType::Wheel:
    {
        constexpr std::uint8_t modifiers =
            MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
        // With a modifier held, the wheel is left to the base control.
        if ((event.Flags & modifiers) != 0)
            break;
        const int delta = event.WheelDelta;
        // A delta of 240 gives two steps. Smaller deltas than 120 would divide to zero, so they
        // count as one step in their direction.
        const int steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
        SetPhase(*PhaseValue + steps * 0.01);
        return 1;
    }
    default:
        break;
    }
    return MControl::Event(event);
}

MStdCursor::Enum MOscillatorViewer::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    // Tested first because a drag can only begin when PhaseValue is set, and the plain phase
    // cursor would otherwise win.
    if (Dragging)
        return MStdCursor::Hollow;
    if (PhaseValue != nullptr)
        return MStdCursor::ArrowLR;
    return MControl::GetCursor(position, cursor);
}
