/*
 * Tests how port reads and writes reach the hardware by several paths. The WDM-style driver sends
 * each request to a device that a factory builds on demand. The ANSI driver reaches a port space
 * directly. The proxy driver sends ports in the proxy's claimed range to the proxy and all other
 * ports to a fallback driver. FakePortSpace holds the registers that the driver and the test both
 * read, and failures reach the tests as CRteException numbers and messages through
 * PortClientDriverErrorOf. Further tests cover where a proxy library may load from, the
 * script-level CIOPort, the raw request layouts and the parallel port query.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_driver_accessors.h"
#include "tests/fake_devices/fake_port_io.h"

using namespace tessaly;

namespace
{

// A WDM driver whose device factory builds a FakePortIoDevice over the shared space.
struct WdmRig
{
    std::shared_ptr<FakePortSpace> space = std::make_shared<FakePortSpace>();
    FakePortIoDevice* device = nullptr;
    std::unique_ptr<CPortClientDriverWdm> driver;

    // The factory stores the device's raw pointer in device so a test can script its next reply.
    // It stays null until the driver has called the factory. The lambda captures this, so the rig
    // is built in place and never copied.
    WdmRig()
    {
        driver = std::make_unique<CPortClientDriverWdm>(
            [this](int32_t&)
            {
                auto d = std::make_unique<FakePortIoDevice>(space);
                device = d.get();
                return d;
            });
    }
};

// Returns 0 when call returns normally, otherwise the CRteException's number, and its message if
// one was asked for.
int32_t PortClientDriverErrorOf(const std::function<void()>& call, std::string* message = nullptr)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        if (message)
            *message = e.ErrMsg();
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

// A proxy that claims one range and logs what reaches it.
class FakeProxy final : public IPortClientDriverProxy
{
public:
    // A nonzero code makes the proxy driver report a failure after the call.
    int32_t errorCode = 0;
    std::string errorText = "bus fault";
    std::vector<uint16_t> writes;
    bool released = false;

    void Open() override {}
    uint8_t ReadByte(uint16_t) override { return 0x42; }
    void WriteByte(uint16_t port, uint8_t) override { writes.push_back(port); }
    uint16_t ReadWord(uint16_t) override { return 0x4242; }
    void WriteWord(uint16_t port, uint16_t) override { writes.push_back(port); }
    uint32_t ReadDword(uint16_t) override { return 0x42424242; }
    void WriteDword(uint16_t port, uint32_t) override { writes.push_back(port); }
    int32_t GetLastErrorCode() override { return errorCode; }
    // Used in two calls: with a null buffer it reports the text's length through length, and then
    // it copies the text with no terminator.
    int32_t GetLastErrorText(char* buffer, int32_t* length) override
    {
        const auto n = static_cast<int32_t>(errorText.size());
        if (buffer == nullptr)
        {
            *length = n;
            return n;
        }
        std::copy(errorText.begin(), errorText.end(), buffer);
        return n;
    }
    uint32_t GetRangeCount() override { return 1; }
    // The low half 0x0378 and the high half 0x037A bound the one claimed range. 0x379 and 0x37A
    // reach the proxy, while 0x3F8 goes to the fallback.
    uint32_t GetRange(uint32_t) override { return 0x037A0378; }
    void Release() override { released = true; }
};

} // namespace

TEST(PortClientDriverWdm, RequestsCarryThePortAndValue)
{
    EnsureBaseKitStrings();
    WdmRig rig;
    // Multi-byte values are stored little-endian: the word 0x1234 puts 0x34 at 0x300 and 0x12 at
    // 0x301, and the dword's top byte 0xA1 lands at 0x313.
    rig.driver->WriteByte(0x378, 0xAB);
    rig.driver->WriteWord(0x300, 0x1234);
    rig.driver->WriteDword(0x310, 0xA1B2C3D4);
    EXPECT_EQ(rig.space->GetRegister(0x378), 0xAB);
    EXPECT_EQ(rig.space->GetRegister(0x300), 0x34);
    EXPECT_EQ(rig.space->GetRegister(0x301), 0x12);
    EXPECT_EQ(rig.space->GetRegister(0x313), 0xA1);
    EXPECT_EQ(rig.driver->ReadByte(0x378), 0xAB);
    EXPECT_EQ(rig.driver->ReadWord(0x300), 0x1234);
    EXPECT_EQ(rig.driver->ReadDword(0x310), 0xA1B2C3D4u);
}

TEST(PortClientDriverWdm, ByteReadRetriesAndFailureTable)
{
    EnsureBaseKitStrings();
    struct Case
    {
        int failures;
        int32_t error;
    };
    // Four failed reads still succeed and five fail, so a byte read makes exactly five attempts.
    // The last error, EIO (5 on Linux), appears in the message as LastError:0x00000005.
    for (const Case c : {Case{2, 0}, Case{4, 0}, Case{5, 10057}})
    {
        WdmRig rig;
        rig.space->SetRegister(0x379, 0x7F);
        rig.driver->Open();
        rig.space->FailNextReads(c.failures, EIO);
        uint8_t value = 0;
        std::string message;
        EXPECT_EQ(PortClientDriverErrorOf([&] { value = rig.driver->ReadByte(0x379); }, &message), c.error)
            << c.failures;
        if (c.error == 0)
            EXPECT_EQ(value, 0x7F);
        else
            EXPECT_NE(message.find("LastError:0x00000005"), std::string::npos) << message;
    }
    WdmRig rig;
    rig.driver->Open();
    // A read that reports zero bytes gives a different error number from a failed read.
    rig.device->ReportNextReadAs(0);
    EXPECT_EQ(PortClientDriverErrorOf([&] { rig.driver->ReadByte(0x379); }), 10056);
    rig.space->FailNextReads(1, EIO);
    // A single failure already fails a word read, so only byte reads retry.
    EXPECT_EQ(PortClientDriverErrorOf([&] { rig.driver->ReadWord(0x379); }), 10057);
    rig.space->FailWrites(EPERM);
    EXPECT_EQ(PortClientDriverErrorOf([&] { rig.driver->WriteByte(0x379, 1); }), 10058);
}

TEST(PortClientDriverWdm, WithoutTheDeviceOpenFailsAndIoControlIsRefused)
{
    EnsureBaseKitStrings();
    // The factory fails with EACCES. IoControl then refuses, and ReadByte throws with the errno in
    // hex: 13 shows as 0x0000000d.
    CPortClientDriverWdm driver(
        [](int32_t& error) -> std::unique_ptr<IPortIoDevice>
        {
            error = EACCES;
            return nullptr;
        });
    uint32_t returned = 0;
    EXPECT_FALSE(driver.IoControl(kPortIoReadByte, nullptr, 0, nullptr, 0, &returned));
    std::string message;
    EXPECT_EQ(PortClientDriverErrorOf([&] { driver.ReadByte(0x378); }, &message), 10055);
    EXPECT_NE(message.find("Error:0x0000000d"), std::string::npos) << message;
    // The ANSI driver has no device, so it refuses the control call but reads and writes the space
    // directly.
    CPortClientDriverAnsi direct(std::make_shared<FakePortSpace>());
    EXPECT_FALSE(direct.IoControl(0, nullptr, 0, nullptr, 0, &returned));
    direct.WriteWord(0x80, 0xBEEF);
    EXPECT_EQ(direct.ReadWord(0x80), 0xBEEF);
}

TEST(PortClientDriverProxy, ClaimedPortsGoToTheProxyAndErrorsCarryItsText)
{
    EnsureBaseKitStrings();
    auto space = std::make_shared<FakePortSpace>();
    FakeProxy proxy;
    {
        // The block scope makes the driver's destructor run before the test checks that the proxy
        // was released.
        CPortClientDriverProxy driver(&proxy, std::make_unique<CPortClientDriverAnsi>(space), Module());
        driver.WriteByte(0x379, 1);
        driver.WriteByte(0x3F8, 2);
        EXPECT_EQ(proxy.writes, (std::vector<uint16_t>{0x379}));
        EXPECT_EQ(space->GetRegister(0x3F8), 2);
        EXPECT_EQ(driver.ReadByte(0x378), 0x42);
        // Once the proxy reports an error code, the next call throws, and the message carries both
        // the code and the proxy's text.
        proxy.errorCode = 5;
        std::string message;
        EXPECT_EQ(PortClientDriverErrorOf([&] { driver.ReadByte(0x37A); }, &message), 10101);
        EXPECT_EQ(message, "Port Client Driver Proxy Failure\nErrorCode: 5\nErrorMessage: 'bus fault'");
        // CR LF pairs in a description are stored as LF.
        driver.SetDescription("line\r\nnext");
        EXPECT_EQ(driver.GetDescription(), "line\nnext");
    }
    EXPECT_TRUE(proxy.released);
    // With neither a proxy nor a fallback, any port fails, and the message ends with the port
    // number.
    CPortClientDriverProxy noFallback(nullptr, nullptr, Module());
    std::string message;
    EXPECT_EQ(PortClientDriverErrorOf([&] { noFallback.ReadByte(1); }, &message), 10104);
    EXPECT_EQ(message, "Unexpected error in Port Client Driver Proxy: 1");
}

TEST(PortClientDriverProxy, LibraryLoadsOnlyFromTheModuleFolder)
{
    EnsureBaseKitStrings();
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "tessaly_port_proxy_test";
    fs::create_directories(folder);
    struct Case
    {
        const char* path;
        bool resolves;
    };
    const std::string inside = (folder / "proxy.so").string();
    // Only a bare file name or a full path inside the folder resolves. Parent steps written with
    // either separator, subfolders and other folders are refused.
    const Case cases[] = {
        {"proxy.so", true},      {inside.c_str(), true},       {"../proxy.so", false},
        {"sub/proxy.so", false}, {"/tmp/elsewhere.so", false}, {"..\\proxy.so", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortProxyPath(c.path, folder).has_value(), c.resolves) << c.path;

    std::unique_ptr<CPortClientDriverBase> fallback = std::make_unique<CPortClientDriverAnsi>();
    CPortClientDriverBase* kept = fallback.get();
    int32_t code = -1;
    int32_t extended = -1;
    // A null name gives code 105. A path outside the folder gives 104 with EACCES, a missing file
    // 104 with ENOENT, and a file that is not a library 104. After these failures the caller's
    // fallback is still the same object.
    EXPECT_EQ(LoadPortClientDriverProxy(nullptr, 0, fallback, code, extended, folder), nullptr);
    EXPECT_EQ(code, 105);
    EXPECT_EQ(LoadPortClientDriverProxy("/usr/lib/evil.so", 0, fallback, code, extended, folder), nullptr);
    EXPECT_EQ(code, 104);
    EXPECT_EQ(extended, EACCES);
    EXPECT_EQ(LoadPortClientDriverProxy("missing.so", 0, fallback, code, extended, folder), nullptr);
    EXPECT_EQ(code, 104);
    EXPECT_EQ(extended, ENOENT);
    // Not a library at all.
    std::ofstream(folder / "junk.so") << "not an ELF file";
    EXPECT_EQ(LoadPortClientDriverProxy("junk.so", 0, fallback, code, extended, folder), nullptr);
    EXPECT_EQ(code, 104);
    EXPECT_EQ(fallback.get(), kept);
    fs::remove_all(folder);
}

TEST(PortIoDevice, DecodesTheRequestLayouts)
{
    auto space = std::make_shared<FakePortSpace>();
    CPortSpaceIoDevice device(space);
    // The request is a little-endian port in bytes 0-1 (0x0310), then the value in bytes 4-7.
    // Writing 01 02 03 04 puts 0x01 at 0x310 and 0x04 at 0x313. returned is reset from 7 to 0
    // because no output is produced.
    const uint8_t writeDword[8] = {0x10, 0x03, 0, 0, 0x01, 0x02, 0x03, 0x04};
    uint32_t returned = 7;
    int32_t error = 0;
    ASSERT_TRUE(
        device.Control(kPortIoWriteDword, writeDword, sizeof(writeDword), nullptr, 0, returned, error));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(space->GetRegister(0x310), 0x01);
    EXPECT_EQ(space->GetRegister(0x313), 0x04);
    // Reads port 0x0312, whose low byte 0x03 was written by the dword above.
    const uint8_t readWord[2] = {0x12, 0x03};
    uint8_t out[2] = {};
    ASSERT_TRUE(
        device.Control(kPortIoReadWord, readWord, sizeof(readWord), out, sizeof(out), returned, error));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out[0], 0x03);
    // A request shorter than its port field is refused, and so is an unknown control code.
    EXPECT_FALSE(device.Control(kPortIoReadWord, readWord, 1, out, sizeof(out), returned, error));
    EXPECT_FALSE(device.Control(0x222000, readWord, 2, out, sizeof(out), returned, error));
}

TEST(IOPort, ReadsAndWritesOneByteThroughTheModuleDriver)
{
    EnsureBaseKitStrings();
    auto space = std::make_shared<FakePortSpace>();
    CPortClientDriverAnsi driver(space);
    auto* port = new CIOPort(&driver);
    port->SetAddress(0x10378); // scripts set 16 bits; the rest is dropped
    // Only the low byte 0xA5 of 0x1A5 reaches the register.
    port->SetData(0x1A5);
    port->Write();
    EXPECT_EQ(space->GetRegister(0x378), 0xA5);
    space->SetRegister(0x378, 0x3C);
    port->Read();
    EXPECT_EQ(port->GetData(), 0x3Cu);
    // A port with no driver neither reads nor throws.
    auto* orphan = new CIOPort(nullptr);
    EXPECT_NO_THROW(orphan->Read());
    EXPECT_NO_THROW(orphan->Write());
    // Frees both ports.
    CRteObject::ReleaseAll();
}

namespace
{

// The space the module driver is built over. The test swaps it between driver lifetimes.
std::shared_ptr<FakePortSpace> g_moduleSpace;

// Each call builds a fresh ANSI driver over whatever g_moduleSpace holds at that moment.
std::unique_ptr<CPortClientDriverBase> MakeModuleDriver()
{
    return std::make_unique<CPortClientDriverAnsi>(g_moduleSpace);
}

} // namespace

// A script's port object outlives the module's driver (Term deletes it, the
// next run makes a new one): it keeps reaching the driver there is now.
TEST(IOPort, FollowsTheModuleDriverAcrossItsRelease)
{
    EnsureBaseKitStrings();
    SetPortClientDriverSources(&MakeModuleDriver, {});
    auto first = std::make_shared<FakePortSpace>();
    auto second = std::make_shared<FakePortSpace>();
    g_moduleSpace = first;
    // The default constructor uses the module driver. After ReleasePortClientDriver, the next
    // write gets a new driver over the second space.
    auto* port = new CIOPort();
    port->SetAddress(0x378);
    port->SetData(0x11);
    port->Write();
    ReleasePortClientDriver();
    g_moduleSpace = second;
    port->SetData(0x22);
    port->Write();
    EXPECT_EQ(first->GetRegister(0x378), 0x11);
    EXPECT_EQ(second->GetRegister(0x378), 0x22);
    port->Release();
    ReleasePortClientDriver();
    // Restores the default sources, so other tests build no driver over this space.
    SetPortClientDriverSources(nullptr, {});
    g_moduleSpace.reset();
}

// The parallel port query answered from the kernel's list of parallel
// ports, here a folder laid out like /proc/sys/dev/parport.
TEST(PortSpaceIoDevice, AParallelPortsAddressesComeFromTheKernelsList)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessaly-parport-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "parport0");
    std::filesystem::create_directories(root / "parport1");
    // Each base-addr file holds the base and ECP addresses separated by a tab. 888 + 0x400 = 1912.
    std::ofstream(root / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "parport1" / "base-addr") << "632\t0\n";
    CPortSpaceIoDevice device(std::make_shared<FakePortSpace>(), root);

    const struct
    {
        const char* name;
        bool found;
        uint32_t base;
        uint32_t ecpBlock;
    } cases[] = {
        {"LPT1", true, 888, 1912}, {"lpt2", true, 632, 632 + 0x400}, // no ECP block listed: where it would be
        {"LPT3", false, 0, 0},     {"COM1", false, 0, 0},
        {"LPT", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The query is the name in UTF-16LE, one zero byte after each ASCII character, ended by
        // two zero bytes.
        std::vector<uint8_t> query;
        for (const char* p = c.name; *p; ++p)
            query.insert(query.end(), {static_cast<uint8_t>(*p), 0});
        query.insert(query.end(), {0, 0});
        uint8_t answer[kParallelPortAnswerSize] = {};
        uint32_t returned = 0;
        int32_t error = 0;
        const bool ok =
            device.Control(kPortIoQueryParallelPort, query.data(), static_cast<uint32_t>(query.size()),
                           answer, sizeof answer, returned, error);
        EXPECT_EQ(ok, c.found) << c.name;
        if (!c.found)
            continue;
        uint32_t base = 0;
        uint32_t ecp = 0;
        // The answer holds the base at offset 0 and the ECP block at offset 8.
        std::memcpy(&base, answer, 4);
        std::memcpy(&ecp, answer + 8, 4);
        EXPECT_EQ(returned, kParallelPortAnswerSize);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(ecp, c.ecpBlock) << c.name;
    }
    std::filesystem::remove_all(root);
}
