/*
 * Runs a renderer thread that keeps building evaluators from an envelope while the test thread
 * edits and paints the same envelope through its graph. The two meet only at the lock set in the
 * envelope, two atomics carry the stop signal and the progress, and each round of edits restores
 * the number of points.
 */
#include "instruments/MEnvelopeGraph.h"

#include "instruments/MGraphEditor.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The envelope layer shares its envelope with a renderer on another thread through the
// envelope's lock: while that thread builds evaluators from the envelope over and over, the GUI
// thread drags, inserts and deletes points and paints, and neither sees the other's half-done
// work.
TEST(MEnvelopeGraphConcurrencyTest, EditsAndPaintsShareTheEnvelopeWithARenderer)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(400, 300));
    auto* editor = new MGraphEditor(window, "Graph");
    window.SetClientLayout(editor);
    gui.Show(window);
    // Declared before the envelope, the lock is destroyed after it, so the envelope's pointer
    // stays valid throughout.
    MRWLock lock;
    MEnvelope envelope;
    envelope.Lock = &lock;
    for (const auto& [x, y] : {std::pair{0.1, 0.2}, std::pair{0.5, 0.5}, std::pair{0.9, 0.3}})
        envelope.Points.Add(new MEnvelopeItem(x, y));
    envelope.CountChange();
    MEnvelopeGraph graph;
    graph.SetEnvelope(envelope, 0);
    editor->AddGraph(graph, 1);
    editor->ActualiseState();

    std::atomic<bool> done{false};
    std::atomic<int> builds{0};
    std::thread renderer([&] {
        double values[64];
        while (!done)
        {
            // A new evaluator in each turn makes the thread read the points again. The 64 values
            // run from 0 in steps of 1/63 and end at 1.
            MEnvelopeComputer computer(envelope);
            computer.GetIncreasing(values, 0.0, 1.0 / 63, 64);
            ++builds;
        }
    });

    // Positions are given relative to the editor and shifted to window coordinates. The event goes
    // straight to the graph, bypassing the window's own dispatch.
    auto send = [&](int type, MVector2DT<int> local, std::uint8_t flags = 0) {
        MSystemEventParams event;
        event.Type = type;
        event.Position = editor->WindowPosition + local;
        event.Flags = flags;
        graph.Event(*editor, event);
    };
    MRecordingDrawer drawer;
    for (int round = 0; round < 40; ++round)
    {
        // The height of the middle point is read anew in each round, because the previous drag may
        // have moved it. Odd rounds drag it 15 pixels down, even ones 15 up.
        const MVector2DT<int> point(graph.PixelX(0.5), graph.PixelY(envelope.GetPoint(1).y));
        send(MSystemEventType::LeftButtonDown, point);
        send(MSystemEventType::MouseMove, point + MVector2DT<int>(0, round % 2 ? 15 : -15), MSystemEventFlags::LeftButton);
        send(MSystemEventType::LeftButtonUp, point);
        const MVector2DT<int> free(graph.PixelX(0.3), graph.PixelY(0.9));
        // The first double click inserts a point at this free spot and the second, at the same
        // place, deletes it, so the count returns to 3.
        send(MSystemEventType::LeftDoubleClick, free);
        send(MSystemEventType::LeftDoubleClick, free);
        drawer.Reset();
        graph.Paint(*editor, drawer);
    }
    // Without this wait the edits could finish before the renderer has built anything, and the
    // test would prove nothing.
    while (builds < 10)
        std::this_thread::yield();
    // The thread has to be stopped and joined before the envelope it reads goes out of scope.
    done = true;
    renderer.join();
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(envelope.GetCount(), 3);
}
