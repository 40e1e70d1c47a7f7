#pragma once

// Another program's window for the end-to-end tests that check where presses go: a window of its
// own X connection (MPressProbe.cpp keeps Xlib out of the tests' headers) that counts the presses
// reaching it, and asks the server whether some other client holds the pointer grabbed.

#include <string>

/**
 * A plain window at the screen rectangle over a display connection of its own, shown until the
 * object ends; it counts the presses the server delivers to it. Not copyable.
 */
class MPressProbe
{
public:
    /** Opens the connection and shows the window; Id stays empty when that failed or the server did not map it within ten seconds. */
    MPressProbe(int x, int y, int width, int height);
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

    /** The X window (decimal id). */
    std::string Id;

private:
    void ReadEvents();

    struct Connection;
    Connection* Server = nullptr;
    int Presses = 0;
};
