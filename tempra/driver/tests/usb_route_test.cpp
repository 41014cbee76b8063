// The USB route search over a device tree laid out as the kernel lays it out.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_usb_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Lays out a directory tree shaped like the kernel's USB device tree, one per test, named with the
// process id and the test name, and removes it when the fixture is destroyed.
class UsbRoute : public ::testing::Test
{
protected:
    UsbRoute()
    {
        m_tree =
            fs::temp_directory_path() / ("tempra_usb_tree_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_tree);
        fs::create_directories(m_tree);
    }
    ~UsbRoute() override { fs::remove_all(m_tree); }

public:
    // Writes one attribute file whose value ends in a newline, as the kernel's attribute files do.
    void Attribute(const std::string& device, const std::string& name, const std::string& value)
    {
        fs::create_directories(m_tree / device);
        std::ofstream(m_tree / device / name) << value << "\n";
    }
    // The version is written with a leading space, so the search has to cope with that padding.
    // Class 09 marks the directory as a hub.
    void RootHub(int bus, const std::string& version)
    {
        const std::string name = "usb" + std::to_string(bus);
        Attribute(name, "version", " " + version);
        Attribute(name, "bDeviceClass", "09");
    }
    void Hub(const std::string& name) { Attribute(name, "bDeviceClass", "09"); }
    void Device(const std::string& name, const std::string& vendor, const std::string& product)
    {
        Attribute(name, "bDeviceClass", "00");
        Attribute(name, "idVendor", vendor);
        Attribute(name, "idProduct", product);
        // An interface of the device, which the search must not take for a device.
        Attribute(name + ":1.0", "bInterfaceClass", "ff");
    }

    // flavor starts at 99, so a successful search is seen to overwrite it. The mixed-case default
    // pattern checks that matching ignores case.
    int32_t Find(std::string& route, const std::string& pattern = "Vid_2266&Pid_0007")
    {
        uint32_t flavor = 99;
        const int32_t result = TempraFindUsbRoute(pattern, route, flavor, m_tree.string());
        if (result >= 0)
        {
            EXPECT_EQ(flavor, 0u);
        }
        return result;
    }

    fs::path m_tree;
};

} // namespace

TEST_F(UsbRoute, RootPortsHubsAndGenerations)
{
    // In a route, each hop is named after its directory, with the port taken from the name's last
    // number; for example, "2-2.4" is port 4 of hub 2-2.
    struct Case
    {
        const char* what;
        std::function<void(UsbRoute&)> arrange;
        int32_t result;
        const char* route;
    } cases[] = {
        {"on port 3 of a USB 2 root hub",
         [](UsbRoute& t)
         {
             t.RootHub(1, "2.00");
             t.Device("1-1", "046d", "c52b");
             // The device "1-1" of another vendor is met first and skipped. Root hub version
             // "2.00" gives the result 2.
             t.Device("1-3", "2266", "0007");
         },
         2, "usb1 + VID_2266&PID_0007(3)"},
        {"behind a hub on root port 2, hub port 4, USB 3",
         [](UsbRoute& t)
         {
             // Root hub version "3.10" gives 3, and the hub hop shows as 2-2(2).
             t.RootHub(2, "3.10");
             t.Hub("2-2");
             t.Device("2-2.1", "0bda", "0411");
             t.Device("2-2.4", "2266", "0007");
         },
         3, "usb2 + 2-2(2) + VID_2266&PID_0007(4)"},
        {"two hubs deep, root hub of an unknown version",
         [](UsbRoute& t)
         {
             // An unknown root hub version gives 0, yet the route through both hubs is still
             // reported.
             t.RootHub(4, "9.99");
             t.Hub("4-1");
             t.Hub("4-1.3");
             t.Device("4-1.3.2", "2266", "0007");
         },
         0, "usb4 + 4-1(1) + 4-1.3(3) + VID_2266&PID_0007(2)"},
        {"a Tempra with product id 0008 is not this one",
         [](UsbRoute& t)
         {
             t.RootHub(1, "2.00");
             // The vendor matches, but product 0008 does not contain the pattern's 0007.
             t.Device("1-3", "2266", "0008");
         },
         -4, ""},
        {"below a USB 1.1 root hub nothing is searched",
         [](UsbRoute& t)
         {
             // The device sits below a "1.10" root hub, and the search returns -4 without looking
             // there.
             t.RootHub(1, "1.10");
             t.Device("1-1", "2266", "0007");
         },
         -4, ""},
        {"an empty or damaged tree",
         [](UsbRoute& t)
         {
             t.RootHub(1, "2.00");
             // A vendor that is not hex and a directory holding only idVendor are both passed over
             // without error, ending in -4.
             t.Device("1-2", "zz66", "0007");
             t.Attribute("1-5", "idVendor", "2266");
         },
         -4, ""},
    };
    for (const Case& c : cases)
    {
        // The fixture builds its tree once per test, so each case clears it and starts again.
        fs::remove_all(m_tree);
        fs::create_directories(m_tree);
        c.arrange(*this);
        std::string route = "unchanged";
        EXPECT_EQ(Find(route), c.result) << c.what;
        // On -4 the route must keep the "unchanged" it was given.
        EXPECT_EQ(route, c.result == -4 ? "unchanged" : c.route) << c.what;
    }
}

TEST_F(UsbRoute, TheDeviceKeepsWhatTheLastSearchFound)
{
    RootHub(1, "2.00");
    Device("1-6", "2266", "0007");
    CTempraUsbDevice device(nullptr);
    // The search returns the root hub generation 2 and stores the route it found in the device.
    EXPECT_EQ(device.FindHostControllerVersion(m_tree.string()), 2);
    EXPECT_EQ(device.GetUsbRoute(), "usb1 + VID_2266&PID_0007(6)");
    fs::remove_all(m_tree / "1-6");
    // With the device directory gone the search gives -4, and the route from the earlier search
    // stays.
    EXPECT_EQ(device.FindHostControllerVersion(m_tree.string()), -4);
    EXPECT_EQ(device.GetUsbRoute(), "usb1 + VID_2266&PID_0007(6)");
    // A tree root that does not exist also gives -4.
    EXPECT_EQ(device.FindHostControllerVersion((m_tree / "absent").string()), -4);
}
