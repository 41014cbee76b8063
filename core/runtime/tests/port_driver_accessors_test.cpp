// The module's port client driver: made once from the context values, a
// proxy library taken only from the module's folder, the notes the debug
// object prints, and its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/tests/input_fixture.h"
#include "core/script/debug.h"

namespace
{

// Records every text the debug object hands to OutputText, in order, so a test can compare the
// notes the driver accessors print.
class Output : public IHostDebugOutput
{
public:
    std::vector<std::string> lines;
    bool IsOutputEnabled() override { return true; }
    void OutputText(const std::string& text) override { lines.push_back(text); }
};

// Counts of CountedDriver constructions and destructions; SetUp zeroes both, so each test counts
// from zero.
int g_made = 0;
int g_destroyed = 0;

class CountedDriver : public CPortClientDriverAnsi
{
public:
    CountedDriver() { ++g_made; }
    ~CountedDriver() override { ++g_destroyed; }
};

// Default driver maker given to SetPortClientDriverSources, so every default driver a test meets
// is a CountedDriver, which the dynamic_casts check.
std::unique_ptr<CPortClientDriverBase> MakeCounted()
{
    return std::make_unique<CountedDriver>();
}

class PortDriverAccessorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureBaseKitStrings();
        g_made = g_destroyed = 0;
        // Installed before any driver is asked for, so the first request uses MakeCounted; proxy
        // paths are judged against this fixture folder, which is why a bare "port_proxy.so" is
        // accepted in the last test.
        SetPortClientDriverSources(&MakeCounted, PORT_PROXY_FIXTURE_DIR);
        qzxSetHostDebugOutput(&m_output);
        // Holds the context values the driver is made from; a test fills its values map before the
        // first request.
        m_pContext = new MapContext();
    }
    void TearDown() override
    {
        // The driver goes first, while its sources and the debug output are still set; a second
        // release after a test's own finds nothing, as the first test shows.
        ReleasePortClientDriver();
        SetPortClientDriverSources(nullptr, {});
        m_pContext->Release();
        ReleaseDebugObject();
        qzxSetHostDebugOutput(nullptr);
    }

    Output m_output;
    MapContext* m_pContext = nullptr;
};

} // namespace

TEST_F(PortDriverAccessorsTest, WithoutAProxyTheDefaultDriverIsMadeOnceAndEndsWithTheModule)
{
    CPortClientDriverBase* driver = qzxGetPortClientDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(dynamic_cast<CountedDriver*>(driver), nullptr);
    // The accessor makes the driver on the first call only and hands back the same pointer
    // afterwards, so g_made stays at 1.
    EXPECT_EQ(qzxGetPortClientDriver(), driver);
    EXPECT_EQ(g_made, 1);
    EXPECT_TRUE(m_output.lines.empty()) << "no note without a proxy";

    // Releasing destroys the kept driver once, a second release is a no-op, and the next request
    // makes a fresh one, so g_made reaches 2.
    ReleasePortClientDriver();
    EXPECT_EQ(g_destroyed, 1);
    ReleasePortClientDriver();
    EXPECT_EQ(g_destroyed, 1) << "a second release finds nothing";
    ASSERT_NE(qzxGetPortClientDriver(), nullptr);
    EXPECT_EQ(g_made, 2) << "made again after the end";
}

TEST_F(PortDriverAccessorsTest, AProxyOutsideTheModuleFolderOrFailingLeavesTheDefaultWithANote)
{
    // Each case makes proxy creation fail, through a path outside the folder, a path climbing out
    // of it, a missing file, or a parameter the fixture refuses; code is the ErrorCode the note
    // must carry.
    const struct
    {
        const char* path;
        const char* parameter;
        int32_t code;
    } cases[] = {
        {"/usr/lib/elsewhere.so", "0", 104},
        {"../port_proxy.so", "0", 104},
        {"missing.so", "0", 104},
        // The fixture refuses a negative parameter.
        {"port_proxy.so", "-1", 102},
    };
    for (const auto& c : cases)
    {
        m_output.lines.clear();
        m_pContext->values = {{"PortClientDriverProxyPath", c.path},
                              {"PortClientDriverProxyParameter", c.parameter}};
        // Unlike qzxGetPortClientDriver this accessor keeps nothing, so the test owns each driver
        // and the unique_ptr deletes it.
        std::unique_ptr<CPortClientDriverBase> driver(qzxCreatePortClientDriver());
        ASSERT_NE(driver, nullptr) << c.path;
        EXPECT_NE(dynamic_cast<CountedDriver*>(driver.get()), nullptr) << c.path;
        ASSERT_FALSE(m_output.lines.empty()) << c.path;
        const std::string& note = m_output.lines.back();
        // rfind at position 0 only matches at the start, so the note must begin with the header
        // and the ErrorCode line, and the next check wants the path quoted in it.
        EXPECT_EQ(
            note.rfind("\nPort Client Driver Proxy was specified but could not be created!\nErrorCode: " +
                           std::to_string(c.code) + "\n",
                       0),
            0u)
            << note;
        EXPECT_NE(note.find(std::string("Path: '") + c.path + "'"), std::string::npos) << note;
    }
}

TEST_F(PortDriverAccessorsTest, AProxyInTheModuleFolderTakesItsPortsAndIsAnnounced)
{
    // The parameter is the string "&H7"; the expected note shows it as 7.
    m_pContext->values = {{"PortClientDriverProxyPath", "port_proxy.so"},
                          {"PortClientDriverProxyParameter", "&H7"}};
    CPortClientDriverBase* driver = qzxGetPortClientDriver();
    ASSERT_NE(driver, nullptr);
    auto* proxy = dynamic_cast<CPortClientDriverProxy*>(driver);
    ASSERT_NE(proxy, nullptr);
    // The in-use note comes first, then the three lines the fixture proxy prints, all through
    // m_output.
    EXPECT_EQ(m_output.lines,
              (std::vector<std::string>{"NOTE: Port Client Driver Proxy in use: 7,'port_proxy.so'",
                                        "Fixture proxy", " ", "ports 0x300-0x30F"}));
    // 0x305 lies inside the 0x300-0x30F range the fixture announces, and the byte written through
    // the proxy reads back unchanged.
    driver->WriteByte(0x305, 0xA5);
    EXPECT_EQ(driver->ReadByte(0x305), 0xA5);
    // One default driver is made behind the proxy, and releasing the proxy destroys it too, so
    // both counters end at 1.
    EXPECT_EQ(g_made, 1) << "the default driver stands behind the proxy";
    ReleasePortClientDriver();
    EXPECT_EQ(g_destroyed, 1) << "the default driver goes with the proxy";
}
