// The built module as the engine meets it: opened by full path with every
// symbol bound at once, registered, and ended by the instance's destruction.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "common/file_version.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

// The first call copies the module path and returns -1; every later call returns 0, because the
// flag in context is set after the first call. strncpy writes at most size - 1 bytes.
int16_t OneModule(char* buffer, size_t size, void* context)
{
    auto* handedOut = static_cast<bool*>(context);
    if (*handedOut)
    {
        return 0;
    }
    *handedOut = true;
    std::strncpy(buffer, BASEKIT_MODULE_PATH, size - 1);
    return -1;
}

} // namespace

TEST(ModuleLoad, EngineLoadsAndRegistersTheModule)
{
    bool handedOut = false;
    int32_t result = -1;
    // result starts at -1, so the zero checked below shows the engine wrote it.
    qzHINSTANCE instance = QzvmCreateInstance(QZVM_INSTANCE_VERSION, &OneModule, &result, &handedOut, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(result, 0);
    const auto& modules = fake_engine::Declarations(instance);
    // The failure message spells out what the engine needs before it counts the library as a
    // module.
    ASSERT_EQ(modules.size(), 1u) << "the module has Init, Register and RuntimeCallback and binds";
    EXPECT_EQ(modules[0].name, "BaseKit");
    EXPECT_TRUE(modules[0].registered);
    QzvmDestroyInstance(instance);
}

TEST(ModuleLoad, ExportsTheContractAndKeepsTheRestHidden)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved reference fails here rather than at
    // first call; RTLD_LOCAL keeps the symbols out of the global namespace.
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
        "qzxIsClockPaused",
        "qzxSleep",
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
        "qzxCreatePortClientDriver",
        "qzxGetPortClientDriver",
    };
    // Each name gets its own failure message, so one missing export does not hide the others.
    for (const char* name : exports)
    {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }

    using VersionFn = int32_t (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(handle, "GetRuntimeVersionPersist"));
    ASSERT_NE(version, nullptr);
    // The persisted runtime version the module reports is 301.
    EXPECT_EQ(version(), 301);

    // This is the mangled name of a free function RunPcodeCallbacks taking no arguments; a null
    // lookup shows it is not exported.
    EXPECT_EQ(dlsym(handle, "_Z17RunPcodeCallbacksv"), nullptr) << "internal functions stay hidden";
    dlclose(handle);
}

TEST(ModuleLoad, CarriesTheBuildsVersionRecord)
{
    // The version record is loaded with the product flag both true and false, and each must carry
    // the four numbers the build was given.
    for (const bool product : {true, false})
    {
        CFileVersion version;
        ASSERT_TRUE(version.Load(BASEKIT_MODULE_PATH, product));
        EXPECT_EQ(version.m_nMajor, static_cast<uint32_t>(TESSALY_VERSION_MAJOR));
        EXPECT_EQ(version.m_nMinor, static_cast<uint32_t>(TESSALY_VERSION_MINOR));
        EXPECT_EQ(version.m_nInternal, static_cast<uint32_t>(TESSALY_VERSION_INTERNAL));
        EXPECT_EQ(version.m_nBuild, static_cast<uint32_t>(TESSALY_VERSION_BUILD));
    }
}
