// SoundPath.so as a caller loads it: every export found by name through the
// module's own handle, an object created and released across the boundary.
#include "media/soundpath/direct_sound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace dsound;

TEST(SoundPathModuleTest, ExportsItsNamesAndCreatesObjects)
{
    void* module = dlopen(SOUNDPATH_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    for (const char* name :
         {"DirectSoundCreateAsio", "DirectSoundCreateExclusive", "DirectSoundCreateDSound",
          "DirectSoundFillBuffer", "AsioCreate", "EnumerateASIODrivers", "EnumerateCoreAudioDevices",
          "EnumerateDSoundDevices", "LogRegisterCB", "LogData", "LogVA", "LogItemFree"})
        EXPECT_NE(nullptr, dlsym(module, name)) << name;
    // Nothing else of the library is visible.
    EXPECT_EQ(nullptr, dlsym(module, "_ZN9SoundPath8RelayLogEPKDsS1_jjS1_"));
    using Create = HRESULT (*)(void*, IDirectSound**, void*);
    auto create = reinterpret_cast<Create>(dlsym(module, "DirectSoundCreateExclusive"));
    ASSERT_NE(nullptr, create);
    IDirectSound* device = nullptr;
    ASSERT_EQ(S_OK, create(nullptr, &device, nullptr));
    EXPECT_EQ(0u, device->Release());
    dlclose(module);
}
