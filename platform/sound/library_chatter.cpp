#include "platform/sound/library_chatter.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tessaly::sound
{

namespace
{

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

ChatterSink SetAudioLibraryChatterSink(ChatterSink sink)
{
    std::lock_guard lock(g_sinkLock);
    ChatterSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

} // namespace tessaly::sound
