/*
 * Asks a PulseAudio server, through its client library loaded at run time, whether the default
 * input is the monitor of an output, and returns that output's description if it is. A mainloop on
 * the calling thread is stepped without blocking, all under one deadline. First the context
 * connects, then three queries run in turn, each fed by the previous answer: the server info gives
 * the default source, the source gives the sink it monitors, and the sink gives its description.
 * Callbacks run only inside pa_mainloop_iterate, which only this function calls, so the stack
 * Answer outlives them.
 */
#include "platform/sound/pulse_source.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

namespace tessaly::sound
{

namespace
{

// The client library's functions, looked up at run time: without the
// library the question has no answer, and nothing else is lost.
struct PulseClient
{
    void* library = nullptr;
// The name list is expanded three times: into member pointers typed from the header's
// declarations, into dlsym lookups, and into the all-found check. Adding a name to the list
// therefore covers all three.
#define PULSE_FUNCTIONS(F)                                                                                   \
    F(pa_mainloop_new)                                                                                       \
    F(pa_mainloop_get_api) F(pa_mainloop_iterate) F(pa_mainloop_free) F(pa_context_new)                      \
        F(pa_context_connect) F(pa_context_get_state) F(pa_context_get_server_info)                          \
            F(pa_context_get_source_info_by_name) F(pa_context_get_sink_info_by_index)                       \
                F(pa_operation_get_state) F(pa_operation_unref) F(pa_context_disconnect) F(pa_context_unref)
#define PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    PULSE_FUNCTIONS(PULSE_MEMBER)
#undef PULSE_MEMBER

    bool Load()
    {
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps them out of the global
        // symbol namespace.
        library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
#define PULSE_LOOKUP(name) name = reinterpret_cast<decltype(name)>(dlsym(library, #name));
        // Load fails if any lookup came back null. The handle stays open in that case and the
        // destructor closes it.
        PULSE_FUNCTIONS(PULSE_LOOKUP)
#undef PULSE_LOOKUP
#define PULSE_FOUND(name) &&name
        return true PULSE_FUNCTIONS(PULSE_FOUND);
#undef PULSE_FOUND
    }
    ~PulseClient()
    {
        if (library)
            dlclose(library);
    }
};

struct Answer
{
    std::string defaultSource;
    // This stays PA_INVALID_INDEX when the default source monitors no sink or its info never
    // arrives, which ends the search with no answer.
    uint32_t monitorOf = PA_INVALID_INDEX;
    std::optional<std::string> monitored;
    bool done = false;
};

} // namespace

std::optional<std::string> DefaultPulseInputMonitors()
{
    PulseClient client;
    if (!client.Load())
        return std::nullopt;
    pa_mainloop* loop = client.pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = client.pa_context_new(client.pa_mainloop_get_api(loop), "Tessaly");
    Answer answer;
    // One deadline covers the connection and every query, so the whole call waits about a second
    // at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // One step of the loop at a time, never waiting for longer than the
    // deadline: a server that does not answer is taken for none.
    const auto runUntil = [&](auto finished)
    {
        while (!finished() && std::chrono::steady_clock::now() < deadline)
        {
            // With block set to 0, an iteration never waits. A negative result means the loop quit
            // or failed, and the wait gives up. The 2 ms sleep between steps keeps the wait from
            // spinning.
            if (client.pa_mainloop_iterate(loop, 0, nullptr) < 0)
                return false;
            if (!finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return finished();
    };
    // PA_CONTEXT_NOAUTOSPAWN stops a server from being started just to answer. The queries run
    // only once the context has reached READY within the deadline.
    if (context && client.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        runUntil(
            [&]
            {
                const pa_context_state_t state = client.pa_context_get_state(context);
                // A state that is not good (failed or terminated) ends the wait at once instead of
                // running to the deadline.
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            }) &&
        client.pa_context_get_state(context) == PA_CONTEXT_READY)
    {
        const auto ask = [&](pa_operation* operation)
        {
            // A null operation, meaning the query could not be sent, counts as unfinished. Callers
            // ignore ask's result and look only at what the callbacks stored.
            if (!operation)
                return false;
            const bool finished =
                runUntil([&] { return client.pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
            client.pa_operation_unref(operation);
            return finished;
        };
        ask(client.pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data)
            {
                if (info && info->default_source_name)
                    static_cast<Answer*>(data)->defaultSource = info->default_source_name;
            },
            &answer));
        if (!answer.defaultSource.empty())
            ask(client.pa_context_get_source_info_by_name(
                context, answer.defaultSource.c_str(),
                [](pa_context*, const pa_source_info* info, int end, void* data)
                {
                    // A list callback fires once with the info and once more with `end` set. Only
                    // the call with info stores anything.
                    if (!end && info)
                        static_cast<Answer*>(data)->monitorOf = info->monitor_of_sink;
                },
                &answer));
        if (answer.monitorOf != PA_INVALID_INDEX)
        {
            // The source's own name is set first, so it is what comes back when the sink's
            // description is missing or never arrives.
            answer.monitored = answer.defaultSource;
            ask(client.pa_context_get_sink_info_by_index(
                context, answer.monitorOf,
                [](pa_context*, const pa_sink_info* info, int end, void* data)
                {
                    if (!end && info && info->description)
                        static_cast<Answer*>(data)->monitored = info->description;
                },
                &answer));
        }
        // Disconnect happens only after a successful connection. The context is then unreferenced
        // on every path, and the loop is freed last because the context was built on its API.
        client.pa_context_disconnect(context);
    }
    if (context)
        client.pa_context_unref(context);
    client.pa_mainloop_free(loop);
    return answer.monitored;
}

} // namespace tessaly::sound
