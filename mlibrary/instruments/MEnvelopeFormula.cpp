/*
 * Turns a typed formula into envelope points and swaps them in only when enough samples are
 * usable. Generate parses and samples into a local list first and takes the writer lock only for
 * the replacement. In the dialog, typing, the knob and closing all lead to Rebuild, which calls
 * Generate, updates the note and runs AfterRebuild once points were replaced.
 */
#include "instruments/MEnvelopeFormula.h"

#include "instruments/MEnvelopeGraph.h"
#include "kernel/MCharFilter.h"
#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/values/MExpression.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

MEnvelopeFormula::Result MEnvelopeFormula::Generate(MEnvelope& envelope, const MStringT<60>& text, int count,
                                                    int minPoints, int maxPoints)
{
    Result result;
    MExpressionT<double>::Parameters parameters;
    const int variable = parameters.AddVariable("x");
    std::unique_ptr<MExpressionT<double>::Item> expression;
    try
    {
        expression = MExpressionT<double>::Parse(text, parameters);
    }
    catch (const MException&)
    {
        // Parsed is still false here, which GetNote turns into an empty note.
        return result;
    }
    result.Parsed = true;

    // A count of 300 with maxPoints 100 is first limited to 256, then cut to 100, and Cut is set.
    // A negative maxPoints counts as 0.
    const int asked = std::clamp(count, MinCount, MaxCount);
    const int n = std::min(asked, std::max(maxPoints, 0));
    result.Cut = n < asked;
    std::vector<std::pair<double, double>> points;
    points.reserve(static_cast<size_t>(n));
    const double span = envelope.MaxX - envelope.MinX;
    for (int i = 0; i < n; ++i)
    {
        // With 5 points over 0 to 1, i = 3 gives 3 * 1 * 0.25 = 0.75. A single point sits at MinX,
        // which avoids dividing by zero.
        const double x = n > 1 ? i * span * (1.0 / (n - 1)) + envelope.MinX : envelope.MinX;
        parameters.SetValue(variable, x);
        const double y = expression->Get(parameters);
        // A formula undefined at x (sqrt of a negative, 0/0) gives no point there rather than
        // a NaN that the clamps would let through.
        if (!std::isfinite(y))
        {
            ++result.Skipped;
            continue;
        }
        points.emplace_back(x, std::max(std::min(y, envelope.MaxY), envelope.MinY));
    }
    // Decided before anything is cleared, so a refusal keeps the old points. Even a minPoints of 0
    // needs one usable sample.
    if (static_cast<int>(points.size()) < std::max(minPoints, 1))
        return result;

    MLockerT<1> writing(envelope.Lock);
    envelope.Points.Clear(0, 0);
    envelope.CountChange();
    envelope.Points.AllocateSpecific(static_cast<int>(points.size()));
    for (const auto& [x, y] : points)
        envelope.Points.Add(new MEnvelopeItem(x, y, 0.0));
    // Sorting and repairing stay under the writer lock, so readers that take the lock do not meet
    // half-built points.
    envelope.Sort();
    envelope.RepairFull();
    result.Applied = true;
    return result;
}

//==============================================================================
// MEnvelopeExpressionEvaluator

MEnvelopeExpressionEvaluator::MEnvelopeExpressionEvaluator(MControl& parent, MEnvelopeGraph& graph)
    : MEditTextDialog(parent, "GraphExpression", "Expression evaluator", MStringT<60>(), 1, MCharFilter::All, 0,
                      OneLine, 0),
      Count(MTypeStorage<int, int>(MEnvelopeFormula::DefaultCount), MEnvelopeFormula::MinCount, MEnvelopeFormula::MaxCount), Graph(&graph)
{
    Count.SetSteps(1, 10);
    Count.SetDefaultValue(MEnvelopeFormula::DefaultCount);
    OnChange.Add(this, &MEnvelopeExpressionEvaluator::OnExpressionChange);
    OnText.Add(this, &MEnvelopeExpressionEvaluator::OnExpressionText);
    MKnob* knob = Extension->CreateLabelKnob(MContent("Number of points"), "Count", &Count, false);
    knob->OnChange.Add(this, &MEnvelopeExpressionEvaluator::OnExpressionChange);
    Note = new MLabel(*Extension, "Note");
    (new MLayoutBottom(*Extension))->Add(*Note);
    Note->SetVisible(false);
}

MEnvelopeExpressionEvaluator::~MEnvelopeExpressionEvaluator() = default;

void MEnvelopeExpressionEvaluator::OnExpressionChange(MOnNotifyParams&)
{
    // The editor and the knob share this handler, so the text is fetched from the editor and not
    // from the event.
    Rebuild(Editor->GetText());
}

void MEnvelopeExpressionEvaluator::OnExpressionText(MOnStringParams& params)
{
    Rebuild(params.Text);
}

MEnvelopeFormula::Result MEnvelopeExpressionEvaluator::Rebuild(const MStringT<60>& text)
{
    const MEnvelopeFormula::Result result =
        MEnvelopeFormula::Generate(*Graph->Envelope, text, Count.GetValue(), Graph->MinPoints, Graph->MaxPoints);
    // A message box while typing would interrupt every keystroke; the note stays in the window.
    const MStringT<60> note = GetNote(result, Graph->MinPoints, Graph->MaxPoints);
    Note->SetContent(MContent(note, MSet<char>(0x18)));
    // The layout is redone only when the note appears or disappears, not on each keystroke.
    if (Note->Flags.Visible != !note.IsEmpty())
    {
        Note->SetVisible(!note.IsEmpty());
        ReInitialize();
    }
    if (result.Applied && AfterRebuild)
        AfterRebuild();
    return result;
}

MStringT<60> MEnvelopeExpressionEvaluator::GetNote(const MEnvelopeFormula::Result& result, int minPoints, int maxPoints)
{
    // Tested before Cut because both can hold: a maxPoints of 0 cuts all samples and also prevents
    // the replacement, and the refusal is what the user must see.
    if (result.Parsed && !result.Applied)
        return MStringT<60>::Format("The formula gives fewer than {0} usable points, so the graph was left as it was.")
            .arg(std::max(minPoints, 1));
    if (result.Cut)
        return MStringT<60>::Format("Only {0} points fit the graph.").arg(maxPoints);
    return MStringT<60>();
}
