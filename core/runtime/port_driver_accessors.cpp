// The module's port client driver and its factory.
#include "core/runtime/port_driver_accessors.h"

#include <mutex>
#include <new>
#include <string>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"

namespace
{

// Guards g_pDriver, and is held for the whole first creation so that threads racing into
// qzxGetPortClientDriver get one driver.
std::mutex g_driverLock;
CPortClientDriverBase* g_pDriver = nullptr;

// A separate lock for the build inputs, taken only briefly, so SetPortClientDriverSources does not
// wait behind a driver being created.
std::mutex g_sourcesLock;
PortClientDriverFactory g_factory = nullptr;
std::filesystem::path g_proxyFolder;

// Every Linux system has the port I/O device path (ppdev or /dev/port), so
// the device driver is always the default; it opens the device on first use.
std::unique_ptr<CPortClientDriverBase> MakeDefaultDriver()
{
    // The factory is copied under the lock and called after it is dropped, so a factory that
    // itself calls SetPortClientDriverSources does not deadlock on this non-recursive mutex.
    PortClientDriverFactory factory = nullptr;
    {
        std::lock_guard guard(g_sourcesLock);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<CPortClientDriverWdm>();
}

std::filesystem::path ProxyFolder()
{
    {
        std::lock_guard guard(g_sourcesLock);
        if (!g_proxyFolder.empty())
            return g_proxyFolder;
    }
    return tessaly::ThisModuleFolder();
}

void DebugObjectPrint(const std::string& text)
{
    if (CDebug* debug = qzxGetDebugObjectPtr(true))
        debug->Print(text);
}

// The proxy's description, one print per line; an empty line prints as one
// space so that it still shows.
void PrintDescription(const std::string& description)
{
    // Example: "a\n\nb" prints "a", " ", "b"; a trailing newline adds a final " ", and an empty
    // description prints a single " ".
    size_t start = 0;
    while (start <= description.size())
    {
        size_t end = description.find('\n', start);
        if (end == std::string::npos)
            end = description.size();
        const std::string line = description.substr(start, end - start);
        DebugObjectPrint(line.empty() ? std::string(" ") : line);
        if (end == description.size())
            break;
        start = end + 1;
    }
}

} // namespace

CPortClientDriverBase* qzxCreatePortClientDriver()
{
    try
    {
        EnsureBaseKitStrings();
        // Built before the path is read: it is the result when no proxy is named, and otherwise
        // the proxy's fallback, handed back in fallback when loading fails.
        std::unique_ptr<CPortClientDriverBase> fallback = MakeDefaultDriver();
        const std::string path = qzxGetContextValue("PortClientDriverProxyPath");
        if (path.empty())
            return fallback.release();
        const int32_t parameter = qzxGetContextValueLong("PortClientDriverProxyParameter");
        int32_t code = 0;
        int32_t extended = 0;
        CPortClientDriverProxy* proxy =
            LoadPortClientDriverProxy(path.c_str(), parameter, fallback, code, extended, ProxyFolder());
        if (proxy)
        {
            DebugObjectPrint(FormatResourceString(10103, parameter, path));
            PrintDescription(proxy->GetDescription());
            return proxy;
        }
        DebugObjectPrint(FormatResourceString(10102, code, extended, path));
        return fallback.release();
    }
    catch (...)
    {
        // Null instead of a throw; qzxGetPortClientDriver then leaves g_pDriver null and tries
        // again on its next call.
        return nullptr;
    }
}

CPortClientDriverBase* qzxGetPortClientDriver()
{
    std::lock_guard guard(g_driverLock);
    if (g_pDriver == nullptr)
        g_pDriver = qzxCreatePortClientDriver();
    return g_pDriver;
}

void ReleasePortClientDriver()
{
    CPortClientDriverBase* driver = nullptr;
    {
        std::lock_guard guard(g_driverLock);
        // Only the swap happens under the lock. Deleting outside it keeps a slow destructor, such
        // as a proxy freeing its library, from blocking getters, and a get after the swap builds a
        // new driver.
        std::swap(driver, g_pDriver);
    }
    delete driver;
}

void SetPortClientDriverSources(PortClientDriverFactory factory, const std::filesystem::path& proxyFolder)
{
    std::lock_guard guard(g_sourcesLock);
    g_factory = factory;
    g_proxyFolder = proxyFolder;
}
