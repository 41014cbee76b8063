// Machine identity: processor topology from a fixture /sys tree and
// cpuinfo, the operating-system record and the verified list, and SMBIOS
// structure and string lookup.
#include <gtest/gtest.h>

#include <fstream>

#include "core/advisor/system_info.h"
#include "core/advisor/tests/support/advisor_test_support.h"

namespace
{

// Replaces any existing file and creates missing parent folders first. A newline is appended, so
// the fixture files end in "\n" as files under /sys and /proc do.
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// cpus[i] = {package, core}; each cpu gets private L1 data and
// instruction caches per core and one L3 per package.
void MakeSysTree(const std::filesystem::path& sys, const std::vector<std::pair<int, int>>& cpus, int nodes)
{
    // The vector position becomes the cpu number, so in {{0,0},{0,1},{0,0},{0,1}} cpu0 and cpu2
    // sit on core 0 and cpu1 and cpu3 on core 1.
    for (size_t i = 0; i < cpus.size(); ++i)
    {
        const auto cpu = sys / "devices/system/cpu" / ("cpu" + std::to_string(i));
        WriteFile(cpu / "topology/physical_package_id", std::to_string(cpus[i].first));
        WriteFile(cpu / "topology/core_id", std::to_string(cpus[i].second));
        // shared_cpu_list holds a label rather than a real cpu list. CPUs that share a cache get
        // the same label, and only that equality matters to the test's expected cache counts.
        const std::string core =
            "core" + std::to_string(cpus[i].first) + "." + std::to_string(cpus[i].second);
        const std::string package = "package" + std::to_string(cpus[i].first);
        const std::tuple<int, const char*, std::string> caches[] = {
            {1, "Data", core}, {1, "Instruction", core}, {3, "Unified", package}};
        // Numbers the cache folders per cpu: index0 is the L1 data cache, index1 the L1
        // instruction cache and index2 the L3.
        int index = 0;
        for (const auto& [level, type, shared] : caches)
        {
            const auto folder = cpu / "cache" / ("index" + std::to_string(index++));
            WriteFile(folder / "level", std::to_string(level));
            WriteFile(folder / "type", type);
            WriteFile(folder / "shared_cpu_list", shared);
        }
    }
    // The online list and each node's cpulist are fixed to "0". Only the number of node folders
    // varies, and it sets the NumaNodes count.
    WriteFile(sys / "devices/system/cpu/online", "0");
    for (int n = 0; n < nodes; ++n)
        WriteFile(sys / "devices/system/node" / ("node" + std::to_string(n)) / "cpulist", "0");
}

} // namespace

// Each row gives packages, cores and logical processors, then the expected code. The streamed
// message names the inputs of a failing row.
TEST(CpuInfo, OutcomeCodesFollowPackagesCoresAndThreads)
{
    struct Case
    {
        int packages, cores, logical, code;
    } cases[] = {{1, 1, 2, 1}, {1, 1, 1, 4}, {1, 4, 4, 5}, {1, 4, 8, 6}, {2, 2, 4, 1}, {1, 0, 0, 8}};
    // All rows run even when one fails, because EXPECT_EQ does not stop the test.
    for (const Case& c : cases)
        EXPECT_EQ(CCpuInfo::Classify(c.packages, c.cores, c.logical), c.code)
            << c.packages << " " << c.cores << " " << c.logical;
}

TEST(CpuInfo, ReadsTopologyCachesAndCounterFlags)
{
    advisortest::TempFolder temp;
    // One package, two cores with two threads each.
    MakeSysTree(temp.Path() / "sys", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, 1);
    std::string cpuinfo;
    // Every processor block lists both constant_tsc and nonstop_tsc, which is what the expected
    // InvariantTsc and ConstantTsc checks rely on.
    for (int i = 0; i < 4; ++i)
        cpuinfo += "processor\t: " + std::to_string(i) +
                   "\nphysical id\t: 0\nsiblings\t: 4\ncore id\t\t: " + std::to_string(i % 2) +
                   "\ncpu cores\t: 2\nflags\t\t: fpu tsc constant_tsc nonstop_tsc\n\n";
    WriteFile(temp.Path() / "cpuinfo", cpuinfo);
    const CCpuInfo info(temp.Path() / "sys", temp.Path() / "cpuinfo");
    EXPECT_EQ(info.Packages, 1);
    EXPECT_EQ(info.Cores, 2);
    EXPECT_EQ(info.LogicalProcessors, 4);
    EXPECT_EQ(info.Status, 6);
    EXPECT_TRUE(info.MultiCore);
    EXPECT_TRUE(info.HyperThreadingEnabled);
    // Two cores, each with a data and an instruction L1, count as 4 L1 caches. The shared package
    // label makes a single L3.
    EXPECT_EQ(info.CachesL1, 4);
    EXPECT_EQ(info.CachesL3, 1);
    EXPECT_EQ(info.NumaNodes, 1);
    EXPECT_TRUE(info.InvariantTsc);
    EXPECT_TRUE(info.ConstantTsc);
    EXPECT_EQ(info.ApicStatus, 6);
    EXPECT_EQ(info.CoresPerPackage, 2);
    EXPECT_EQ(info.LogicalPerCore, 2);
}

TEST(CpuInfo, SingleCoreWithoutCounterFlagsOrCpuinfo)
{
    advisortest::TempFolder temp;
    // Passing zero nodes writes no node folders. The flags line below has neither TSC flag, so
    // both counter checks expect false.
    MakeSysTree(temp.Path() / "sys", {{0, 0}}, 0);
    WriteFile(temp.Path() / "cpuinfo", "processor\t: 0\nflags\t\t: fpu tsc\n");
    const CCpuInfo info(temp.Path() / "sys", temp.Path() / "cpuinfo");
    EXPECT_EQ(info.Status, 4);
    EXPECT_FALSE(info.MultiCore);
    EXPECT_FALSE(info.InvariantTsc);
    EXPECT_FALSE(info.ConstantTsc);
    EXPECT_EQ(info.ApicStatus, 8);

    // When both paths are missing, Status is 8, the same code that Classify gives for zero cores
    // in the table above.
    const CCpuInfo nothing(temp.Path() / "missing", temp.Path() / "missing");
    EXPECT_EQ(nothing.Status, 8);
    EXPECT_FALSE(nothing.MultiCore);
}

TEST(OperatingSystem, RecordFromKernelReleaseAndOsRelease)
{
    advisortest::TempFolder temp;
    WriteFile(temp.Path() / "os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
                                          "GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian");
    // The release "6.1.0-18-amd64" gives major 6, minor 1 and build 0. PRETTY_NAME, ID and
    // VERSION_ID come from os-release with their quotes removed.
    const COSVersionRecord record =
        COSVersionRecord::FromParts("6.1.0-18-amd64", "#1 SMP", temp.Path() / "os-release");
    EXPECT_EQ(record.major, 6u);
    EXPECT_EQ(record.minor, 1u);
    EXPECT_EQ(record.build, 0u);
    EXPECT_EQ(record.description, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(record.distributionId, "debian");
    EXPECT_EQ(record.distributionVersion, "12");

    // An empty release and a missing os-release give the "(unknown)" description, and such a
    // record fails the default verified list.
    const COSVersionRecord unknown = COSVersionRecord::FromParts("", "", temp.Path() / "missing");
    EXPECT_EQ(unknown.description, "(unknown)");
    EXPECT_FALSE(IsVerifiedOperatingSystem(unknown, DefaultVerifiedOperatingSystems()));
}

TEST(OperatingSystem, VerifiedListMatchesIdAndVersion)
{
    COSVersionRecord record;
    record.distributionId = "ubuntu";
    record.distributionVersion = "22.04";
    // The list holds id:version entries separated by semicolons. "22.*" and a bare "ubuntu" both
    // match 22.04. "ubuntu:22.0" does not, so a version without "*" is not matched as a prefix.
    struct Case
    {
        const char* list;
        bool verified;
    } cases[] = {
        {"debian:12;ubuntu:22.04", true},
        {"debian:12; ubuntu:24.04", false},
        {"ubuntu:22.*", true},
        {"ubuntu", true},
        {"", false},
        {"ubuntu:22.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVerifiedOperatingSystem(record, c.list), c.verified) << c.list;
}

TEST(Smbios, StructuresAndStringsByNumber)
{
    CSmbiosRecord record;
    // The fixture under the test directory holds a version 3.2 table whose type 2 structure has
    // six strings.
    ASSERT_TRUE(record.Read(std::filesystem::path(TESSALY_TEST_DIR) / "fixture/smbios/full"));
    EXPECT_EQ(record.major, 3);
    EXPECT_EQ(record.minor, 2);
    const auto board = record.FindStructure(2);
    ASSERT_TRUE(board);
    // String numbers start at 1. Number 0 and numbers past the last string (7 here) return an
    // empty string.
    EXPECT_EQ(SmbiosString(*board, 1), "Board Maker");
    EXPECT_EQ(SmbiosString(*board, 6), "Slot");
    EXPECT_EQ(SmbiosString(*board, 7), "");
    EXPECT_EQ(SmbiosString(*board, 0), "");
    // SmbiosStringAt takes a byte offset into the structure's formatted area rather than a string
    // number. An offset outside the area returns an empty string.
    EXPECT_EQ(SmbiosStringAt(*board, 8), "ASSET-789");
    EXPECT_EQ(SmbiosStringAt(*board, 40), "");
    // The fixture table has no type 4 structure.
    EXPECT_FALSE(record.FindStructure(4));

    // A table cut inside a structure's strings yields nothing past the cut.
    record.table.resize(70);
    EXPECT_TRUE(record.FindStructure(0));
    EXPECT_FALSE(record.FindStructure(1));
    // Read returns false for a path that cannot be read.
    EXPECT_FALSE(CSmbiosRecord().Read("/nonexistent"));
}
