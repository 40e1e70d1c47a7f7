#pragma once

// Another program's window for the end-to-end tests that check where presses go: a window of its
// own X connection (MPressProbe.cpp keeps Xlib out of the tests' headers) that counts the presses
// reaching it, asks the server whether some other client holds the pointer grabbed, and takes the
// keyboard or the pointer as another program would.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

/**
 * A plain window at the screen rectangle over a display connection of its own, shown until the
 * object ends; it counts the presses the server delivers to it. Not copyable.
 */
class MPressProbe
{
public:
    /** Opens the connection and shows the window; Id stays empty when that failed or the server did not map it within ten seconds. */
    MPressProbe(int x, int y, int width, int height);
    /** Lets go of whatever the probe holds (LetGo). */
    ~MPressProbe();
    MPressProbe(const MPressProbe&) = delete;
    MPressProbe& operator=(const MPressProbe&) = delete;

    /** The presses the server has delivered to the window so far. */
    int CountPresses();

    /**
     * Whether another client holds the pointer grabbed now: the server refuses the probe's own
     * grab then. A grab the probe gets is given back at once.
     */
    bool IsPointerGrabbedElsewhere();

    /**
     * Grabs the keyboard for the window, as a program that takes every key does (a screen locker,
     * a global shortcut), until LetGo; false when the server refused it. Returns once the server
     * has made the grab.
     */
    bool TakeTheKeyboard();

    /**
     * Starts asking the server for the pointer every 5 milliseconds, over a connection and a
     * thread of its own, as a program that wants the pointer while another holds it does; the
     * first grab the server grants is held until LetGo.
     */
    void GrabThePointerInALoop();

    /** Whether the loop of GrabThePointerInALoop has got the pointer (it holds it then). */
    bool HasThePointer() const noexcept { return PointerHeld.load(); }

    /** Ends the loop, gives back the pointer and the keyboard, and returns once the server has taken them back. */
    void LetGo();

    /** The X window (decimal id). */
    std::string Id;

private:
    void ReadEvents();
    void GrabInALoop();

    struct Connection;
    Connection* Server = nullptr;
    int Presses = 0;

    std::thread Grabber;
    std::mutex GrabberLock;
    std::condition_variable GrabberWake;
    bool GrabberStop = false;
    std::atomic<bool> PointerHeld{false};
};
