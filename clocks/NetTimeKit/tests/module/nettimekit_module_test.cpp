// The built NetTimeKit module as the engine and the script host meet it:
// loaded by full path beside BaseKit, registered with nothing declared, its
// clock definition, the one clock it creates, and Term.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "common/file_version.h"
#include "common/guid.h"
#include "platform/xml/xml_document.h"
#include "tests/fake_engine/fake_engine.h"

// CClock is only handled through pointers, which the test passes around and compares. Nothing is
// called on it.
class CClock;

namespace
{

using GetClockDefinitionsFn = int32_t (*)(tessaly::xml::XmlNode*);
using CreateClockFn = CClock* (*)(const GUID*, int32_t);
using TermFn = int32_t (*)(int32_t);
using VersionFn = int32_t (*)();
using GetRealtimeClockFn = CClock* (*)();
using SetRealtimeClockFn = CClock* (*)(CClock*);

// The engine's module enumeration callback. The first call copies the module path and returns −1;
// any later call returns 0. The bool behind context records which call this is.
int16_t OneModule(char* buffer, size_t size, void* context)
{
    auto* handedOut = static_cast<bool*>(context);
    if (*handedOut)
    {
        return 0;
    }
    *handedOut = true;
    // strncpy pads with zeros when the path is shorter than size − 1, which leaves the copy
    // terminated.
    std::strncpy(buffer, NETTIMEKIT_MODULE_PATH, size - 1);
    return -1;
}

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here instead of at
        // the first call.
        m_module = dlopen(NETTIMEKIT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        // RTLD_NOLOAD only returns a handle for a library that is already loaded, so this checks
        // that loading NetTimeKit brought BaseKit in. The handle it returns adds a reference,
        // which the dlclose in TearDown releases.
        m_baseKit = dlopen(BASEKIT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        ASSERT_NE(m_baseKit, nullptr) << "NetTimeKit brings BaseKit from its own folder";
        m_getClockDefinitions =
            reinterpret_cast<GetClockDefinitionsFn>(dlsym(m_module, "GetClockDefinitions"));
        m_createClock = reinterpret_cast<CreateClockFn>(dlsym(m_module, "qzxCreateClock"));
        m_term = reinterpret_cast<TermFn>(dlsym(m_module, "Term"));
        m_getRealtimeClock = reinterpret_cast<GetRealtimeClockFn>(dlsym(m_baseKit, "qzxGetRealtimeClock"));
        m_setRealtimeClock = reinterpret_cast<SetRealtimeClockFn>(dlsym(m_baseKit, "qzxSetRealtimeClock"));
        // An assertion failing in SetUp ends SetUp, and the test body then does not run. TearDown
        // still runs, which is why each of its steps checks its pointer first.
        ASSERT_TRUE(m_getClockDefinitions && m_createClock && m_term && m_getRealtimeClock &&
                    m_setRealtimeClock);
    }
    void TearDown() override
    {
        // Term runs while the module is still loaded. The realtime clock is cleared before either
        // library is closed, so BaseKit is left holding no pointer into an unloaded module.
        if (m_term)
        {
            m_term(0);
        }
        if (m_setRealtimeClock)
        {
            m_setRealtimeClock(nullptr);
        }
        if (m_baseKit)
        {
            dlclose(m_baseKit);
        }
        if (m_module)
        {
            dlclose(m_module);
        }
    }

    static GUID Guid(const char* text)
    {
        GUID guid{};
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value. A failed parse records the failure and yields the zeroed GUID.
        EXPECT_TRUE(ParseCanonicalGuid(text, guid));
        return guid;
    }

    void* m_module = nullptr;
    void* m_baseKit = nullptr;
    GetClockDefinitionsFn m_getClockDefinitions = nullptr;
    CreateClockFn m_createClock = nullptr;
    TermFn m_term = nullptr;
    GetRealtimeClockFn m_getRealtimeClock = nullptr;
    SetRealtimeClockFn m_setRealtimeClock = nullptr;
};

TEST(NetTimeKitModuleLoad, EngineLoadsAndRegistersTheModule)
{
    bool handedOut = false;
    int32_t result = -1;
    // result starts at −1, so the check that it is 0 shows the engine wrote it.
    qzHINSTANCE instance = QzvmCreateInstance(QZVM_INSTANCE_VERSION, &OneModule, &result, &handedOut, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(result, 0);
    const auto& modules = fake_engine::Declarations(instance);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "NetTimeKit");
    EXPECT_TRUE(modules[0].registered);
    QzvmDestroyInstance(instance);
}

TEST_F(ModuleTest, ExportsAndVersion)
{
    for (const char* name : {"Init", "Register", "RuntimeCallback", "Term", "GetRuntimeVersionPersist",
                             "GetClockDefinitions", "qzxCreateClock", "qzxGetCustomRealtimeClock"})
    {
        EXPECT_NE(dlsym(m_module, name), nullptr) << name;
    }
    EXPECT_EQ(reinterpret_cast<VersionFn>(dlsym(m_module, "GetRuntimeVersionPersist"))(), 301);
    CFileVersion version;
    ASSERT_TRUE(version.Load(NETTIMEKIT_MODULE_PATH, false));
    EXPECT_EQ(version.m_nMajor, 3u);
    EXPECT_EQ(version.m_nBuild, 60u);
}

TEST_F(ModuleTest, ClockDefinitionIsAppendedOnEveryCall)
{
    // Without a node the call returns −1. Each call with a node appends one more definition and
    // returns 1, so the two calls leave two definitions.
    EXPECT_EQ(m_getClockDefinitions(nullptr), -1);
    tessaly::xml::XmlDocument document;
    tessaly::xml::XmlNode root = document.CreateElement("ClockDefinitions");
    document.SetDocumentElement(root);
    EXPECT_EQ(m_getClockDefinitions(&root), 1);
    EXPECT_EQ(m_getClockDefinitions(&root), 1);
    const auto definitions = root.SelectNodes("ClockDefinition");
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0].SelectSingleNode("Guid").GetText(), "{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}");
    EXPECT_EQ(definitions[0].SelectSingleNode("Description").GetText(), "Tessaly SNTP Realtime Clock");
    EXPECT_EQ(definitions[0].SelectSingleNode("Filename").GetText(), "NetTimeKit.qzn");
    EXPECT_EQ(definitions[0].SelectSingleNode("ClockIndexes/ClockIndex/Index").GetText(), "0");
    EXPECT_TRUE(definitions[0].SelectSingleNode("ClockIndexes/ClockIndex/Description"));
}

TEST_F(ModuleTest, CreatesOneClockForItsOwnGuidOnly)
{
    const GUID own = Guid("{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}");
    const GUID other = Guid("{10343DBD-55BE-45c7-AA62-A5239F6918AB}");
    // A foreign GUID and a null GUID both give no clock.
    EXPECT_EQ(m_createClock(&other, 0), nullptr);
    EXPECT_EQ(m_createClock(nullptr, 0), nullptr);
    CClock* clock = m_createClock(&own, 0);
    ASSERT_NE(clock, nullptr);
    // A second request with a different index returns the same pointer: the module keeps a single
    // clock.
    EXPECT_EQ(m_createClock(&own, 7), clock);
}

TEST_F(ModuleTest, TermUninstallsItsOwnClockAndLeavesAnotherAlone)
{
    const GUID own = Guid("{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}");
    // Term with the module's own clock installed has to uninstall it, and the check below sees
    // null.
    m_setRealtimeClock(m_createClock(&own, 0));
    m_term(0);
    EXPECT_EQ(m_getRealtimeClock(), nullptr);

    // A clock of another module: only stored and compared, never used here.
    alignas(16) static char otherClock[64];
    CClock* other = reinterpret_cast<CClock*>(otherClock);
    // The module has its own clock again before Term, so Term has a clock of its own while the
    // installed one belongs to someone else. The check then shows the foreign pointer stays
    // installed.
    ASSERT_NE(m_createClock(&own, 0), nullptr);
    m_setRealtimeClock(other);
    m_term(0);
    EXPECT_EQ(m_getRealtimeClock(), other);
}

} // namespace
