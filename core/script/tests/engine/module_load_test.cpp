// The built module opened by full path, as the engine opens it, with every
// symbol bound at once: its exports are there and nothing is left unbound.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "core/tests/engine_stub/engine_stub.h"

TEST(ModuleLoad, OpensByFullPathAndExportsTheContract)
{
    // Keeps the stand-in engine in this program, whose symbols the module
    // binds to.
    basekit_test::ResetStub();

    void* handle = dlopen(BASEKIT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const char* exports[] = {
        "Init",
        "Register",
        "RuntimeCallback",
        "Term",
        "GetRuntimeVersionPersist",
        "GetBreakStatus",
        "SetBreakStatus",
        "RteRegisterPcodeCallback",
        "RteUnRegisterPcodeCallback",
        "qzxGetTerminateMode",
        "qzxSetTerminateMode",
        "qzxDoTerminationMode",
        "qzxGetRealtimeClock",
        "qzxSetRealtimeClock",
        "qzxSetDefaultHWnd",
        "qzxGetDefaultHWnd",
        "qzxRaiseJump",
        "qzxGetContext",
        "qzxCreateVariant",
        "qzxSetVariant",
        "qzxDestroyVariant",
        "qzxGetDebugObject",
        "qzxGetDebugObjectPtr",
        "qzxGetRandomNumberGenerator",
        "qzxSimpleContextFromContext",
        "qzxGetColor",
    };
    for (const char* name : exports)
    {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }

    using VersionFn = int32_t (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(handle, "GetRuntimeVersionPersist"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 301);

    // Internal functions stay hidden.
    EXPECT_EQ(dlsym(handle, "_Z16RunPcodeCallbacksv"), nullptr);
    dlclose(handle);
}
