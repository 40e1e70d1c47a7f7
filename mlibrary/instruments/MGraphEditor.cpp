/*
 * Builds the frame around graph layers: it lays out the graph area, keeps the zoomers in step with
 * the zoom state, and gathers the layers' state, help and documentation. Zoom state flows both
 * ways. ActualiseState writes the stored fractions into the zoomers, while a zoomer's change goes
 * through OnZoom to OnZoomHandler. ActualiseState computes the rectangles before it calls the
 * layers' Zoomed, because their mapping reads GraphRect. The editor and its layers hold plain
 * pointers to each other, so adding, removing and destroying must keep both sides in agreement.
 */
#include "instruments/MGraphEditor.h"

#include "kernel/MLocale.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MStyle.h"
#include "instruments/MGraph.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/core/MDocumentation.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const HelpName = "Graph editor";
const char* const HelpDescription = "Graph editor will show and edit one or more graphs.";
const char* const HelpZoomers =
    "<control>Zoomers</control> below and on the right control the zoom amount and position of the view.";
// Adjacent literals join into one text, and a comma begins the next list item, so this holds three
// items. A lost comma would silently merge two of them.
const char* const HelpBothAxes[] = {
    "<control>Mouse wheel</control> zooms in or out. Hold <control>Shift</control> to move the view horizontally "
    "instead, without zooming. Hold <control>Ctrl</control> to move the view vertically. "
    "<control>Alt + right button double click</control> zooms in, <control>Alt + left button double click</control> "
    "zooms out. Keyboard numbers <control>0</control> to <control>9</control> select zoom levels.",
    "<control>Drag a rectangle using the left mouse button while holding Alt</control> zooms into the selected "
    "rectangle if possible.",
    "<control>Drag using the left mouse button while holding Alt and Ctrl</control> to scroll the view. This is not "
    "possible when zoomed all the way out as there is nothing to scroll.",
};

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(name));
}

// The name comes from the layer's place in Graphs, so saved state finds its layer again only if
// the layers are added in the same order.
MStringT<60> LayerElementName(size_t index)
{
    MStringT<60> name("graph");
    MStringT<60> number;
    number.InitializeInt(static_cast<long long>(index), 10, 0, ' ');
    name << number;
    return name;
}
} // namespace

//==============================================================================
// Construction

MGraphEditor::MGraphEditor(MControl& parent, const MStringT<60>& name)
    : MControlWithForwardGenerateDocCallback<MControl>(parent, name)
{
    ControlType = MControlType::Display;
    auto* layout = new MLayoutCorner(*this);
    const MSet<char> buttons(static_cast<char>(MZoomer::AllButtons));
    ZoomerX = new MZoomer(*this, "ZoomerX", MOrientation::Horizontal, 0, 1, buttons, 1e-8);
    // Changes of either zoomer are passed on to OnZoom, so a handler there hears of both axes.
    ZoomerX->OnChange.AddAvoidDuplicates(&OnZoom, &MEvent<MOnNotifyParams>::OnEvent);
    layout->BottomLayout.Add(*ZoomerX);
    ZoomerY = new MZoomer(*this, "ZoomerY", MOrientation::Vertical, 0, 1, buttons, 1e-8);
    ZoomerY->OnChange.AddAvoidDuplicates(&OnZoom, &MEvent<MOnNotifyParams>::OnEvent);
    layout->RightLayout.Add(*ZoomerY);
    // Registered here, before an owner can add handlers of its own, so that those find the zoom
    // state already updated.
    OnZoom.Add(this, &MGraphEditor::OnZoomHandler);
}

MGraphEditor::~MGraphEditor()
{
    // The layers belong to the owner and outlive the editor: they only forget it. Their overlay
    // painters are child controls and go with the editor.
    for (MGraph* graph : Graphs)
    {
        // With Editor null, a later ~MGraph skips RemoveGraph and does not call into the destroyed
        // editor.
        graph->Editor = nullptr;
        graph->OverlayPainter = nullptr;
    }
    Graphs.clear();
}

//==============================================================================
// Layers and geometry

void MGraphEditor::AddGraph(MGraph& graph, char takeRange)
{
    // The layer must not be in the list yet: duplicates are not checked, and RemoveGraph takes out
    // one entry. Size 1 in the test below means that this layer is the first.
    Graphs.push_back(&graph);
    graph.Editor = this;
    if (takeRange && Graphs.size() == 1)
        graph.GetRange(RangeMinX, RangeMaxX, RangeMinY, RangeMaxY);
    // The painter is created as a child of this editor; ActualiseState gives it its position and
    // size.
    if (MWindows::EnableGPU == 0 && graph.LayerFlags.NeedsOverlayPainter && graph.OverlayPainter == nullptr)
        graph.OverlayPainter = new MGraph::MOverlayPainter(*this, graph);
    graph.Zoomed(*this);
    Invalidate();
}

void MGraphEditor::RemoveGraph(MGraph& graph) noexcept
{
    const auto found = std::find(Graphs.begin(), Graphs.end(), &graph);
    if (found == Graphs.end())
        return;
    graph.Editor = nullptr;
    if (graph.OverlayPainter != nullptr)
    {
        MGraph::MOverlayPainter* painter = graph.OverlayPainter;
        // Cleared before the delete, so the layer does not point to a painter that is being
        // destroyed.
        graph.OverlayPainter = nullptr;
        painter->BeforeDestruction();
        delete painter;
    }
    Graphs.erase(found);
    Graphs.shrink_to_fit();
}

MGraphEditor::Spaces MGraphEditor::CalculateSpaces()
{
    Spaces spaces;
    // Each flag needs its own test, because HasFlag with combined bits is true only when all of
    // them are set. With none set the spaces stay 0 and the graph fills the whole client area.
    if (!HasFlag(AxisX) && !HasFlag(AxisY) && !HasFlag(AxisY2) && !HasFlag(AxisLines))
        return spaces;
    MStyle& style = RequireStyle();
    const int height = style.ConvertStandardX(XAxisHeight);
    const int width = style.ConvertStandardY(YAxisWidth);
    // The default flags 0xFAFC contain AxisX and AxisY but not AxisY2: left and bottom get a label
    // zone on top of the margin, while top and right get just the 5 pixels.
    spaces.Left = Margin + (HasFlag(AxisY) ? width : 0);
    spaces.Top = Margin;
    spaces.Right = Margin + (HasFlag(AxisY2) ? width : 0);
    spaces.Bottom = Margin + (HasFlag(AxisX) ? height : 0);
    return spaces;
}

void MGraphEditor::ActualiseState()
{
    // The corner layout has taken the zoomers' strips: the rest is the editor's area.
    const MRectT<int> client = LayoutRect;
    const Spaces spaces = CalculateSpaces();
    GraphRect = MRectT<int>(client.Left + spaces.Left, client.Top + spaces.Top, client.Right - spaces.Right,
                            client.Bottom - spaces.Bottom);
    FrameRect = MRectT<int>(GraphRect.Left - 2, GraphRect.Top - 2, GraphRect.Right + 2, GraphRect.Bottom + 2);
    OverlayRect = MRectT<int>(client.Left + spaces.Left - 2, client.Top, client.Right, client.Bottom - spaces.Bottom + 2);

    const bool showX = HasFlag(ZoomableX) && HasFlag(ShowZoomerX);
    const bool showY = HasFlag(ZoomableY) && HasFlag(ShowZoomerY);
    if (ZoomerX->Flags.Visible != showX)
        ZoomerX->SetVisible(showX);
    if (ZoomerY->Flags.Visible != showY)
        ZoomerY->SetVisible(showY);
    if (HasFlag(ZoomableX))
        ZoomerX->SetAll(0, 1, ZoomMinX.Get(), ZoomMaxX.Get() - ZoomMinX.Get(), false);
    // Position 0 of the vertical zoomer is the top, where the largest values are, so the window is
    // measured from the range's upper end. Zoom 0.5..0.8 becomes position 0.2 and size 0.3.
    if (HasFlag(ZoomableY))
        ZoomerY->SetAll(0, 1, 1 - ZoomMaxY.Get(), ZoomMaxY.Get() - ZoomMinY.Get(), false);

    // Iterates over a copy, so a layer that adds or removes layers in Zoomed does not invalidate
    // the loop. A removed layer is still visited and must therefore stay alive until the loop
    // ends.
    for (MGraph* graph : std::vector<MGraph*>(Graphs))
    {
        graph->Zoomed(*this);
        if (MGraph::MOverlayPainter* painter = graph->OverlayPainter)
        {
            painter->Position = MVector2DT<int>(OverlayRect.Left, OverlayRect.Top);
            // Right and Bottom count as part of the rectangle, hence the + 1: 10..109 is 100
            // pixels wide.
            painter->SetSize(MVector2DT<int>(OverlayRect.Right - OverlayRect.Left + 1,
                                             OverlayRect.Bottom - OverlayRect.Top + 1));
        }
    }
}

void MGraphEditor::Actualise()
{
    Invalidate();
    ActualiseState();
}

// Layers added earlier were mapped with the geometry of that moment, at first the empty GraphRect.
// This pass maps them again after the base has initialized.
void MGraphEditor::InitializeControl()
{
    MControlWithForwardGenerateDocCallback<MControl>::InitializeControl();
    ActualiseState();
}

void MGraphEditor::GetMinimalClientAreaSize(int& width, int& height)
{
    int graphWidth = 0, graphHeight = 0;
    for (MGraph* graph : Graphs)
    {
        const MVector2DT<int> size = graph->GetMinClientSize(*this);
        graphWidth = std::max(graphWidth, size.X);
        graphHeight = std::max(graphHeight, size.Y);
    }
    const Spaces spaces = CalculateSpaces();
    // Layers share one area, so the largest need in each direction counts. Needs of 40 x 50 and
    // 100 x 20 give 100 x 50, and with bare 5 pixel margins 110 x 60.
    width = std::max(graphWidth, MinLabelSpacingX) + spaces.Left + spaces.Right;
    height = std::max(graphHeight, 30) + spaces.Top + spaces.Bottom;
}

std::uint8_t MGraphEditor::DetectResizability()
{
    return 3;
}

//==============================================================================
// Texts and snapping

MStringT<60> MGraphEditor::PercentsUnitNameCallback(MGraphEditor*, double value)
{
    return MLocale().PercentsToString(value);
}

MStringT<60> MGraphEditor::TimeMSUnitNameCallback(MGraphEditor*, double value)
{
    return MLocale().TimeToStringMS(value);
}

MStringT<60> MGraphEditor::NumberUnitNameCallback(MGraphEditor*, double value)
{
    MStringT<60> text;
    text.InitializeFloat(value, 2);
    return text;
}

MStringT<60> MGraphEditor::GetYUnitText(double value)
{
    MStringT<60> text;
    if (HasFlag(AxisY) && HasFlag(UnitsY))
        text = YUnitNameCallback(this, value);
    // Both callbacks receive the same value, so a right axis with another unit has to convert it
    // in its own callback. An empty left text also leaves the right one without brackets.
    if (HasFlag(AxisY2) && HasFlag(UnitsY2))
    {
        if (text.IsEmpty())
            text = Y2UnitNameCallback(this, value);
        else
            text << " (" << Y2UnitNameCallback(this, value) << ")";
    }
    return text;
}

MStringT<60> MGraphEditor::DefaultPositionNameCallback(MGraphEditor* editor, const MVector2DT<double>& position)
{
    // Unlike the unit callbacks above, this one uses the editor, which must not be null.
    MStringT<60> text = editor->XUnitNameCallback(editor, position.X);
    text << "\n" << editor->GetYUnitText(position.Y);
    return text;
}

double MGraphEditor::Snap(std::vector<double>& positions, bool& ready, double value)
{
    if (positions.empty())
        return value;
    // Done once per grid: the range's ends become snap targets too, and lower_bound needs sorted
    // data. Whoever refills the positions must reset the flag, or the new ones stay unsorted and
    // without ends. A 0 or 1 already present is merely doubled, which does not change the result.
    if (!ready)
    {
        ready = true;
        positions.push_back(0.0);
        positions.push_back(1.0);
        std::sort(positions.begin(), positions.end());
    }
    // The first position not below the value; the one before it wins only when strictly nearer.
    const auto next = std::lower_bound(positions.begin(), positions.end(), value - 1e-10);
    if (next == positions.end())
        return positions.back();
    if (next == positions.begin())
        return *next;
    const double before = *std::prev(next);
    // With 0.25 and 0.5 as neighbours, 0.3 goes to 0.25 (0.05 against 0.2), while 0.375 is a tie
    // and goes to 0.5. The 1e-10 keeps rounding errors from turning a tie downwards.
    return value - before < *next - value - 1e-10 ? before : *next;
}

double MGraphEditor::SnapToGridX(double value)
{
    return Snap(GridPositionsX, GridPositionsXReady, value);
}

double MGraphEditor::SnapToGridY(double value)
{
    return Snap(GridPositionsY, GridPositionsYReady, value);
}

//==============================================================================
// State, help and documentation

bool MGraphEditor::SaveState(MXmlItem& item)
{
    bool saved = MControlWithForwardGenerateDocCallback<MControl>::SaveState(item);
    for (size_t index = 0; index < Graphs.size(); ++index)
    {
        MXmlItem* element = item.GetSubItem(LayerElementName(index));
        // A layer that returns false leaves no empty element behind, but whatever it did write is
        // kept, without counting as saved.
        if (Graphs[index]->SaveState(*element))
            saved = true;
        else if (element->GetAttributeCount() == 0 && element->GetChildCount() == 0)
            element->Delete();
    }
    return saved;
}

void MGraphEditor::LoadState(MXmlItem& item)
{
    MControlWithForwardGenerateDocCallback<MControl>::LoadState(item);
    for (size_t index = 0; index < Graphs.size(); ++index)
        if (MXmlItem* element = item.GetExistingSubItem(LayerElementName(index)))
            Graphs[index]->LoadState(*element);
    // Runs after the zoomers and layers have loaded; without it the zoom fractions would keep
    // their old values, and the next ActualiseState would write those back into the zoomers.
    MOnNotifyParams params;
    params.Sender = this;
    OnZoom.ExecuteImmediately(params);
}

bool MGraphEditor::HasHelpInfo()
{
    return true;
}

void MGraphEditor::GetHelpInfo(MXmlItem& item)
{
    MControlWithForwardGenerateDocCallback<MControl>::GetHelpInfo(item);
    item.SetAttribute(Key(HelpInfoControlName), MVariant(MStringT<60>(HelpName)));
    item.SetAttribute(Key(HelpInfoControlAttribute), MVariant(MStringT<60>(HelpDescription)));
    if (HasFlag(ZoomableX) || HasFlag(ZoomableY))
        item.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(HelpZoomers)));
    if (HasFlag(ZoomableX) && HasFlag(ZoomableY))
        for (const char* text : HelpBothAxes)
            item.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(text)));

    MStringT<60> layers;
    for (MGraph* graph : Graphs)
    {
        if (!graph->LayerFlags.Visible)
            continue;
        // A fresh item for each layer keeps one layer's name and texts from showing up under the
        // next. A layer that sets no name is left out entirely.
        MXmlItem scratch("help");
        graph->GetHelpInfo(scratch);
        const MStringT<60> name = scratch.GetAttribute(Key(HelpInfoControlName), MStringT<60>());
        if (name.IsEmpty())
            continue;
        layers << "<header1>" << name << "</header1>"
               << scratch.GetAttribute(Key(HelpInfoControlAttribute), MStringT<60>());
        for (MXmlItem* child = scratch.GetFirstChild(); child != nullptr; child = child->GetNext())
            if (child->GetName() == HelpInfoControlItemElement)
                layers << "<li>" << child->GetValue().GetString() << "</li>";
    }
    if (!layers.IsEmpty())
    {
        // Appends to the instance text already present instead of replacing it.
        MStringT<60> info = item.GetAttribute(Key(HelpInfoInstanceAttribute), MStringT<60>());
        info << layers;
        item.SetAttribute(Key(HelpInfoInstanceAttribute), MVariant(info));
    }
}

void MGraphEditor::PrepareGenerateDoc()
{
    MControlWithForwardGenerateDocCallback<MControl>::PrepareGenerateDoc();
    for (MGraph* graph : Graphs)
        graph->PrepareGenerateDoc(*this);
}

bool MGraphEditor::ForwardGenerateDoc(MDocumentationContext& context)
{
    if (MWindows::EnableDocumentation != 2)
    {
        // Layers write one heading level below the editor. The level must be back to its old value
        // before the base class continues with the same context.
        ++context.HeadingLevel;
        for (MGraph* graph : Graphs)
            graph->ForwardGenerateDoc(*this, context);
        --context.HeadingLevel;
    }
    return MControlWithForwardGenerateDocCallback<MControl>::ForwardGenerateDoc(context);
}
