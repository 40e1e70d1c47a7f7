#pragma once

// The end of the process through exit(): a handler that learns the exit status, and an end that
// runs nothing further. A library may end a process with exit() at any moment (Xlib's default
// error handler does); a program whose teardown must not run then ends itself from the handler.

namespace MProcessEnd
{
/**
 * Registers `handler`, called with the exit status once the process begins to end through exit()
 * or a return from main, on the thread that ends it. Exit handlers and the destructors of static
 * objects run in the reverse order of their registration: the handler runs before the static
 * objects made before it are destroyed. Throws MException when it cannot be registered.
 */
void OnExit(void (*handler)(int status));

/**
 * Ends the process now with the status, after flushing the C streams: no further exit handler
 * and no static destructor runs. Any thread.
 */
[[noreturn]] void EndNow(int status) noexcept;
} // namespace MProcessEnd
