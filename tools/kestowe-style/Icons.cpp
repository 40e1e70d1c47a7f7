// The standard icons, one description per icon in a 13-unit design square (drawn at 13 and at
// 26 pixels). Strokes are about 1.4 units wide so that the small set stays legible.

#include "Artwork.h"
#include "ArtworkPen.h"

#include <cmath>

namespace artwork
{
namespace
{
// In design units: 1.4 pixels in the 13-pixel icon and 2.8 in the 26-pixel one.
constexpr double W = 1.4; // the usual stroke
// Erasing clears only what is already on the canvas, so a cut has to come after the ink it goes
// into, and ink painted later can fill it again.
constexpr Paint Cut = Paint::Erase;

// Points right, with its tip at (8.8, 6.5). The other directions come from the pen passed in:
// mirrored, the tip lands at x = 4.2; after one quarter turn it is at (6.5, 8.8), pointing down.
void Chevron(Pen p, double width)
{
    p.PolyLine({{4.8, 2.5}, {8.8, 6.5}, {4.8, 10.5}}, width);
}

void Triangle(Pen p)
{
    p.Polygon({{4, 2}, {10.5, 6.5}, {4, 11}});
}

// The lens is clear to a radius of 2.9 (3.6 less half the stroke), which is the room the zoom
// icons have for their signs. The handle starts about 3.8 from the centre, inside the ring's line,
// so the two join without a gap.
void Magnifier(Pen p)
{
    p.Ring({5.5, 5.5}, 3.6, W);
    p.Line({8.2, 8.2}, {11.5, 11.5}, 2.0);
}

void Folder(Pen p)
{
    p.Polygon({{1, 3}, {5, 3}, {6.2, 4.4}, {12, 4.4}, {12, 11}, {1, 11}});
}

// Symmetric about y = 6.5 and ending at x = 7, which leaves the right side free for the cross or
// the sound waves that the callers add.
void Speaker(Pen p)
{
    p.Polygon({{1, 4.8}, {3.6, 4.8}, {7, 1.8}, {7, 11.2}, {3.6, 8.2}, {1, 8.2}});
}

void Floppy(Pen p)
{
    p.Polygon({{1.5, 1.5}, {10, 1.5}, {11.5, 3}, {11.5, 11.5}, {1.5, 11.5}});
    p.Box(3.5, 1.5, 9, 4.8, Cut);
    p.Box(3.5, 7.2, 9.5, 11.5, Cut);
    // Goes back into the area cleared by the first cut, so it must stay after it.
    p.Box(7, 2.2, 8.2, 4.2);
}

// The lobes keep their centres while `shrink` reduces their radius and draws in the lower
// triangle. At 1.3 the radius falls from 2.9 to 1.6 and the bottom tip rises from 11.6 to 9.52, so
// erasing the shrunken heart from the full one leaves a rim. `shrink` has to stay below 2.9 for
// the radius to be positive.
void Heart(Pen p, Paint paint, double shrink)
{
    p.Disc({4.3, 4.6}, 2.9 - shrink, paint);
    p.Disc({8.7, 4.6}, 2.9 - shrink, paint);
    p.Polygon({{1.7 + shrink * 1.4, 6.2}, {11.3 - shrink * 1.4, 6.2}, {6.5, 11.6 - shrink * 1.6}}, paint);
}

// Ten corners, 36 degrees apart, alternate between an outer radius of 6 and an inner one of 2.5,
// starting straight up at (6.5, 1) for scale 1. The centre is at y = 7 because the lower points
// reach only about 4.85 below it, against 6 above, which puts the bottom near 11.85.
void Star(Pen p, Paint paint, double scale)
{
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i)
    {
        const double angle = i * 3.14159265358979 / 5;
        const double r = (i % 2 == 0 ? 6.0 : 2.5) * scale;
        points.push_back({6.5 + r * std::sin(angle), 7.0 - r * std::cos(angle)});
    }
    p.Polygon(points, paint);
}

void ArrowDownIntoTray(Pen p)
{
    // The shaft stops at 7.5, where the head is still about 3.2 wide, so its round end is hidden
    // and the tip at 9.2 stays sharp.
    p.Line({6.5, 1}, {6.5, 7.5}, W);
    p.Polygon({{3.5, 6}, {9.5, 6}, {6.5, 9.2}});
    p.PolyLine({{1.5, 8.5}, {1.5, 11.5}, {11.5, 11.5}, {11.5, 8.5}}, W);
}

void Clipboard(Pen p)
{
    p.Frame(2, 2, 11, 12, W);
    p.Box(4.5, 1, 8.5, 3.2);
}

// PolyLine does not close a shape by itself, so the first point is repeated at the end. The page
// stays hollow, leaving room for rows of text.
void Document(Pen p)
{
    p.PolyLine({{2.5, 1.2}, {8, 1.2}, {10.5, 3.7}, {10.5, 11.8}, {2.5, 11.8}, {2.5, 1.2}}, 1.2);
}

// Angles may run past 360: 600 is the same direction as 240, so the arc goes clockwise from 300
// over the top and round to 240, leaving a 60-degree gap on the left, where the head sits.
void CurvedArrow(Pen p)
{
    // An arc of three quarters with its head at the start, pointing anticlockwise.
    p.Arc({6.5, 7}, 4.2, W, 300, 600);
    p.Polygon({{0.6, 6.2}, {4.8, 6.2}, {2.3, 9.6}});
}

void Gear(Pen p, int teeth)
{
    p.Disc({6.5, 6.5}, 4.2);
    for (int i = 0; i < teeth; ++i)
    {
        const double angle = i * 2 * 3.14159265358979 / teeth;
        // A tooth starts at radius 4, inside the disc of 4.2, so it is joined to the body. Its
        // round end reaches 5.6 + 0.9 = 6.5 from the centre, exactly the edge of the 13-unit
        // square; longer or wider teeth would be clipped.
        p.Line({6.5 + 4 * std::sin(angle), 6.5 - 4 * std::cos(angle)},
               {6.5 + 5.6 * std::sin(angle), 6.5 - 5.6 * std::cos(angle)}, 1.8);
    }
    // The bore must follow the disc, which would otherwise fill it.
    p.Disc({6.5, 6.5}, 1.8, Cut);
}

void Thumb(Pen p)
{
    p.Box(1, 6, 3.5, 12);
    p.Polygon({{4.5, 6}, {6.5, 1}, {8, 1.5}, {7.5, 5}, {11.5, 5}, {12, 6.5}, {10.5, 12}, {4.5, 12}});
}
} // namespace

// Adds the ink of one icon to the canvas without clearing it first, so a blank canvas is expected.
// The canvas scale should make 13 units span its width. The case number is the icon's identity, so
// renumbering a case changes which picture an index gives.
void DrawIcon(int index, Canvas& canvas)
{
    // This pen stays untransformed. Helpers take a pen by value, and `Pen(p).MirrorX()` changes a
    // temporary copy, so a turn made for one shape does not carry over to the next.
    Pen p(canvas, 13);
    switch (index)
    {
        case 0: Chevron(Pen(p).MirrorX(), 2.0); break;       // left
        case 1: Chevron(p, 2.0); break;                      // right
        case 2: Chevron(Pen(p).Rotate(3), 2.0); break;       // up
        case 3: Chevron(Pen(p).Rotate(1), 2.0); break;       // down
        // The same four directions in the same order as cases 0 to 3, with a thinner stroke.
        case 4: Chevron(Pen(p).MirrorX(), 1.1); break;
        case 5: Chevron(p, 1.1); break;
        case 6: Chevron(Pen(p).Rotate(3), 1.1); break;
        case 7: Chevron(Pen(p).Rotate(1), 1.1); break;
        // The order here is right, left, up, down, whereas the chevrons begin with left.
        case 8: Triangle(p); break;
        case 9: Triangle(Pen(p).MirrorX()); break;
        case 10: Triangle(Pen(p).Rotate(3)); break;
        case 11: Triangle(Pen(p).Rotate(1)); break;
        case 12: // add
            p.Line({6.5, 2}, {6.5, 11}, 1.8);
            p.Line({2, 6.5}, {11, 6.5}, 1.8);
            break;
        // The lid's lower edge is at 3.7 and the body starts at 4.3, so a narrow gap keeps them
        // apart. The two slots are cut last, out of the finished body.
        case 13: // delete: a bin
            p.Line({1.5, 3}, {11.5, 3}, W);
            p.Box(5, 1, 8, 2.5);
            p.Polygon({{2.8, 4.3}, {10.2, 4.3}, {9.4, 12}, {3.6, 12}});
            p.Line({5.3, 6}, {5.5, 10.4}, 0.8, Cut);
            p.Line({7.7, 6}, {7.5, 10.4}, 0.8, Cut);
            break;
        // The solid square covers the lower right corner of the frame and so appears to lie in
        // front of it.
        case 14: // duplicate
            p.Frame(1, 1, 8.5, 8.5, 1.2);
            p.Box(4.5, 4.5, 12, 12);
            break;
        case 15: // report
            Document(p);
            for (double y : {4.5, 6.8, 9.1})
                p.Line({4.5, y}, {8.5, y}, 1.0);
            break;
        // Boxes are used because a Line would add round ends that spill into neighbouring pixels.
        // At 13 pixels, y = 3 fills exactly the pixel row from 3 to 4.
        case 16: // list: square bullets and rows on whole pixels, so that the small icon stays sharp
            for (double y : {3, 6, 9})
            {
                p.Box(2, y, 3, y + 1);
                p.Box(5, y, 12, y + 1);
            }
            break;
        // Ink, cut and ink again, in that order: the cut of radius 2.8 clears the middle of the
        // lens and the pupil of 1.7 goes back in, leaving a clear ring 1.1 wide.
        case 17: // eye
            p.Polygon({{0.5, 6.5}, {3, 3.6}, {6.5, 2.6}, {10, 3.6}, {12.5, 6.5}, {10, 9.4}, {6.5, 10.4}, {3, 9.4}});
            p.Disc({6.5, 6.5}, 2.8, Cut);
            p.Disc({6.5, 6.5}, 1.7);
            break;
        case 18: CurvedArrow(p); break;                        // rotate left
        // Pen::Arc turns the sweep of 300 to 600 into -240 to 60, and the tip of the head moves
        // from x = 2.3 to 10.7.
        case 19: CurvedArrow(Pen(p).MirrorX()); break;         // rotate right
        // The second arrow is the first turned half round about the centre. The heads overlap
        // sideways but lie at opposite ends, so they do not touch.
        case 20: // reorder
            p.Line({4, 2.5}, {4, 11.5}, W);
            p.Polygon({{1, 4.5}, {7, 4.5}, {4, 1}});
            p.Line({9, 1.5}, {9, 10.5}, W);
            p.Polygon({{6, 8.5}, {12, 8.5}, {9, 12}});
            break;
        // The right ends are at 11.5, 8.9, 6.3 and 3.7; case 22 uses the same four in reverse, so
        // the two icons match as a pair.
        case 21: // sort: longest first
            for (int i = 0; i < 4; ++i)
                p.Line({1.5, 2.5 + i * 2.7}, {11.5 - i * 2.6, 2.5 + i * 2.7}, W);
            break;
        case 22: // sort down: shortest first
            for (int i = 0; i < 4; ++i)
                p.Line({1.5, 2.5 + i * 2.7}, {3.7 + i * 2.6, 2.5 + i * 2.7}, W);
            break;
        // The same stroke as the horizontal bar of the add icon, so the two line up when shown
        // together.
        case 23: p.Line({2, 6.5}, {11, 6.5}, 1.8); break;        // minus
        case 24: // multiply
            p.Line({3, 3}, {10, 10}, 1.7);
            p.Line({10, 3}, {3, 10}, 1.7);
            break;
        case 25: // divide
            p.Line({2, 6.5}, {11, 6.5}, 1.6);
            p.Disc({6.5, 2.8}, 1.2);
            p.Disc({6.5, 10.2}, 1.2);
            break;
        case 26: // close
            p.Line({2.5, 2.5}, {10.5, 10.5}, 1.8);
            p.Line({10.5, 2.5}, {2.5, 10.5}, 1.8);
            break;
        case 27: // maximize
            p.Frame(1.5, 1.5, 11.5, 11.5, 1.2);
            p.Box(1.5, 1.5, 11.5, 4);
            break;
        // The front window is painted solid and then hollowed out, which also removes the lines of
        // the back window that cross its inside. The cut starts at 6.5 rather than just below the
        // top edge, leaving a title bar 2.5 high.
        case 28: // restore
            p.Frame(4, 1, 12, 9, 1.1);
            p.Box(1, 4, 9, 12);
            p.Box(2.2, 6.5, 7.8, 10.8, Cut);
            break;
        case 29: p.Box(2, 9, 11, 11); break;                    // minimize
        case 30: // help: the hook runs on into the stem without a break
            // The arc ends at 470, that is 110 degrees, which is the point (8.94, 5.29). The line
            // below starts at (8.9, 5.3) for that reason, so a change to the arc's centre, radius
            // or end angle must move that point too.
            p.Arc({6.5, 4.4}, 2.6, 1.5, 285, 470);
            p.PolyLine({{8.9, 5.3}, {6.5, 7.4}, {6.5, 8.4}}, 1.5);
            p.Disc({6.5, 10.9}, 1.05);
            break;
        case 31: // collapse
            p.PolyLine({{2.5, 6}, {6.5, 2}, {10.5, 6}}, 1.6);
            p.PolyLine({{2.5, 11}, {6.5, 7}, {10.5, 11}}, 1.6);
            break;
        // The points of the previous case with x and y exchanged.
        case 32: // collapse sideways
            p.PolyLine({{6, 2.5}, {2, 6.5}, {6, 10.5}}, 1.6);
            p.PolyLine({{11, 2.5}, {7, 6.5}, {11, 10.5}}, 1.6);
            break;
        // One corner bracket is drawn four times. Each pass turns a fresh copy of the pen, so the
        // turns do not add up: turn 1 carries the corner from (1.2, 1.2) to (11.8, 1.2).
        case 33: // full screen
            for (int turn = 0; turn < 4; ++turn)
                Pen(p).Rotate(turn).PolyLine({{1.2, 4.5}, {1.2, 1.2}, {4.5, 1.2}}, W);
            break;
        case 34: // show popup
            p.Polygon({{2.5, 5}, {10.5, 5}, {6.5, 9.5}});
            break;
        case 35: // load: an open folder
            p.Polygon({{1, 2.5}, {4.8, 2.5}, {6, 3.8}, {10.5, 3.8}, {10.5, 5.5}, {1, 5.5}});
            p.Polygon({{1, 11}, {2.8, 6.3}, {12.5, 6.3}, {10.6, 11}});
            break;
        case 36: Floppy(p); break;
        case 37: // save as
            Floppy(p);
            // Clears a space wider than the badge, so a gap of 1.2 separates the dot from the
            // disk's ink.
            p.Disc({10.5, 10.5}, 2.8, Cut);
            p.Disc({10.5, 10.5}, 1.6);
            break;
        // The tray repeats the points used in ArrowDownIntoTray; change both to keep the pair
        // alike.
        case 38: ArrowDownIntoTray(p); break;
        case 39: // upload
            p.Line({6.5, 2}, {6.5, 8.5}, W);
            p.Polygon({{3.5, 4}, {9.5, 4}, {6.5, 0.8}});
            p.PolyLine({{1.5, 8.5}, {1.5, 11.5}, {11.5, 11.5}, {11.5, 8.5}}, W);
            break;
        // Both this arrow and the import arrow point right. What tells them apart is the bracket:
        // here it is open on the right and the arrow leaves it, while in case 41 it is open on the
        // left and the arrow enters.
        case 40: // export
            p.PolyLine({{7, 1.5}, {1.5, 1.5}, {1.5, 11.5}, {7, 11.5}}, W);
            p.Line({4.5, 6.5}, {10, 6.5}, W);
            p.Polygon({{9, 3.5}, {12.5, 6.5}, {9, 9.5}});
            break;
        case 41: // import
            p.PolyLine({{6, 1.5}, {11.5, 1.5}, {11.5, 11.5}, {6, 11.5}}, W);
            p.Line({1, 6.5}, {6.5, 6.5}, W);
            p.Polygon({{5.5, 3.5}, {9, 6.5}, {5.5, 9.5}});
            break;
        case 42: Folder(p); break;
        // The arrow is erased from the solid folder. Its shaft ends at 10.65 with the round end,
        // just short of the folder's edge at 11, so the outline stays closed below it.
        case 43: // folder up
            Folder(p);
            p.Line({6.5, 10}, {6.5, 6.8}, 1.3, Cut);
            p.Polygon({{4.3, 7.6}, {8.7, 7.6}, {6.5, 5.4}}, Cut);
            break;
        case 44: // drive
            p.RoundBox(1, 4, 12, 10, 1.5);
            p.Disc({9.8, 7}, 0.9, Cut);
            p.Line({2.8, 7}, {6.5, 7}, 0.8, Cut);
            break;
        case 45: p.PolyLine({{1.8, 7}, {5, 10.2}, {11.4, 3}}, 1.9); break; // ok
        // The ends of the cross reach about 3.8 from the centre and the ring's inner edge is at
        // 4.5, so the cross floats free inside.
        case 46: // cancel
            p.Ring({6.5, 6.5}, 5.2, W);
            p.Line({4.3, 4.3}, {8.7, 8.7}, W);
            p.Line({8.7, 4.3}, {4.3, 8.7}, W);
            break;
        // The arc runs clockwise from 40 round the bottom to 320, leaving an 80-degree opening at
        // the top for the bar.
        case 47: // enable: power
            p.Arc({6.5, 7}, 4.6, W, 40, 320);
            p.Line({6.5, 1}, {6.5, 6.5}, W);
            break;
        // Three separate pieces on one diagonal: shaft, point and end cap. The narrow gaps between
        // them stand in for outlines.
        case 48: // pencil
            p.Polygon({{2.5, 8.5}, {8.8, 2.2}, {10.8, 4.2}, {4.5, 10.5}});
            p.Polygon({{2.2, 9}, {4, 10.8}, {1.3, 11.7}});
            p.Polygon({{9.5, 1.5}, {10.4, 0.6}, {12.4, 2.6}, {11.5, 3.5}});
            break;
        // The horizontal dashes run from 1 to 4, 5 to 8 and 9 to 12 and so form the corners; the
        // vertical ones fill only the stretch between, from 4 to 9.
        case 49: // selector: a dashed rectangle
            for (double x : {1.0, 5.0, 9.0})
            {
                p.Box(x, 1, x + 3, 2.2);
                p.Box(x, 10.8, x + 3, 12);
            }
            for (double y : {4.0, 7.0})
            {
                p.Box(1, y, 2.2, y + 2);
                p.Box(10.8, y, 12, y + 2);
            }
            break;
        case 50: // eraser
            p.Polygon({{1.5, 8.5}, {7.5, 2.5}, {11.5, 6.5}, {5.5, 12.5}});
            p.Polygon({{3, 8.5}, {5.5, 6}, {8.5, 9}, {6, 11.5}}, Cut);
            break;
        // The fingers stand 2 apart and are 1.5 wide, leaving gaps of 0.5. They start at y = 7,
        // inside the palm, and the two outer ones stop at 3.0 instead of 1.8.
        case 51: // hand
            p.RoundBox(3, 6, 11, 12.5, 2.5);
            for (int i = 0; i < 4; ++i)
                p.Line({4.0 + i * 2, 7}, {4.0 + i * 2, 1.8 + (i == 0 || i == 3 ? 1.2 : 0)}, 1.5);
            p.Line({3.5, 9}, {1.2, 6.2}, 1.5);
            break;
        case 52: // aim
            p.Ring({6.5, 6.5}, 4.2, 1.2);
            p.Line({6.5, 0.5}, {6.5, 4}, 1.2);
            p.Line({6.5, 9}, {6.5, 12.5}, 1.2);
            p.Line({0.5, 6.5}, {4, 6.5}, 1.2);
            p.Line({9, 6.5}, {12.5, 6.5}, 1.2);
            break;
        case 53: // arrow pointer
            p.Polygon({{2.5, 1}, {10.5, 8.5}, {6.8, 8.5}, {8.8, 12.2}, {7.2, 12.8}, {5.3, 9.2}, {2.5, 11.8}});
            break;
        case 54: // undo
            p.Arc({7, 8}, 4, W, 270, 450);
            p.Line({7, 12}, {4, 12}, W);
            p.Polygon({{4.2, 1.4}, {4.2, 6.6}, {0.8, 4}});
            break;
        case 55: // redo
        {
            // A named copy keeps the mirroring for several strokes. The braces give it a scope of
            // its own; without them the later case labels would jump past its initialisation,
            // which C++ does not allow.
            Pen m = Pen(p).MirrorX();
            m.Arc({7, 8}, 4, W, 270, 450);
            m.Line({7, 12}, {4, 12}, W);
            m.Polygon({{4.2, 1.4}, {4.2, 6.6}, {0.8, 4}});
            break;
        }
        case 56: // snap horizontally
            p.Line({6.5, 1}, {6.5, 12}, 1.2);
            p.Polygon({{0.8, 3.5}, {4.8, 6.5}, {0.8, 9.5}});
            p.Polygon({{12.2, 3.5}, {8.2, 6.5}, {12.2, 9.5}});
            break;
        // The points of the previous case with x and y exchanged, so the arrows close in from
        // above and below.
        case 57: // snap vertically
            p.Line({1, 6.5}, {12, 6.5}, 1.2);
            p.Polygon({{3.5, 0.8}, {6.5, 4.8}, {9.5, 0.8}});
            p.Polygon({{3.5, 12.2}, {6.5, 8.2}, {9.5, 12.2}});
            break;
        // Four lines each way at equal steps split the span from 1 to 12 into three cells of about
        // 3.67.
        case 58: // grid
            for (double v : {1.0, 4.67, 8.33, 12.0})
            {
                p.Line({v, 1}, {v, 12}, 1.0);
                p.Line({1, v}, {12, v}, 1.0);
            }
            break;
        case 59: p.Polygon({{1, 2}, {12, 11}, {1, 11}}); break;    // fade out
        case 60: p.Polygon({{1, 11}, {12, 2}, {12, 11}}); break;   // fade in
        case 61: // lock
            // From 270 over the top to 450 is the upper half circle, ending at x = 3.5 and 9.5.
            // The two short lines carry those ends down to the body at y = 6.5.
            p.Arc({6.5, 5.5}, 3, 1.5, 270, 450);
            p.Line({3.5, 5.5}, {3.5, 6.5}, 1.5);
            p.Line({9.5, 5.5}, {9.5, 6.5}, 1.5);
            p.RoundBox(2, 6.5, 11, 12.5, 1);
            break;
        case 62: // unlock
            p.Arc({9, 4.5}, 2.6, 1.5, 270, 450);
            p.Line({11.6, 4.5}, {11.6, 6.5}, 1.5);
            p.RoundBox(1, 6.5, 9, 12.5, 1);
            break;
        case 63: // copy
            p.Frame(1, 1, 8, 9, 1.2);
            p.Frame(5, 4, 12, 12, 1.2);
            // Clears exactly the inside of the front sheet (5 + 1.2, 4 + 1.2, 12 - 1.2, 12 - 1.2),
            // removing the corner of the back sheet that would show through. These numbers follow
            // from the frame above and must change with it.
            p.Box(6.2, 5.2, 10.8, 10.8, Cut);
            break;
        case 64: // paste
            Clipboard(p);
            for (double y : {5.5, 8.0, 10.2})
                p.Line({4.3, y}, {8.7, y}, 1.0);
            break;
        case 65: Triangle(p); break;                              // play
        case 66: // mute
            Speaker(p);
            p.Line({8.5, 4.5}, {12, 8.5}, 1.2);
            p.Line({12, 4.5}, {8.5, 8.5}, 1.2);
            break;
        case 67: // pause
            p.Box(3, 2, 5.5, 11);
            p.Box(7.5, 2, 10, 11);
            break;
        case 68: p.Disc({6.5, 6.5}, 4.5); break;                  // record
        case 69: // start: to the beginning
            p.Box(2, 2, 3.8, 11);
            p.Polygon({{11, 2}, {11, 11}, {4.5, 6.5}});
            break;
        case 70: p.Box(2.5, 2.5, 10.5, 10.5); break;              // stop
        // The two arcs leave 40-degree openings at the top and bottom. The second head is the
        // first turned half round about the centre.
        case 71: // repeat
            p.Arc({6.5, 6.5}, 4.5, W, 20, 160);
            p.Arc({6.5, 6.5}, 4.5, W, 200, 340);
            p.Polygon({{9.5, 2}, {12.8, 5.2}, {8.6, 6}});
            p.Polygon({{3.5, 11}, {0.2, 7.8}, {4.4, 7}});
            break;
        case 72: // rewind
            p.Polygon({{6.5, 2.5}, {6.5, 10.5}, {0.8, 6.5}});
            p.Polygon({{12.2, 2.5}, {12.2, 10.5}, {6.5, 6.5}});
            break;
        // The rewind triangles mirrored: x = 0.8 becomes 12.2, and 6.5, the middle, stays where it
        // is.
        case 73: // fast forward
            p.Polygon({{0.8, 2.5}, {0.8, 10.5}, {6.5, 6.5}});
            p.Polygon({{6.5, 2.5}, {6.5, 10.5}, {12.2, 6.5}});
            break;
        case 74: // next
            p.Polygon({{1.5, 2}, {1.5, 11}, {8.5, 6.5}});
            p.Box(9.2, 2, 11.2, 11);
            break;
        // The mirror image of the next icon, with the same gap of 0.7 between tip and bar.
        case 75: // previous
            p.Polygon({{11.5, 2}, {11.5, 11}, {4.5, 6.5}});
            p.Box(1.8, 2, 3.8, 11);
            break;
        // The arrow starts outside the ring and its tip stops at the ring's centre. The output
        // icon starts at the centre and leads out instead.
        case 76: // input
            p.Ring({8.5, 6.5}, 3.5, 1.2);
            p.Line({0.5, 6.5}, {7, 6.5}, W);
            p.Polygon({{5, 4}, {8.5, 6.5}, {5, 9}});
            break;
        case 77: // side chain
            p.Frame(1.5, 1.5, 11.5, 8, 1.2);
            p.Line({6.5, 12.5}, {6.5, 6}, W);
            p.Polygon({{4, 8}, {6.5, 4.5}, {9, 8}});
            break;
        case 78: // output
            p.Ring({4.5, 6.5}, 3.5, 1.2);
            p.Line({4.5, 6.5}, {11, 6.5}, W);
            p.Polygon({{9, 4}, {12.5, 6.5}, {9, 9}});
            break;
        case 79: // invert phase
            p.Ring({6.5, 6.5}, 4, W);
            p.Line({2, 11}, {11, 2}, W);
            break;
        // The mark is cut out of a solid triangle. With its round end the stroke stops at 8.7 and
        // the dot begins at 9.2, so they stay separate.
        case 80: // panic
            p.Polygon({{6.5, 0.8}, {12.6, 12}, {0.4, 12}});
            p.Line({6.5, 4.6}, {6.5, 8}, 1.4, Cut);
            p.Disc({6.5, 10}, 0.8, Cut);
            break;
        // Both waves are centred on the middle of the speaker's right edge and spread evenly about
        // 90 degrees, which is 3 o'clock.
        case 81: // sound
            Speaker(p);
            p.Arc({7, 6.5}, 2.4, 1.1, 45, 135);
            p.Arc({7, 6.5}, 4.6, 1.1, 40, 140);
            break;
        // With round ends the strokes reach 1.9 + 0.55 = 2.45 from the lens centre, short of the
        // ring's inner edge at 2.9, so the sign does not touch the rim.
        case 82: // zoom in
            Magnifier(p);
            p.Line({3.6, 5.5}, {7.4, 5.5}, 1.1);
            p.Line({5.5, 3.6}, {5.5, 7.4}, 1.1);
            break;
        case 83: // zoom out
            Magnifier(p);
            p.Line({3.6, 5.5}, {7.4, 5.5}, 1.1);
            break;
        case 84: // zoom to default
            Magnifier(p);
            p.Line({5.5, 3.6}, {5.5, 7.4}, 1.1);
            break;
        // The rails run through the two boxes; ink on ink changes nothing, so the order of the
        // strokes does not matter here.
        case 85: // parallel
            p.Line({1, 6.5}, {3, 6.5}, 1.1);
            p.Line({10, 6.5}, {12, 6.5}, 1.1);
            p.Line({3, 2.5}, {3, 10.5}, 1.1);
            p.Line({10, 2.5}, {10, 10.5}, 1.1);
            p.Box(4.5, 1.5, 8.5, 3.5);
            p.Box(4.5, 9.5, 8.5, 11.5);
            p.Line({3, 2.5}, {10, 2.5}, 1.1);
            p.Line({3, 10.5}, {10, 10.5}, 1.1);
            break;
        case 86: // serial
            p.Line({0.5, 6.5}, {12.5, 6.5}, 1.1);
            p.Box(2, 4.5, 5.5, 8.5);
            p.Box(7.5, 4.5, 11, 8.5);
            break;
        // The lower arrow is the upper one turned half round about the centre, so an edit to one
        // needs the matching edit to the other (x and y each become 13 minus the value).
        case 87: // swap
            p.Line({1.5, 4}, {10, 4}, W);
            p.Polygon({{9, 1.2}, {12.3, 4}, {9, 6.8}});
            p.Line({3, 9}, {11.5, 9}, W);
            p.Polygon({{4, 6.2}, {0.7, 9}, {4, 11.8}});
            break;
        case 88: // feedback
            p.Line({0.5, 9}, {12.5, 9}, W);
            p.PolyLine({{9.5, 9}, {9.5, 2.5}, {3.5, 2.5}, {3.5, 6}}, 1.2);
            // The tip stops at 7.6 and the main line's upper edge is at 8.3, which keeps the head
            // readable.
            p.Polygon({{1.6, 5}, {5.4, 5}, {3.5, 7.6}});
            break;
        case 89: p.Disc({6.5, 6.5}, 2.3); break;
        case 90: p.Ring({6.5, 6.5}, 2.2, 1.2); break;
        case 91: p.Box(4.5, 4.5, 8.5, 8.5); break;
        // The three check box states share one frame, so the box does not shift when its state
        // changes; only the inside differs.
        case 92: p.Frame(1.5, 1.5, 11.5, 11.5, 1.2); break;       // check box off
        case 93: // check box on
            p.Frame(1.5, 1.5, 11.5, 11.5, 1.2);
            p.PolyLine({{3.8, 6.6}, {5.8, 8.6}, {9.4, 4.4}}, 1.6);
            break;
        case 94: // check box grayed
            p.Frame(1.5, 1.5, 11.5, 11.5, 1.2);
            p.Box(4, 4, 9, 9);
            break;
        case 95: // world wide web
            p.Ring({6.5, 6.5}, 5.2, 1.1);
            p.Line({1.5, 6.5}, {11.5, 6.5}, 0.9);
            p.Line({6.5, 1.3}, {6.5, 11.7}, 0.9);
            // The two arcs are meridians drawn from centres far to either side. They bulge to x =
            // 4.6 and 8.4 and come together near x = 6.5 just inside the top and bottom of the
            // ring.
            p.Arc({11.2, 6.5}, 6.6, 0.9, 225, 315);
            p.Arc({1.8, 6.5}, 6.6, 0.9, 45, 135);
            break;
        case 96: // mail
            p.Frame(1, 2.5, 12, 10.5, 1.1);
            p.PolyLine({{1.5, 3}, {6.5, 7.3}, {11.5, 3}}, 1.1);
            break;
        case 97: // message
            p.RoundBox(1, 1.5, 12, 9, 2);
            p.Polygon({{3, 8}, {7, 8}, {2.8, 12}});
            break;
        case 98: // phone
            // The lower left quarter of a circle, from (10, 10) to (3, 3). The rounded boxes cover
            // both ends to form the earpiece and mouthpiece.
            p.Arc({10, 3}, 7, 2.6, 180, 270);
            p.RoundBox(1, 1, 4.5, 3.8, 1);
            p.RoundBox(9.2, 8.5, 12, 12, 1);
            break;
        case 99: // video
            p.RoundBox(1, 3, 9, 10, 1);
            p.Polygon({{9.5, 6.5}, {12.5, 3.8}, {12.5, 9.2}});
            break;
        // Each stem is flush with the right side of its note head: 5.4 + 0.6 equals 3.8 + 2.2, and
        // likewise for the second.
        case 100: // audio: a note
            p.Disc({3.8, 10}, 2.2);
            p.Line({5.4, 10}, {5.4, 2}, 1.2);
            p.Polygon({{4.8, 1.4}, {11, 0.8}, {11, 3.4}, {4.8, 4}});
            p.Disc({9.4, 8.8}, 2.2);
            p.Line({11, 8.8}, {11, 2}, 1.2);
            break;
        case 101: // MIDI socket
            p.Ring({6.5, 6.5}, 5.2, 1.2);
            // Angles run clockwise from the top, as for arcs, so -90 puts a pin at (3.5, 6.5), 0
            // at (6.5, 3.5) and 90 at (9.5, 6.5).
            for (double angle : {-90.0, -45.0, 0.0, 45.0, 90.0})
            {
                const double r = angle * 3.14159265358979 / 180;
                p.Disc({6.5 + 3 * std::sin(r), 6.5 - 3 * std::cos(r)}, 0.9);
            }
            break;
        case 102: // social page
            p.RoundBox(1, 1, 12, 12, 2);
            p.PolyLine({{9, 3}, {7.5, 3}, {6.5, 4}, {6.5, 12}}, 1.5, Cut);
            p.Line({4.8, 6.5}, {9, 6.5}, 1.3, Cut);
            break;
        case 103: // short messages: a bird
            p.Disc({5.5, 7}, 3.5);
            p.Disc({9, 4}, 2);
            p.Polygon({{10.5, 3}, {12.8, 2.8}, {11, 4.8}});
            p.Polygon({{2.4, 8.5}, {0.2, 4}, {4, 6}});
            break;
        case 104: // video site
            p.RoundBox(0.5, 2.5, 12.5, 10.5, 2.5);
            p.Polygon({{5, 4.5}, {9, 6.5}, {5, 8.5}}, Cut);
            break;
        case 105: Thumb(p); break;
        case 106: Thumb(Pen(p).MirrorY()); break;
        case 107: Star(p, Paint::Ink, 1.0); break;
        // The inner star, with radii of 3.6 and 1.5, is cut out of the full one to leave an
        // outline.
        case 108:
            Star(p, Paint::Ink, 1.0);
            Star(p, Cut, 0.6);
            break;
        case 109: Heart(p, Paint::Ink, 0); break;
        case 110:
            Heart(p, Paint::Ink, 0);
            Heart(p, Cut, 1.3);
            break;
        case 111: // presets
            for (double y : {2.5, 6.5, 10.5})
            {
                p.Box(1, y - 1.3, 3.6, y + 1.3);
                p.Line({5, y}, {12, y}, 1.1);
            }
            break;
        case 112: // randomize: a die
            p.RoundBox(1, 1, 12, 12, 2);
            for (Point dot : {Point{3.8, 3.8}, Point{6.5, 6.5}, Point{9.2, 9.2}, Point{9.2, 3.8}, Point{3.8, 9.2}})
                p.Disc(dot, 1.1, Cut);
            break;
        case 113: Gear(p, 6); break;                               // process
        case 114: Gear(p, 8); break;                               // settings
        case 115: // menu
            for (double y : {3.0, 6.5, 10.0})
                p.Line({1.5, y}, {11.5, y}, 1.6);
            break;
        // Only the arrow is mirrored. The dot uses the plain pen and marks the arc's centre, which
        // lies on the mirror axis.
        case 116: CurvedArrow(Pen(p).MirrorX()); p.Disc({6.5, 7}, 1.2); break; // reset
        case 117: // meters
            p.Box(1.5, 6, 3.8, 12);
            p.Box(5.3, 2, 7.7, 12);
            p.Box(9.2, 4.5, 11.5, 12);
            break;
        // The arc runs 60 degrees to either side of straight up, centred on the needle's pivot.
        case 118: // VU meter
            p.Arc({6.5, 11}, 5.5, 1.1, 300, 420);
            p.Line({6.5, 11}, {9.5, 4.5}, 1.3);
            p.Disc({6.5, 11}, 1.4);
            break;
        case 119: // analyse
            p.PolyLine({{0.8, 7}, {2.8, 7}, {4, 2}, {5.8, 11}, {7.5, 4}, {9, 9}, {10.2, 6.5}, {12.2, 6.5}}, 1.1);
            break;
        case 120: // normalize
            p.Line({0.5, 1.5}, {12.5, 1.5}, 1.0);
            for (int i = 0; i < 4; ++i)
                p.Box(1.5 + i * 2.8, 3, 3.3 + i * 2.8, 12);
            break;
        case 121: Magnifier(p); break;                             // search
        // The loop lays each dash along the top and, with the coordinates exchanged, along the
        // left side. The first pair overlaps at (1, 1) and forms the corner.
        case 122: // drag and drop
            for (double x : {1.0, 4.5})
            {
                p.Box(x, 1, x + 2, 2);
                p.Box(1, x, 2, x + 2);
            }
            p.Polygon({{5.5, 5.5}, {12.5, 8.5}, {9.3, 9.3}, {8.5, 12.5}});
            break;
        case 123: // keyboard
            p.Frame(0.5, 2.5, 12.5, 10.5, 1.0);
            for (double x : {2.5, 5.0, 7.5, 10.0})
                p.Box(x - 0.6, 4.2, x + 0.6, 5.4);
            p.Box(3.5, 7.2, 9.5, 8.5);
            break;
        case 124: // tap
            p.Disc({6.5, 6.5}, 2);
            p.Arc({6.5, 6.5}, 4.5, 1.1, 300, 420);
            p.Arc({6.5, 6.5}, 4.5, 1.1, 120, 240);
            break;
        // The tracks are at x = 2.5, 6.5 and 10.5, and each knob sits 2.5 lower than the one
        // before.
        case 125: // equaliser
            for (int i = 0; i < 3; ++i)
            {
                const double x = 2.5 + i * 4;
                p.Line({x, 1}, {x, 12}, 0.9);
                p.Box(x - 1.5, 3 + i * 2.5, x + 1.5, 5 + i * 2.5);
            }
            break;
        case 126: // graph
            p.PolyLine({{1.2, 0.8}, {1.2, 11.8}, {12.2, 11.8}}, 1.0);
            p.PolyLine({{2.5, 10}, {5, 6}, {7.5, 8}, {11.5, 2}}, W);
            break;
        case 127: // clock
            p.Ring({6.5, 6.5}, 5.2, 1.2);
            p.PolyLine({{6.5, 3}, {6.5, 6.5}, {9, 8}}, 1.2);
            break;
        case 128: // layout
            p.Frame(1, 1, 12, 12, 1.1);
            p.Line({5, 1.5}, {5, 11.5}, 1.1);
            p.Line({5, 6.5}, {11.5, 6.5}, 1.1);
            break;
        case 129: // morphing
            p.Disc({4, 4}, 3);
            p.Box(6.5, 6.5, 12, 12);
            p.Line({5.5, 9}, {3.5, 9}, 0.9);
            p.Line({8.5, 3}, {10, 3}, 0.9);
            break;
        case 130: // network
            p.Line({6.5, 3}, {2.5, 10}, 1.1);
            p.Line({6.5, 3}, {10.5, 10}, 1.1);
            p.Line({2.5, 10}, {10.5, 10}, 1.1);
            for (Point node : {Point{6.5, 3}, Point{2.5, 10}, Point{10.5, 10}})
                p.Disc(node, 2);
            break;
        // Order matters. The second link is painted after the first one's cut and closes part of
        // that hole, then its own cut takes away much of the first link's right side. The bar
        // comes last, since the second cut would erase its right half.
        case 131: // link
            p.RoundBox(0.8, 3.6, 7.8, 9.4, 2.9);
            p.RoundBox(2.2, 5, 6.4, 8, 1.5, Cut);
            p.RoundBox(5.2, 3.6, 12.2, 9.4, 2.9);
            p.RoundBox(6.6, 5, 10.8, 8, 1.5, Cut);
            p.Line({4.5, 6.5}, {8.5, 6.5}, 1.3);
            break;
        case 132: // bypass
            p.Line({0.5, 9}, {12.5, 9}, 1.1);
            p.PolyLine({{2.5, 9}, {4, 3.5}, {9, 3.5}, {10.5, 9}}, 1.3);
            break;
        case 133: // user
            p.Disc({6.5, 4}, 3);
            p.RoundBox(1.5, 8, 11.5, 13, 3);
            break;
        // The upper half of one circle and the lower half of the next meet at (6.5, 6.5), giving
        // one full wave.
        case 134: // signal
            p.Arc({3.5, 6.5}, 3, W, 270, 450);
            p.Arc({9.5, 6.5}, 3, W, 90, 270);
            break;
        case 135: // pin
            p.Polygon({{4, 1}, {9, 1}, {8.2, 2.2}, {8.2, 6}, {10.5, 8}, {2.5, 8}, {4.8, 6}, {4.8, 2.2}});
            p.Line({6.5, 8}, {6.5, 12.5}, 1.1);
            break;
        case 136: // bell
            p.Polygon({{4, 3.5}, {9, 3.5}, {9.8, 8.5}, {11.5, 10}, {1.5, 10}, {3.2, 8.5}});
            p.Disc({6.5, 4}, 2.5);
            p.Disc({6.5, 11.2}, 1.3);
            break;
        case 137: // step sequencer
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                {
                    const double x = 1 + column * 4, y = 1 + row * 4;
                    // True where row and column are equal: row 1, column 1 gives 3 % 3 = 0, while
                    // row 0, column 1 gives 2. The solid cells form the diagonal from top left to
                    // bottom right.
                    if ((row + column * 2) % 3 == 0)
                        p.Box(x, y, x + 3, y + 3);
                    else
                        p.Frame(x, y, x + 3, y + 3, 0.8);
                }
            break;
        // An index without a case leaves the canvas as it was.
        default: break;
    }
}
} // namespace artwork
