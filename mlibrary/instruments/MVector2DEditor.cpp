/*
 * Shows a direction as a line inside a circle and lets the pointer turn it. Vectors from a
 * definition or a saved state pass through ApplyVector, which filters, normalises and repaints
 * without a change event. Pointer input takes its own path in Event, which normalises too but then
 * fires OnChange. Paint and Event share the same centre and the same FlipY rule, so the line ends
 * up pointing at the pointer.
 */
#include "instruments/MVector2DEditor.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "mwindows/styles/MStyle.h"
#include "platform/MWindowSystem.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(name));
}

/** The number at the start of text (0 when there is none), and whether there was one. */
bool ParseNumber(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod ignores whatever follows the number and also accepts "nan" and "inf", which
    // ApplyVector later filters out.
    value = std::strtod(start, &end);
    if (end == start)
        value = 0.0;
    return end != start;
}

/** Two numbers separated by `separator`; true when both were there. */
bool ScanPair(const std::string& text, char separator, double& x, double& y)
{
    const size_t split = text.find(separator);
    // Without a separator the whole text is parsed here, so "3" still gives x = 3.
    const bool first = ParseNumber(text.substr(0, split), x);
    if (split == std::string::npos)
    {
        y = 0.0;
        return false;
    }
    return ParseNumber(text.substr(split + 1), y) && first;
}

MVector2DT<double> Normalised(MVector2DT<double> vector)
{
    // (3, 4) has length 5 and becomes (0.6, 0.8). The zero vector has no direction and is returned
    // as it is, which avoids dividing by zero.
    const double length = std::hypot(vector.X, vector.Y);
    if (length != 0.0)
        vector = MVector2DT<double>(vector.X / length, vector.Y / length);
    return vector;
}
} // namespace

MVector2DEditor::MVector2DEditor(MControl& parent, const MStringT<60>& id, const VectorStorage& vector)
    : MControl(parent, id)
{
    Vector.Adopt(vector, MVector2DT<double>(0.0, 0.0));
    ControlType = MControlType::Display;
    Flags.TabStop = true;
    LayoutRatio = MVector2DT<int>(0, 0);
    LayoutPlacement = MAlignment::CenterCenter;
}

void MVector2DEditor::ApplyVector(MVector2DT<double> vector)
{
    // This comes before the early return below, so it also happens when the vector turns out
    // unchanged.
    Vector.MarkSet();
    const MVector2DT<double> current = Vector.Get();
    // A number that is not finite keeps the component it would replace.
    if (!std::isfinite(vector.X))
        vector.X = current.X;
    if (!std::isfinite(vector.Y))
        vector.Y = current.Y;
    // The comparison uses the vector before normalising: (3, 4) against a stored (0.6, 0.8) counts
    // as different and is written again with the same direction.
    if (std::fabs(vector.X - current.X) < 1e-10 && std::fabs(vector.Y - current.Y) < 1e-10)
        return;
    Vector.Write(Normalised(vector));
    Invalidate();
}

void MVector2DEditor::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (!element.HasAttribute(Key("value")))
        return;
    // GetAttribute takes no name; it reads the attribute that HasAttribute has just found, so no
    // other lookup may come between them.
    const std::string text = element.GetAttribute().GetString().GetSTDString();
    double x = 0.0, y = 0.0;
    // The second scan overwrites both numbers. "1;2" fails on the comma and is then read as (1,
    // 2); "3" fails both times and leaves (3, 0), which is stored as (1, 0).
    if (!ScanPair(text, ',', x, y))
        ScanPair(text, ';', x, y);
    ApplyVector(MVector2DT<double>(x, y));
}

void MVector2DEditor::GetMinimalClientAreaSize(int& width, int& height)
{
    MStyle& style = RequireStyle();
    width = style.ConvertStandardX(64);
    height = style.ConvertStandardY(64);
}

void MVector2DEditor::Paint(MDrawer& drawer)
{
    const MRectT<int>& client = ClientRect;
    const MVector2DT<int> centre((client.Left + client.Right) / 2, (client.Top + client.Bottom) / 2);
    // Half the shorter side keeps the circle inside a client area that is not square.
    const int radius = std::min(client.Right - client.Left + 1, client.Bottom - client.Top + 1) / 2;
    const MColor shape = GetColor(MStdColor::Shape);
    MColor faint = shape;
    // An opaque colour gives (256 * 120) >> 8 = 120.
    faint.A = static_cast<unsigned char>(((shape.A + 1) * 120) >> 8);
    drawer.FillCircle(centre, 3, faint, MColorOp::AlphaBlend);
    drawer.Circle(centre, radius, faint, MColorOp::AlphaBlend);
    const MVector2DT<double>& vector = Vector.Get();
    // Event negates dy under the same flag; changing one without the other would mirror the line
    // against the pointer.
    const double y = FlipY ? -vector.Y : vector.Y;
    MLineParams line;
    line.Color = shape;
    drawer.Line(centre, MVector2DT<int>(int(centre.X + vector.X * radius), int(centre.Y + y * radius)), line);
}

bool MVector2DEditor::HasHelpInfo()
{
    return true;
}

void MVector2DEditor::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute(Key(HelpInfoControlName), MVariant(MStringT<60>("Vector editor")));
    help.SetAttribute(Key(HelpInfoControlAttribute),
                      MVariant(MStringT<60>("Vector editor is a simple control used to specify a 2D vector.")));
    help.AddSubItem(HelpInfoControlItemElement)
        ->SetValue(MVariant(MStringT<60>(
            "<control>Click and drag using the left mouse button</control> to set the vector direction.")));
}

int MVector2DEditor::Event(const MSystemEventParams& event)
{
    if (event.Type != MSystemEventType::LeftButtonDown && event.Type != MSystemEventType::MouseMove)
        return MControl::Event(event);
    Invalidate();
    // A move without the button ends here after the repaint. A press also needs the flag to be set
    // by the time it arrives, or it changes nothing.
    if (!Flags.LeftButtonDown)
        return 1;
    const MRectT<int>& client = ClientRect;
    const MVector2DT<int> centre((client.Left + client.Right) / 2, (client.Top + client.Bottom) / 2);
    // Subtracting WindowPosition brings the pointer into the coordinates of ClientRect. A pointer
    // 30 right of and 40 below the centre gives (30, 40), stored as (0.6, 0.8).
    const double dx = event.Position.X - WindowPosition.X - centre.X;
    double dy = event.Position.Y - WindowPosition.Y - centre.Y;
    if (FlipY)
        dy = -dy;
    // A pointer exactly on the centre stores (0, 0). The value is set before OnChange is executed,
    // so handlers can read the new vector.
    Vector.Set(Normalised(MVector2DT<double>(dx, dy)));
    Invalidate();
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
    return 1;
}

bool MVector2DEditor::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    item.SetAttribute(Key("x"), MVariant(Vector.Get().X));
    item.SetAttribute(Key("y"), MVariant(Vector.Get().Y));
    return true;
}

void MVector2DEditor::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    const MVector2DT<double> current = Vector.Get();
    // A missing key keeps its current component, and the pair is then normalised: x = 1 loaded
    // alone over (0, 1) gives about (0.707, 0.707).
    const double x = item.HasAttribute(Key("x")) ? item.GetAttribute().GetDouble() : current.X;
    const double y = item.HasAttribute(Key("y")) ? item.GetAttribute().GetDouble() : current.Y;
    ApplyVector(MVector2DT<double>(x, y));
}
