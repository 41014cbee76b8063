/*
 * Builds a display back-end by name from one static table, in which each entry pairs a check
 * saying why it cannot run here with a factory. CreateDisplayBackend looks the name up, refuses an
 * unusable entry with its reason, and otherwise hands the options to that entry's factory.
 */
#include "platform/display/display_backend.h"

#include "platform/display/offscreen_backend.h"

namespace tessaly::display
{

#ifdef TESSALY_HAVE_SDL2
const char* WindowBackendUnavailable();
std::unique_ptr<DisplayBackend> CreateWindowBackend(const BackendOptions& options, std::string& error);
#endif

// The offscreen back-end needs nothing from the machine, so its check never reports a reason.
static const char* Always()
{
    return nullptr;
}

static std::unique_ptr<DisplayBackend> CreateOffscreen(const BackendOptions& options, std::string&)
{
    return std::make_unique<OffscreenBackend>(options);
}

const std::vector<BackendEntry>& BackendTable()
{
    // Built on the first call and shared afterwards; "offscreen" comes first, so it stays the
    // default.
    static const std::vector<BackendEntry> table = {
        {"offscreen", Always, CreateOffscreen},
#ifdef TESSALY_HAVE_SDL2
        {"window", WindowBackendUnavailable, CreateWindowBackend},
#endif
    };
    return table;
}

std::unique_ptr<DisplayBackend> CreateDisplayBackend(const BackendOptions& options, std::string& error)
{
    // An empty name selects "offscreen", as BackendOptions documents.
    const std::string_view name = options.name.empty() ? std::string_view("offscreen") : options.name;
    for (const BackendEntry& e : BackendTable())
    {
        if (e.name != name)
            continue;
        if (const char* why = e.unavailable())
        {
            error = std::string(name) + ": " + why;
            return nullptr;
        }
        return e.create(options, error);
    }
    error = "unknown display back-end \"" + std::string(name) + "\"";
    // "window" is absent from the table only in a build without SDL2, so that case gets the extra
    // hint.
    if (name == "window")
        error += " (built without SDL2)";
    return nullptr;
}

} // namespace tessaly::display
