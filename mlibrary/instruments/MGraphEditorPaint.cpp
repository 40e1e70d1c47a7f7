#include "instruments/MGraphEditor.h"

#include "instruments/MGraph.h"

void MGraphEditor::Paint(MDrawer& drawer)
{
    if (GraphRect.Right < GraphRect.Left || GraphRect.Bottom < GraphRect.Top)
        return;
    bool onTop = false;
    for (auto graph = Graphs.rbegin(); graph != Graphs.rend(); ++graph)
    {
        onTop |= (*graph)->LayerFlags.PaintOnTop;
        if ((*graph)->LayerFlags.Visible && !(*graph)->LayerFlags.PaintOnTop && (*graph)->OverlayPainter == nullptr)
            (*graph)->Paint(*this, drawer);
    }
    if (onTop)
        for (auto graph = Graphs.rbegin(); graph != Graphs.rend(); ++graph)
            if ((*graph)->LayerFlags.Visible && (*graph)->LayerFlags.PaintOnTop && (*graph)->OverlayPainter == nullptr)
                (*graph)->Paint(*this, drawer);
}
