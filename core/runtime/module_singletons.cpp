/*
 * Keeps BaseKit's process-wide service pointers in file-scope globals and hands them out through
 * the accessors declared in the header. The last run and onset objects are held with one reference
 * each and lent to callers with another; the debug object is lent the same way and let go by
 * ReleaseDebugObject. The generator and the design module are plain pointers that this code
 * deletes. Debug text goes through one recursive lock, either to the debug object or to the host
 * output. Colour texts are parsed here or passed to an installed name lookup.
 */
#include "core/runtime/module_singletons.h"

#include <mutex>
#include <new>

#include "common/integer.h"
#include "common/random_number_generator.h"
#include "core/object/rte_object.h"
#include "core/runtime/simple_context.h"
#include "core/script/debug.h"
#include "platform/module/module.h"
#include "platform/text/utf.h"

namespace
{

using ConvertToSimpleContextFn = CSimpleContext* (*)(CRteObject* object);

IHostDebugOutput* g_hostDebugOutput = nullptr;
CDebug* g_debug = nullptr;
CRandomNumberGenerator* g_generator = nullptr;
CRteObject* g_lastRunObject = nullptr;
CRteObject* g_lastOnsetObject = nullptr;
tessaly::Module* g_designKit = nullptr;
ConvertToSimpleContextFn g_convertToSimpleContext = nullptr;
ColorNameLookup g_colorNameLookup = nullptr;

// The new object is referenced before the old one is released, so storing the object a slot
// already holds keeps it alive instead of freeing it in between.
void Hold(CRteObject*& slot, CRteObject* object)
{
    if (object)
    {
        object->AddRef();
    }
    CRteObject* old = slot;
    slot = object;
    if (old)
    {
        old->Release();
    }
}

CRteObject* Lend(CRteObject* object)
{
    if (object)
    {
        object->AddRef();
    }
    return object;
}

std::string TrimAndLower(std::string_view text)
{
    // A text made only of blanks gives empty text; otherwise the trimmed text is lowered one
    // UTF-16 unit at a time and turned back into UTF-8.
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
    {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    std::u16string wide = tessaly::Utf8ToUtf16(text.substr(first, last - first + 1));
    for (char16_t& c : wide)
    {
        c = tessaly::ToLowerUtf16(c);
    }
    return tessaly::Utf16ToUtf8(wide);
}

// The leading run of blanks and digits, consumed together with the one
// character after it.
std::string_view TakeComponent(std::string_view& rest)
{
    // min turns npos into the full length when only blanks and digits are left.
    const size_t end = std::min(rest.find_first_not_of(" 0123456789"), rest.size());
    const std::string_view run = rest.substr(0, end);
    // Skips the run plus one separator, clamped so the last component leaves rest empty. For
    // "10,20,30" the calls give "10" with rest "20,30", then "20", then "30" with rest empty.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return run;
}

uint32_t ComponentValue(std::string_view text)
{
    // The remainder by 256 keeps each component to one byte, so 300 gives 44.
    return static_cast<uint32_t>(CInteger32(text, 10).m_nValue) % 256u;
}

} // namespace

std::recursive_mutex& DebugOutputLock()
{
    // Function-local static, so the lock is built on first use whatever order other statics are
    // initialised in.
    static std::recursive_mutex lock;
    return lock;
}

void qzxSetHostDebugOutput(IHostDebugOutput* output)
{
    std::lock_guard lock(DebugOutputLock());
    g_hostDebugOutput = output;
}

void PrintToHostDebugOutput(const std::string& text)
{
    std::lock_guard lock(DebugOutputLock());
    // Checked under the lock, so an output swapped by qzxSetHostDebugOutput or cleared by
    // ResetSingletonPointers is not used after it is let go.
    if (g_hostDebugOutput && g_hostDebugOutput->IsOutputEnabled())
    {
        g_hostDebugOutput->OutputText(text);
    }
}

CDebug* qzxGetDebugObjectPtr(bool create)
{
    // Not locked. new (std::nothrow) gives null when allocation fails, and the next call with
    // create tries again.
    if (!g_debug && create)
    {
        g_debug = new (std::nothrow) CDebug();
    }
    return g_debug;
}

CDebug* qzxGetDebugObject()
{
    CDebug* debug = qzxGetDebugObjectPtr(true);
    if (debug)
    {
        debug->AddRef();
    }
    return debug;
}

void DebugPrintV(std::string_view format, std::span<const tessaly::FormatArg> args)
{
    // Formatting happens before locking, so only the printing is serialised;
    // PrintToHostDebugOutput takes the same lock again, which the recursive mutex allows.
    const std::string text = tessaly::FormatV(format, args);
    std::lock_guard lock(DebugOutputLock());
    if (g_debug)
    {
        g_debug->Print(text);
    }
    else
    {
        PrintToHostDebugOutput(text);
    }
}

CRandomNumberGenerator* qzxGetRandomNumberGenerator()
{
    if (!g_generator)
    {
        g_generator = new (std::nothrow) CRandomNumberGenerator(0);
    }
    return g_generator;
}

CRandomNumberGenerator* qzxCreateRandomNumberGenerator()
{
    // The previous module generator is neither deleted nor tracked; on allocation failure it stays
    // in place.
    CRandomNumberGenerator* generator = new (std::nothrow) CRandomNumberGenerator(0);
    if (generator)
    {
        g_generator = generator;
    }
    return generator;
}

CRandomNumberGenerator* qzxSetRandomNumberGenerator(CRandomNumberGenerator* generator)
{
    g_generator = generator;
    return generator;
}

void qzxDestroyRandomNumberGenerator(CRandomNumberGenerator* generator)
{
    if (!generator || generator == g_generator)
    {
        delete g_generator;
        g_generator = nullptr;
        return;
    }
    delete generator;
}

CRteObject* GetLastRunObject()
{
    return Lend(g_lastRunObject);
}

void SetLastRunObject(CRteObject* object)
{
    Hold(g_lastRunObject, object);
}

CRteObject* GetLastOnsetObject()
{
    return Lend(g_lastOnsetObject);
}

void SetLastOnsetObject(CRteObject* object)
{
    Hold(g_lastOnsetObject, object);
}

CSimpleContext* qzxSimpleContextFromContext(CRteObject* object)
{
    return g_convertToSimpleContext ? g_convertToSimpleContext(object) : nullptr;
}

uint32_t qzxGetColor(std::string_view text)
{
    const std::string color = TrimAndLower(text);
    // The name form is chosen only when no blank or digit is present; a text with even one, such
    // as a name with an inner space, is read as three numbers.
    if (color.find_first_of(" 0123456789") == std::string::npos)
    {
        return g_colorNameLookup ? g_colorNameLookup(color) : 0;
    }
    std::string_view rest = color;
    const uint32_t red = ComponentValue(TakeComponent(rest));
    const uint32_t green = ComponentValue(TakeComponent(rest));
    const uint32_t blue = ComponentValue(TakeComponent(rest));
    // Red is the low byte: "10,20,30" gives 10 + 20*256 + 30*65536 = 1971210.
    return red + green * 256u + blue * 65536u;
}

void SetColorNameLookup(ColorNameLookup lookup)
{
    g_colorNameLookup = lookup;
}

void LoadDesignKitBinding(const std::filesystem::path& folder)
{
    // Any earlier binding is freed first, so a failed load leaves nothing bound.
    FreeDesignKitBinding();
    auto* module = new (std::nothrow) tessaly::Module();
    if (!module)
    {
        return;
    }
    if (folder.empty() || !module->Open(folder / "DesignKit.qzn"))
    {
        delete module;
        return;
    }
    g_designKit = module;
    // The export may be missing; then qzxSimpleContextFromContext returns null while
    // IsDesignKitBound stays true.
    g_convertToSimpleContext = module->SymbolAs<ConvertToSimpleContextFn>("qzxConvertToSimpleContext");
}

bool IsDesignKitBound()
{
    return g_designKit != nullptr;
}

void FreeDesignKitBinding()
{
    // The function pointer is cleared before the module is deleted, since it was taken from that
    // module.
    g_convertToSimpleContext = nullptr;
    delete g_designKit;
    g_designKit = nullptr;
}

void ReleaseDebugObject()
{
    CDebug* debug = nullptr;
    {
        // Not while another thread prints through it.
        std::lock_guard lock(DebugOutputLock());
        // The pointer is taken and cleared under the lock and released outside it; later prints
        // fall back to the host output.
        debug = g_debug;
        g_debug = nullptr;
    }
    if (debug)
    {
        debug->Release();
    }
}

void ReleaseLastObjects()
{
    Hold(g_lastOnsetObject, nullptr);
    Hold(g_lastRunObject, nullptr);
}

void ResetSingletonPointers()
{
    // The generator is forgotten without being deleted; only the host output is cleared under the
    // lock.
    g_generator = nullptr;
    std::lock_guard lock(DebugOutputLock());
    g_hostDebugOutput = nullptr;
}
