// The machine's identity for the advisor: the operating-system record
// (kernel release from uname, distribution from os-release), the processor
// topology from /sys and /proc/cpuinfo, the raw SMBIOS table when it is
// readable, and the user's own running processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/export.h"

// The version record: the kernel release split into major, minor and build,
// the distribution's names beside it. Platform, service-pack numbers, suite
// mask, product type and the reserved byte have no meaning here and stay 0.
struct TESSALY_EXPORT COSVersionRecord
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platform = 0;
    std::string versionExtra; // the kernel's version text
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = 0;
    uint8_t reserved = 0;
    std::string description;         // os-release PRETTY_NAME, "(unknown)" without
    std::string distributionId;      // os-release ID
    std::string distributionVersion; // os-release VERSION_ID

    // The running system.
    static COSVersionRecord Read();
    // From a kernel release text and an os-release file (tests).
    static COSVersionRecord FromParts(const std::string& release, const std::string& version,
                                      const std::filesystem::path& osRelease);
};

// Whether the distribution is one of the verified ones: the setting
// "VerifiedOperatingSystems" (entries ID:VERSION_ID separated by ";",
// a version ending in "*" matching any version with that beginning).
TESSALY_EXPORT bool IsVerifiedOperatingSystem(const COSVersionRecord& record);
TESSALY_EXPORT bool IsVerifiedOperatingSystem(const COSVersionRecord& record, const std::string& list);
// The list used when the setting is missing.
TESSALY_EXPORT const char* DefaultVerifiedOperatingSystems();

// Processor topology. Outcome codes: 1 one core per package with
// hyper-threading on, 2 capable but off, 4 without, 5 several cores with one
// logical processor each, 6 several cores with hyper-threading on, 7 capable
// but off, 8 unknown.
class TESSALY_EXPORT CCpuInfo
{
public:
    // Reads the running machine.
    CCpuInfo();
    // Reads below the given roots (tests): sys is the folder that holds
    // devices/system/cpu, cpuinfo the cpuinfo file.
    CCpuInfo(const std::filesystem::path& sys, const std::filesystem::path& cpuinfo);
    virtual ~CCpuInfo() = default;

    bool HyperThreadingEnabled = false;
    bool MultiCore = false;
    bool InvariantTsc = false;
    bool ConstantTsc = false;
    int32_t Status = 8;
    int32_t Cores = 0;
    int32_t LogicalProcessors = 0;
    int32_t Packages = 0;
    int32_t NumaNodes = 0;
    int32_t CachesL1 = 0;
    int32_t CachesL2 = 0;
    int32_t CachesL3 = 0;
    int32_t CachesOther = 0;
    // The second method: /proc/cpuinfo's physical and core ids.
    int32_t ApicStatus = 8;
    bool ApicHyperThreadingEnabled = false;
    bool ApicMultiCore = false;
    int32_t ApicPackages = 1;
    int32_t CoresPerPackage = 0;
    int32_t LogicalPerCore = 0;

    // The outcome code for the counts.
    static int32_t Classify(int32_t packages, int32_t cores, int32_t logical);

private:
    void Read(const std::filesystem::path& sys, const std::filesystem::path& cpuinfo);
};

// One reference per process: built on the first call, kept for the life of
// the module.
TESSALY_C_EXPORT CCpuInfo* qzxGetCpuInfo();
void ReleaseCpuInfo();

struct TESSALY_EXPORT CSmbiosRecord
{
    uint8_t major = 0;
    uint8_t minor = 0;
    std::vector<uint8_t> table;

    // Reads smbios_entry_point and DMI of the folder; false when either is
    // missing or unreadable.
    bool Read(const std::filesystem::path& folder = "/sys/firmware/dmi/tables");
    // The first structure of that type (formatted part and strings), or
    // none.
    std::optional<std::span<const uint8_t>> FindStructure(uint8_t type) const;
};
// String n (1-based) of a structure's string set, each byte outside 0x20
// to 0x7E written as "*"; empty for 0 or a missing string.
TESSALY_EXPORT std::string SmbiosString(std::span<const uint8_t> structure, uint8_t number);
// The string whose number stands at offset of the formatted part.
TESSALY_EXPORT std::string SmbiosStringAt(std::span<const uint8_t> structure, size_t offset);

struct TESSALY_EXPORT RunningProcess
{
    std::string imageName;
    std::string processId;
    std::string workingSetKB;
    std::string imageFullName;
    std::string imageSize;
    std::string fileVersion;
    std::string lastModified;
};
// The processes of the calling user with a name, by process id; a blank
// " " stands where a value is not available. proc is the proc folder.
TESSALY_EXPORT std::vector<RunningProcess> ListUserProcesses(const std::filesystem::path& proc = "/proc");
