/*
 * Routes the audio libraries' messages to one place. QuietAudioLibraries installs text handlers in
 * ALSA and, only if it is already loaded, in the JACK client library; both pass their text to Say.
 * StderrDiversion catches what is written straight to descriptor 2 by pointing it at an in-memory
 * file while holders exist, then replays that text line by line to Say when the last holder ends.
 * Say gives each line to the installed sink under its lock, or else writes it to standard error
 * when the debug variable is set.
 */
#include "platform/sound/library_chatter.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tessaly::sound
{

namespace
{

// Held across the sink's call, so a sink must not call SetAudioLibraryChatterSink itself.
std::mutex g_sinkLock;
ChatterSink g_sink;

void Say(std::string_view text)
{
    std::lock_guard lock(g_sinkLock);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    // Read once, at the first message that finds no sink; later changes to the environment are
    // ignored.
    static const bool enabled = std::getenv("TESSALY_DEBUG_OUTPUT") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// ALSA's error handler: its own format (a constant of the library) with
// its arguments.
__attribute__((format(printf, 5, 6))) void AlsaError(const char* file, int line, const char* function, int,
                                                     const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Say(std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
        (function ? function : "") + ") " + text);
}

void JackText(const char* text)
{
    Say(std::string("JACK: ") + (text ? text : ""));
}

} // namespace

void QuietAudioLibraries()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            snd_lib_error_set_handler(&AlsaError);
            // The JACK client library comes in with PortAudio; it
            // is only looked up, never loaded here.
            if (void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD))
            {
                using SetFunction = void (*)(void (*)(const char*));
                if (auto set = reinterpret_cast<SetFunction>(dlsym(jack, "jack_set_error_function")))
                    set(&JackText);
                if (auto set = reinterpret_cast<SetFunction>(dlsym(jack, "jack_set_info_function")))
                    set(&JackText);
                dlclose(jack);
            }
        });
}

namespace
{
std::mutex g_diversionLock;
int g_diversions = 0;
int g_savedStderr = -1;
int g_divertedTo = -1;
} // namespace

StderrDiversion::StderrDiversion()
{
    std::lock_guard lock(g_diversionLock);
    // Holders are counted, and only the first creates the diversion.
    if (g_diversions++ > 0)
        return;
    // Flushed first so text buffered earlier still reaches the terminal, not the diversion.
    std::fflush(stderr);
    g_divertedTo = memfd_create("tessaly-library-messages", MFD_CLOEXEC);
    g_savedStderr = g_divertedTo >= 0 ? dup(STDERR_FILENO) : -1;
    if (g_savedStderr < 0 || dup2(g_divertedTo, STDERR_FILENO) < 0)
    {
        // Not diverted: the messages reach the terminal as before.
        if (g_savedStderr >= 0)
            close(g_savedStderr);
        if (g_divertedTo >= 0)
            close(g_divertedTo);
        g_savedStderr = g_divertedTo = -1;
    }
}

StderrDiversion::~StderrDiversion()
{
    std::string text;
    {
        std::lock_guard lock(g_diversionLock);
        // Only the last holder restores descriptor 2; when the diversion could not be set up there
        // is nothing to read.
        if (--g_diversions > 0 || g_divertedTo < 0)
            return;
        // Flushed before the restore so text still in stdio's buffer lands in the captured file.
        std::fflush(stderr);
        dup2(g_savedStderr, STDERR_FILENO);
        close(g_savedStderr);
        char block[4096];
        for (off_t at = 0;;)
        {
            // pread reads from explicit offsets, so the file position left by the writes to
            // descriptor 2 does not matter.
            const ssize_t n = pread(g_divertedTo, block, sizeof block, at);
            if (n <= 0)
                break;
            text.append(block, static_cast<size_t>(n));
            at += n;
        }
        close(g_divertedTo);
        g_savedStderr = g_divertedTo = -1;
    }
    // Runs after the lock is released. Empty lines are dropped: "a\n\nb" gives "a" and "b".
    for (size_t from = 0; from < text.size();)
    {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        if (end > from)
            Say(std::string_view(text).substr(from, end - from));
        from = end + 1;
    }
}

ChatterSink SetAudioLibraryChatterSink(ChatterSink sink)
{
    std::lock_guard lock(g_sinkLock);
    ChatterSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

} // namespace tessaly::sound
