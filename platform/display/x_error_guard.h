// Keeps an error the X server reports from ending the program.
#pragma once

namespace tessaly::display
{

// Installs, once per process, an X error handler that writes the error to
// stderr and lets the program go on; called before SDL's video starts so
// that SDL's own handler passes errors on to it. Xlib's default handler
// ends the process on any error, and some errors are races no program can
// rule out: SDL wakes a thread that waits for events by sending an event to
// a window over a second connection, and the server may take the window's
// destruction, asked a moment later over the first, before it. A
// participant's session must outlive such an error. Does nothing where
// libX11 is absent.
void KeepXErrorsFromEndingTheProgram();

// How many X errors the handler above has let pass in this process.
unsigned long XErrorsLetPass();

} // namespace tessaly::display
