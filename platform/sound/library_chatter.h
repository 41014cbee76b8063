// The audio libraries' own messages (ALSA's error lines, the JACK client's
// attempts to reach a server): they belong to the debug output, never to
// the terminal of a run, where a machine without sound would otherwise show
// a couple of hundred lines of them before the run's own one-line error.
#pragma once

#include <functional>
#include <string_view>

namespace tessaly::sound
{

// Sends the libraries' messages to the sink from here on; idempotent, and
// called before anything opens the libraries (PortAudio's initialisation
// probes every host).
void QuietAudioLibraries();

// Where the messages go: standard error when the environment variable
// TESSALY_DEBUG_OUTPUT is set, else nowhere, unless a test installs a sink
// (an empty function restores that default). Returns the previous sink.
// Messages may come on any thread.
using ChatterSink = std::function<void(std::string_view)>;
ChatterSink SetAudioLibraryChatterSink(ChatterSink sink);

// While one lives, what the process writes to its standard error goes to
// the sink, line by line, as the libraries' messages: PortAudio prints its
// failed checks ("Expression ... failed in ...") straight there, with no
// hook to take them, when an input or output cannot be opened. Held around
// PortAudio's calls only (a device's open, start and close); holders on
// several threads share one diversion, which ends with the last.
class StderrDiversion
{
public:
    StderrDiversion();
    ~StderrDiversion();
    StderrDiversion(const StderrDiversion&) = delete;
    StderrDiversion& operator=(const StderrDiversion&) = delete;
};

} // namespace tessaly::sound
