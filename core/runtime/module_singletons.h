// BaseKit's module-wide service objects and their accessors: the debug
// object and debug printing, the random number generator, the objects that
// ran and showed last, the host's debug output, the binding to the
// experiment design module, and colour texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/text/format.h"

class CDebug;
class CRandomNumberGenerator;
class CRteObject;
class CSimpleContext;

// The host's debug output, as the host supplies it. The host keeps it alive
// until it hands over another or null; Term forgets it.
class IHostDebugOutput
{
public:
    virtual bool IsOutputEnabled() = 0;
    virtual void OutputText(const std::string& text) = 0;

protected:
    ~IHostDebugOutput() = default;
};
TESSALY_C_EXPORT void qzxSetHostDebugOutput(IHostDebugOutput* output);
// Passes the text to the host's debug output when there is one and it
// reports output as enabled.
void PrintToHostDebugOutput(const std::string& text);
// Held while a text goes out and while the output, the debug object or its
// print callback is set or let go. Texts come from any thread (a presenting
// thread reports a late frame while the script prints): so each reaches
// the host whole and one at a time, and none reaches an output or a
// callback once it has been let go. Recursive, as a receiver may print.
std::recursive_mutex& DebugOutputLock();

// The debug object; created on first use when create is true, null
// otherwise. No reference is added.
TESSALY_C_EXPORT CDebug* qzxGetDebugObjectPtr(bool create);
// The debug object, created on first use, with a reference added.
TESSALY_C_EXPORT CDebug* qzxGetDebugObject();
// Prints through the debug object when it exists (without creating it),
// else straight to the host's debug output.
TESSALY_EXPORT void DebugPrintV(std::string_view format, std::span<const tessaly::FormatArg> args);
template <class... A> void qzxDebugPrint(std::string_view format, const A&... args)
{
    const tessaly::FormatArg list[sizeof...(A) + 1] = {tessaly::FormatArg(args)..., tessaly::FormatArg(0)};
    DebugPrintV(format, std::span<const tessaly::FormatArg>(list, sizeof...(A)));
}

// The module's generator, created (seed 0) on first use.
TESSALY_C_EXPORT CRandomNumberGenerator* qzxGetRandomNumberGenerator();
// A new generator that becomes the module's; the previous one is left to
// whoever made it.
TESSALY_C_EXPORT CRandomNumberGenerator* qzxCreateRandomNumberGenerator();
TESSALY_C_EXPORT CRandomNumberGenerator* qzxSetRandomNumberGenerator(CRandomNumberGenerator* generator);
// Null or the module's generator destroys the module's and clears it; any
// other generator is destroyed and the module's stays.
TESSALY_C_EXPORT void qzxDestroyRandomNumberGenerator(CRandomNumberGenerator* generator);

// The runnable input objects that ran and showed last; one reference held
// per slot. Getters add a reference for the caller.
CRteObject* GetLastRunObject();
void SetLastRunObject(CRteObject* object);
CRteObject* GetLastOnsetObject();
void SetLastOnsetObject(CRteObject* object);

// The experiment design module's conversion of an object to its simple
// context: the object as a simple context with a reference added, or null
// (also when the design module is not loaded).
TESSALY_C_EXPORT CSimpleContext* qzxSimpleContextFromContext(CRteObject* object);

// The colour value (0x00BBGGRR) of a text: a colour name, looked up in the
// colour manager, or three decimal numbers for red, green and blue with one
// separator character between them.
TESSALY_C_EXPORT uint32_t qzxGetColor(std::string_view text);
// How colour names are looked up (the colour manager installs it); without
// it every name gives 0. The name comes trimmed and in lower case.
using ColorNameLookup = uint32_t (*)(const std::string& name);
void SetColorNameLookup(ColorNameLookup lookup);

// What Init and Term do with these singletons.
// Loads DesignKit.qzn from the folder by full path and binds its
// conversion function; a missing module or export is silent.
void LoadDesignKitBinding(const std::filesystem::path& folder);
bool IsDesignKitBound();
void FreeDesignKitBinding();
void ReleaseDebugObject();
void ReleaseLastObjects();
// Forgets the generator (without destroying it) and the host's services.
void ResetSingletonPointers();
