/*
 * Stands in for a real drawer so that a test can compare what painting code asked for. Each
 * drawing override turns its arguments into text with the Text overloads and hands the pieces to
 * Record, which appends one line to Calls. Most queries pass through Query, which returns a public
 * field or the caller's own argument and adds a line only on request. The setters for state and
 * clip both log and store, so the matching getters answer with what was set last. A test fills the
 * answer fields first, runs the painting code, then reads the lines.
 */
#pragma once

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"

#include "MLinesOf.h"

#include <cstdio>
#include <string>
#include <vector>

//==============================================================================
// MRecordingDrawer: a drawer for tests that records every MDrawer call, with its arguments,
// as one text line, and draws nothing. Reusable by every test folder.
//
// Line format: the operation's name, then its arguments separated by single blanks:
// rectangles "(l,t,r,b)", points "(x,y)", colours "#RRGGBBAA", colour operations by name,
// bitmaps and masks "bitmap WxH" / "mask WxH", texts in double quotes, polygons "[n points]",
// enumerations and numbers as numbers. Doubles print with up to 6 significant digits.
//   FillRectangle (0,0,9,9) #FF0000FF AlphaBlend
//   BitBlt (30,40,39,49) bitmap 10x10 (0,0) 255 Copy
//
// Queries are recorded too, unless RecordQueries is false, and answered from the public
// fields below. The clip rectangle starts as the whole (Width x Height) surface.
//==============================================================================

class MRecordingDrawer : public MDrawer
{
public:
    // The clip's right and bottom edges are inclusive: the default 1000 x 1000 surface gives
    // (0,0,999,999).
    explicit MRecordingDrawer(int width = 1000, int height = 1000)
        : SurfaceWidth(width), SurfaceHeight(height), Clip(0, 0, width - 1, height - 1)
    {
    }

    //==========================================================================
    // What was recorded

    /** Every recorded line, oldest first. */
    std::vector<std::string> Calls;
    /** Record the size, style, state and clip queries as well as the drawing calls. */
    bool RecordQueries = false;

    /** The recorded lines that start with the operation name (followed by a blank or the end). */
    std::vector<std::string> CallsOf(const std::string& operation) const { return MLinesOf(Calls, operation); }

    /** All lines joined with newlines (for golden comparisons and failure messages). */
    std::string Joined() const
    {
        // Each line ends with a newline, the last one too, so a golden text needs it at its end.
        // Without any calls the result is empty.
        std::string text;
        for (const std::string& call : Calls)
            text += call + "\n";
        return text;
    }

    // Forgets the lines only: the clip, the control state, the answer fields and RecordQueries
    // keep their values for the next part of a test.
    void Reset() { Calls.clear(); }

    //==========================================================================
    // Answers of the queries

    int SurfaceWidth;
    // Changing the surface size after construction leaves Clip as it was, so a test that resizes
    // has to set both.
    int SurfaceHeight;
    // SetClipRect writes this field and logs the call; a test that assigns it directly leaves no
    // line.
    MRectT<int> Clip;
    MColor StyleColor{0, 0, 0, 255};
    // One value answers for every metric, whichever is asked for. StyleColor serves the standard
    // colours in the same way.
    int Metric = 0;
    MControlState::Set State;
    // This pointer and the two after it are null until a test sets them, and painting code then
    // receives null. The drawer neither copies nor deletes what they point to, so the test keeps
    // it alive while it is used.
    MAlphaMask* Icon = nullptr;
    MBitmap* StdBitmap = nullptr;
    MFont* Font = nullptr;

    //==========================================================================
    // Formatting

    static std::string Text(const MRectT<int>& r)
    {
        // The edges are printed as passed, without sorting or clipping, so an empty rectangle such
        // as (5,5,4,4) stays visible as such in the line.
        return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom) + ")";
    }
    static std::string Text(const MRectT<double>& r)
    {
        // Whole values print without a decimal point: 3.0 appears as 3, just as an integer would.
        // The operation's name tells the two kinds of call apart.
        return "(" + Text(r.Left) + "," + Text(r.Top) + "," + Text(r.Right) + "," + Text(r.Bottom) + ")";
    }
    static std::string Text(const MVector2DT<int>& p) { return "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")"; }
    static std::string Text(const MVector2DT<double>& p) { return "(" + Text(p.X) + "," + Text(p.Y) + ")"; }
    static std::string Text(double value)
    {
        char buffer[32];
        // Six significant digits hide small rounding differences: 0.1 + 0.2 prints as 0.3. Large
        // values lose digits as well, so 1234567.0 becomes 1.23457e+06 and neighbouring values can
        // give equal lines.
        std::snprintf(buffer, sizeof buffer, "%.6g", value);
        return buffer;
    }
    static std::string Text(MColor c)
    {
        char buffer[16];
        // Alpha comes last: red 255, green 0, blue 0 and alpha 128 give #FF000080.
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.R, c.G, c.B, c.A);
        return buffer;
    }
    static std::string Text(MColorOp::Enum op)
    {
        // The range is checked before the name table is indexed, so an unknown value is still
        // recorded: -1 gives "op-1". An operation added after DarkenByContrast prints as a number
        // until this bound moves with it.
        return op >= 0 && op <= MColorOp::DarkenByContrast ? MColorOp::Names[op] : "op" + std::to_string(int(op));
    }
    // Only the size identifies a bitmap, so two different bitmaps of equal size give the same
    // text. The same holds for masks.
    static std::string Text(const MBitmap& b) { return "bitmap " + std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()); }
    static std::string Text(const MAlphaMask& m) { return "mask " + std::to_string(m.GetWidth()) + "x" + std::to_string(m.GetHeight()); }
    // Reads as three arguments of the line, because its parts are separated by blanks just as
    // Record separates arguments.
    static std::string Text(const MLineParams& p) { return Text(p.Color) + " " + std::to_string(p.Width) + " " + Text(p.Op); }
    template <class P>
    static std::string Text(const MPolygonT<P>& points)
    {
        // The coordinates are left out: two polygons with the same number of points cannot be told
        // apart in the recorded line.
        return "[" + std::to_string(points.Count) + " points]";
    }

    //==========================================================================
    // Size and style queries

    int GetWidth() override { return Query("GetWidth", SurfaceWidth); }
    int GetHeight() override { return Query("GetHeight", SurfaceHeight); }
    // The line names the icon asked for, but the same Icon is returned whatever its number. The
    // line does not show the answer.
    MAlphaMask* GetIcon(MStdIcon::Enum icon) override { return Query("GetIcon " + std::to_string(icon), Icon); }
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap) override { return Query("GetBitmap " + std::to_string(bitmap), StdBitmap); }
    MFont* GetFont(MStdFont::Enum font) override { return Query("GetFont " + std::to_string(font), Font); }
    MColor GetColor(MStdColor::Enum color) override { return Query("GetColor " + std::to_string(color), StyleColor); }
    // Hands the colour back unchanged, so the drawing lines that follow show the colours the
    // painting code started from.
    MColor AdjustColor(MColor color) override { return Query("AdjustColor " + Text(color), color); }
    int GetMetrics(MStyleMetrics::Enum metrics) override { return Query("GetMetrics " + std::to_string(metrics), Metric); }
    // Answers one to one, as ConvertStandardY does, so positions in the recorded lines need no
    // scaling when a test works out what to expect.
    int ConvertStandardX(int value) override { return Query("ConvertStandardX " + std::to_string(value), value); }
    int ConvertStandardY(int value) override { return Query("ConvertStandardY " + std::to_string(value), value); }
    MControlState::Set GetControlState() const override
    {
        // The method is const and Query is not, so the line is added here through a cast. That
        // holds only while the recorder object itself is not declared const.
        if (RecordQueries)
            const_cast<MRecordingDrawer*>(this)->Calls.push_back("GetControlState");
        return State;
    }
    void SetControlState(MControlState::Set state) override
    {
        // Logged whatever RecordQueries says, since it changes what later queries answer. The
        // state is written as the number of its set's bits.
        Calls.push_back("SetControlState " + std::to_string(state.GetBits()));
        State = state;
    }

    //==========================================================================
    // Clip

    MRectT<int> GetClipRect() const override
    {
        // Goes round Query for the same reason as GetControlState.
        if (RecordQueries)
            const_cast<MRecordingDrawer*>(this)->Calls.push_back("GetClipRect");
        return Clip;
    }
    void SetClipRect(const MRectT<int>& rect) override
    {
        // The rectangle replaces the old clip as given, with no intersection with it or the
        // surface. Drawing calls outside the clip are still recorded in full.
        Calls.push_back("SetClipRect " + Text(rect));
        Clip = rect;
    }

    //==========================================================================
    // Drawing

    void PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                        MColorOp::Enum op) override
    {
        // std::to_string widens the alpha to an integer, so 255 is written as three digits and not
        // as one character.
        Record("PatBltFromRect", Text(rect), Text(source), Text(sourceRegion), std::to_string(alpha), Text(op));
    }
    void BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                MColorOp::Enum op) override
    {
        Record("BitBlt", Text(rect), Text(source), Text(position), std::to_string(alpha), Text(op));
    }
    void AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                   MColorOp::Enum op) override
    {
        Record("AlphaMask", Text(rect), Text(mask), Text(position), Text(color), Text(op));
    }
    void StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                    MColorOp::Enum op) override
    {
        Record("StretchBlt", Text(rect), Text(source), Text(sourceRegion), std::to_string(alpha), Text(op));
    }
    void StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override
    {
        Record("StretchBltF", Text(rect), Text(source), Text(sourceRegion), std::to_string(alpha), Text(op));
    }
    void BitBltImage(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                     MColorOp::Enum op) override
    {
        Record("BitBltImage", Text(rect), Text(source), Text(position), std::to_string(alpha), Text(op));
    }
    void BitBltImage(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                     MColorOp::Enum op) override
    {
        // Shares its operation name with the bitmap overload above; "mask" in place of "bitmap",
        // and a colour where the alpha would be, tell the lines apart.
        Record("BitBltImage", Text(rect), Text(mask), Text(position), Text(color), Text(op));
    }
    void StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override
    {
        Record("StretchBltH", Text(rect), Text(source), Text(sourceRegion), std::to_string(alpha), Text(op));
    }
    void StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override
    {
        Record("StretchBltV", Text(rect), Text(source), Text(sourceRegion), std::to_string(alpha), Text(op));
    }
    void RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle, unsigned char alpha,
                    MColorOp::Enum op) override
    {
        // The float angle is promoted to double for Text, and the six digits hide the promotion's
        // extra ones: 30.1f still prints as 30.1.
        Record("RotatedBlt", Text(rect), Text(source), Text(sourceRegion), Text(angle), std::to_string(alpha), Text(op));
    }
    void StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1, double angle2,
                       unsigned char alpha, MColorOp::Enum op) override
    {
        Record("StretchBltArc", Text(rect), Text(source), Text(sourceRegion), Text(angle1), Text(angle2),
               std::to_string(alpha), Text(op));
    }
    void AlignedTextOutCore(MFont&, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags, MColor color,
                            MColorOp::Enum op) override
    {
        // The font is not part of the line, so a test cannot see from it which font was used.
        // Quotes inside the text are not escaped, and the flags appear as the number of their
        // bits.
        Record("AlignedTextOutCore", Text(rect), "\"" + text.GetSTDString() + "\"", std::to_string(flags.GetBits()),
               Text(color), Text(op));
    }
    void LineTo(const MVector2DT<int>& point, const MLineParams& params) override
    {
        // Only the end point is known here; where the line starts follows from the calls recorded
        // before it.
        Record("LineTo", Text(point), Text(params));
    }
    void Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params) override
    {
        Record("Line", Text(from), Text(to), Text(params));
    }
    void LineToF(const MVector2DT<double>& point, const MLineParams& params) override
    {
        Record("LineToF", Text(point), Text(params));
    }
    void LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params) override
    {
        Record("LineF", Text(from), Text(to), Text(params));
    }
    // Without arguments the line is the bare name, with no blank after it.
    void LineFinish() override { Record("LineFinish"); }
    void Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override
    {
        Record("Rectangle", Text(rect), Text(color), Text(op));
    }
    void FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override
    {
        Record("FillRectangle", Text(rect), Text(color), Text(op));
    }
    void FillRectangleGradient(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                               MColorOp::Enum op) override
    {
        // The first colour comes before the second as passed, and the orientation is written as
        // its enumeration number.
        Record("FillRectangleGradient", Text(rect), Text(first), Text(second), std::to_string(orientation), Text(op));
    }
    void RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override
    {
        Record("RoundRectangle", Text(rect), std::to_string(radius), Text(color), Text(op));
    }
    void FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override
    {
        Record("FillRoundRectangle", Text(rect), std::to_string(radius), Text(color), Text(op));
    }
    void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override
    {
        Record("Circle", Text(centre), std::to_string(radius), Text(color), Text(op));
    }
    void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override
    {
        Record("FillCircle", Text(centre), std::to_string(radius), Text(color), Text(op));
    }
    void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op) override
    {
        Record("FillTriangle", Text(a), Text(b), Text(c), Text(color), Text(op));
    }
    void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params, const MVector2DT<int>& offset) override
    {
        // The offset is recorded as its own argument and is not added to the points.
        Record("PolyLine", Text(points), Text(params), Text(offset));
    }
    void PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                   const MVector2DT<int>& offset) override
    {
        Record("PolyLineF", Text(points), Text(params), Text(offset));
    }
    void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                     const MVector2DT<int>& offset) override
    {
        Record("FillPolygon", Text(points), Text(color), Text(op), Text(offset));
    }
    void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                      const MVector2DT<int>& offset) override
    {
        Record("FillPolygonF", Text(points), Text(color), Text(op), Text(offset));
    }
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                 const MVector2DT<int>& offset) override
    {
        Record("PaintHorizontalPolyLine", Text(points), Text(params), Text(offset));
    }
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors&, MColorOp::Enum op,
                              const MVector2DT<int>& offset) override
    {
        // The fixed word "colors" stands where the graph's colours were passed, so their values
        // cannot be checked from the line.
        Record("PaintHorizontalGraph", Text(points), std::to_string(baseline), "colors", Text(op), Text(offset));
    }
    void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                      MColor color, MColorOp::Enum op, const MVector2DT<int>& offset) override
    {
        // The upper curve's point count comes before the lower one's, which shows when the two
        // differ in length.
        Record("PaintHorizontalIntervalGraph", Text(upper), Text(lower), Text(color), Text(op), Text(offset));
    }
    void SetPixel(const MVector2DT<int>& point, MColor color) override { Record("SetPixel", Text(point), Text(color)); }

private:
    // Each part has to be text already. Appending an integer to a std::string adds one character,
    // so a plain 65 would appear as "A"; callers therefore convert numbers first.
    template <class... Parts>
    void Record(const char* operation, const Parts&... parts)
    {
        // The fold appends a blank and then a part, from left to right: "Circle" with "(5,5)" and
        // "3" gives "Circle (5,5) 3" before the colour and operation follow.
        std::string line = operation;
        ((line += " ", line += parts), ...);
        Calls.push_back(std::move(line));
    }

    // Takes its result type from the answer, so one helper serves numbers, colours and pointers,
    // null ones included.
    template <class T>
    T Query(const std::string& line, T answer)
    {
        // The answer is the same either way, so switching RecordQueries on adds lines without
        // changing what the painting code does.
        if (RecordQueries)
            Calls.push_back(line);
        return answer;
    }
};
