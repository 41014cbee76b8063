// Readers of the machine's identity for the advisor.
#include "core/advisor/system_info.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "platform/settings/settings_store.h"
#include "platform/text/format.h"

namespace fs = std::filesystem;

namespace
{

// Returns the file's first line with trailing line-break and space characters removed; a missing
// or unreadable file gives an empty string, which callers treat as no value.
std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (in)
        std::getline(in, line);
    // getline already drops the '\n', so this loop strips a trailing '\r' and spaces, e.g. "0-7
    // \r" becomes "0-7"; leading spaces stay.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Parses the leading integer of the file's first line. A sign is allowed and anything after the
// digits is ignored. An empty, missing or non-numeric file yields no value, so callers can tell an
// absent value from 0.
std::optional<int64_t> ReadNumberFile(const fs::path& file)
{
    const std::string text = ReadFirstLine(file);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars does not skip leading whitespace, so " 3" gives no value.
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// Removes whitespace at both ends; the cast to unsigned char keeps isspace defined for bytes above
// 0x7F.
std::string Trim(std::string_view text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return std::string(text.substr(first, last - first));
}

// The numbers at the start of a dotted text: "6.1.0-18-amd64" gives 6, 1, 0.
std::vector<uint32_t> LeadingNumbers(std::string_view text)
{
    std::vector<uint32_t> numbers;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // At most three numbers are taken. Parsing stops at the first piece that is not a number or is
    // not followed by a dot, so "5" gives just 5 and an empty text gives none; a number too large
    // for 32 bits ends the list there.
    while (p < end && numbers.size() < 3)
    {
        uint32_t value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc())
            break;
        numbers.push_back(value);
        // "6.1." ends after 1, because p then reaches the end and the loop stops.
        if (next >= end || *next != '.')
            break;
        p = next + 1;
    }
    return numbers;
}

// Reads KEY=value lines into a map, and a missing file gives an empty map. Lines without '=' or
// beginning with '#' are skipped, keys and values are trimmed, and a later line with the same key
// replaces the earlier value.
std::map<std::string, std::string> ReadOsRelease(const fs::path& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line.starts_with('#'))
            continue;
        std::string value = Trim(std::string_view(line).substr(equals + 1));
        // One pair of matching outer quotes, double or single, is removed: NAME="Example OS" gives
        // Example OS, while a value opened with one quote kind and closed with the other keeps
        // both.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values[Trim(std::string_view(line).substr(0, equals))] = value;
    }
    return values;
}

// True for the prefix followed by at least one character, all of them digits: with prefix "cpu",
// "cpu0" and "cpu12" match, while "cpu", "cpufreq" and "cpuidle" do not.
bool IsNumberedEntry(const std::string& name, std::string_view prefix)
{
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Entries come in the order the directory yields them, unsorted. A missing folder, or an error
// while iterating, ends the list without throwing, so callers see fewer entries or none.
std::vector<fs::path> NumberedEntries(const fs::path& folder, std::string_view prefix)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (IsNumberedEntry(it->path().filename().string(), prefix))
            entries.push_back(it->path());
    return entries;
}

// Guards the lazily built processor record that qzxGetCpuInfo and ReleaseCpuInfo share.
std::mutex g_cpuInfoLock;
CCpuInfo* g_cpuInfo = nullptr;

} // namespace

// Parts the release lacks stay 0: a release of "5" sets only major.
COSVersionRecord COSVersionRecord::FromParts(const std::string& release, const std::string& version,
                                             const fs::path& osRelease)
{
    COSVersionRecord record;
    const std::vector<uint32_t> numbers = LeadingNumbers(release);
    if (numbers.size() > 0)
        record.major = numbers[0];
    if (numbers.size() > 1)
        record.minor = numbers[1];
    if (numbers.size() > 2)
        record.build = numbers[2];
    record.versionExtra = version;
    const auto values = ReadOsRelease(osRelease);
    auto value = [&](const char* key)
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    // The description falls back from PRETTY_NAME to NAME to "(unknown)", so it is never empty; ID
    // and VERSION_ID stay empty when the file lacks them.
    record.description = value("PRETTY_NAME");
    if (record.description.empty())
        record.description = value("NAME");
    if (record.description.empty())
        record.description = "(unknown)";
    record.distributionId = value("ID");
    record.distributionVersion = value("VERSION_ID");
    return record;
}

COSVersionRecord COSVersionRecord::Read()
{
    struct utsname names
    {
    };
    std::string release;
    std::string version;
    // When uname fails, release and version stay empty, which leaves major, minor and build at 0
    // and versionExtra empty.
    if (::uname(&names) == 0)
    {
        release = names.release;
        version = names.version;
    }
    std::error_code ec;
    // /etc/os-release wins when it exists. An error while checking counts as absent and falls back
    // to /usr/lib/os-release, which FromParts reads as an empty map if it is missing too.
    const fs::path osRelease = fs::exists("/etc/os-release", ec) ? "/etc/os-release" : "/usr/lib/os-release";
    return FromParts(release, version, osRelease);
}

// Three entries in the ID:VERSION_ID form that the list parser below accepts.
const char* DefaultVerifiedOperatingSystems()
{
    return "debian:12;ubuntu:22.04;ubuntu:24.04";
}

// Walks the ';'-separated list and returns true at the first entry whose ID equals distributionId
// exactly, case included, and whose version matches.
bool IsVerifiedOperatingSystem(const COSVersionRecord& record, const std::string& list)
{
    // An empty ID never matches, not even an entry with an empty ID, and the list is then not
    // parsed.
    if (record.distributionId.empty())
        return false;
    std::stringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ';'))
    {
        // Entries and both halves are trimmed, so " a : 12 " is read as ID a, version 12; empty
        // entries from ";;" give an empty ID and are skipped below.
        entry = Trim(entry);
        const size_t colon = entry.find(':');
        const std::string id = Trim(std::string_view(entry).substr(0, colon));
        // An entry without a colon gets version "*", so a bare ID accepts every version of that
        // distribution.
        const std::string version =
            colon == std::string::npos ? "*" : Trim(std::string_view(entry).substr(colon + 1));
        if (id.empty() || id != record.distributionId)
            continue;
        // A trailing '*' makes the rest a prefix: "22.*" accepts VERSION_ID 22.04, and "*" alone
        // accepts any VERSION_ID, the empty one included. Without '*' the versions must be equal,
        // so "12" does not accept "12.1".
        if (!version.empty() && version.back() == '*')
        {
            if (record.distributionVersion.starts_with(
                    std::string_view(version).substr(0, version.size() - 1)))
                return true;
        }
        else if (version == record.distributionVersion)
            return true;
    }
    return false;
}

bool IsVerifiedOperatingSystem(const COSVersionRecord& record)
{
    // When the stored setting is present it replaces the default list entirely; the default is
    // used only when the setting is missing.
    const tessaly::SettingsStore settings;
    return IsVerifiedOperatingSystem(record, settings.GetString("Software\\Halvane\\General",
                                                                "VerifiedOperatingSystems",
                                                                DefaultVerifiedOperatingSystems()));
}

int32_t CCpuInfo::Classify(int32_t packages, int32_t cores, int32_t logical)
{
    // Zero cores, as when nothing could be read, gives 8 and also keeps the division below from
    // dividing by zero.
    if (cores <= 0)
        return 8;
    // Integer division truncates: 3 logical processors over 2 cores gives 1, and fewer logical
    // processors than cores gives 0.
    const int32_t logicalPerCore = logical / cores;
    // More cores than packages selects the several-core codes. Example: 1 package, 4 cores and 8
    // logical processors give logicalPerCore 2, and since 4 < 8 the result is code 6; with 4
    // logical processors it is code 5.
    if (packages < cores)
        return logicalPerCore == 1 ? 5 : (cores >= logical ? 7 : 6);
    // One core per package: 1 package, 1 core and 2 logical processors give code 1, and 2
    // packages, 2 cores and 2 logical processors give code 4. A logicalPerCore of 0 with cores >=
    // logical gives code 2 here, or 7 above.
    return logicalPerCore == 1 ? 4 : (cores >= logical ? 2 : 1);
}

CCpuInfo::CCpuInfo()
{
    Read("/sys", "/proc/cpuinfo");
}

CCpuInfo::CCpuInfo(const fs::path& sys, const fs::path& cpuinfo)
{
    Read(sys, cpuinfo);
}

void CCpuInfo::Read(const fs::path& sys, const fs::path& cpuinfo)
{
    // The processor-count method: topology and caches as sysfs lists them.
    std::set<int64_t> packages;
    // Core ids repeat in each package, so a core is keyed by its (package, core) pair: two
    // packages that each have core 0 count as two cores.
    std::set<std::pair<int64_t, int64_t>> cores;
    // Every CPU lists the caches it shares, so a cache is keyed by level, type and shared_cpu_list
    // and counted once. An L3 listed as "0-7" under eight CPUs counts once, while a core's L1 data
    // and L1 instruction caches differ in type and count as two.
    std::set<std::tuple<int64_t, std::string, std::string>> caches;
    int32_t logical = 0;
    for (const fs::path& cpu : NumberedEntries(sys / "devices/system/cpu", "cpu"))
    {
        const auto package = ReadNumberFile(cpu / "topology/physical_package_id");
        const auto core = ReadNumberFile(cpu / "topology/core_id");
        // A CPU that lacks either topology file adds nothing, neither to the logical count nor to
        // the caches.
        if (!package || !core)
            continue;
        ++logical;
        packages.insert(*package);
        cores.insert({*package, *core});
        for (const fs::path& cache : NumberedEntries(cpu / "cache", "index"))
            if (const auto level = ReadNumberFile(cache / "level"))
                caches.insert(
                    {*level, ReadFirstLine(cache / "type"), ReadFirstLine(cache / "shared_cpu_list")});
    }
    for (const auto& cache : caches)
    {
        switch (std::get<0>(cache))
        {
        case 1:
            ++CachesL1;
            break;
        case 2:
            ++CachesL2;
            break;
        case 3:
            ++CachesL3;
            break;
        default:
            ++CachesOther;
        }
    }
    // Zero when the node folder is missing.
    NumaNodes = static_cast<int32_t>(NumberedEntries(sys / "devices/system/node", "node").size());
    Cores = static_cast<int32_t>(cores.size());
    LogicalProcessors = logical;
    Packages = static_cast<int32_t>(packages.size());
    // Status 1 or 6 means hyper-threading is on; 5, 6 or 7 means several cores per package.
    Status = Classify(Packages, Cores, LogicalProcessors);
    HyperThreadingEnabled = Status == 1 || Status == 6;
    MultiCore = Status == 5 || Status == 6 || Status == 7;

    // The second method and the time-stamp counter: what the processor
    // reports of itself.
    std::ifstream in(cpuinfo);
    std::string line;
    std::set<int64_t> apicPackages;
    std::set<std::pair<int64_t, int64_t>> apicCores;
    int32_t processors = 0;
    int64_t physical = -1;
    bool constantTsc = false;
    bool nonstopTsc = false;
    bool flagsSeen = false;
    // Each "key : value" line is split at its first colon, and both sides are trimmed. Lines
    // without a colon, such as the blank lines between processors, are skipped. A missing file
    // leaves every value below at its default.
    while (std::getline(in, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, colon));
        const std::string value = Trim(std::string_view(line).substr(colon + 1));
        int64_t number = 0;
        const bool isNumber =
            std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc();
        // A "processor" line begins a new block and clears the physical id, so a core id in a
        // block with no physical id of its own is not filed under the previous package. cpu cores
        // keeps the last value seen, and siblings is divided only when a cpu cores line came
        // first: siblings 16 over cpu cores 8 gives LogicalPerCore 2.
        if (key == "processor")
        {
            ++processors;
            physical = -1;
        }
        else if (key == "physical id" && isNumber)
        {
            physical = number;
            apicPackages.insert(number);
        }
        else if (key == "core id" && isNumber && physical >= 0)
            apicCores.insert({physical, number});
        else if (key == "cpu cores" && isNumber)
            CoresPerPackage = static_cast<int32_t>(number);
        else if (key == "siblings" && isNumber && CoresPerPackage > 0)
            LogicalPerCore = static_cast<int32_t>(number) / CoresPerPackage;
        else if (key == "flags" && !flagsSeen)
        {
            // Only the first flags line is examined, word by word.
            flagsSeen = true;
            std::stringstream flags(value);
            std::string flag;
            while (flags >> flag)
            {
                constantTsc = constantTsc || flag == "constant_tsc";
                nonstopTsc = nonstopTsc || flag == "nonstop_tsc";
            }
        }
    }
    // The invariant counter needs both constant_tsc and nonstop_tsc; ConstantTsc is true whenever
    // constant_tsc is present.
    InvariantTsc = constantTsc && nonstopTsc;
    ConstantTsc = InvariantTsc || constantTsc;
    // Without any core ids, ApicStatus stays 8 and ApicPackages keeps its default of 1. The count
    // of processor lines serves as the logical count: 2 physical ids, 8 (id, core) pairs and 16
    // processor lines give code 6.
    if (!apicCores.empty())
    {
        ApicStatus = Classify(static_cast<int32_t>(apicPackages.size()),
                              static_cast<int32_t>(apicCores.size()), processors);
        ApicPackages = static_cast<int32_t>(apicPackages.size());
    }
    ApicHyperThreadingEnabled = ApicStatus == 1 || ApicStatus == 6;
    ApicMultiCore = ApicStatus == 5 || ApicStatus == 6 || ApicStatus == 7;
}

// Builds the record on the first call, under the lock, and returns the same pointer afterwards
// without adding a reference. If building throws, the result is null and the next call tries
// again.
CCpuInfo* qzxGetCpuInfo()
{
    try
    {
        std::lock_guard guard(g_cpuInfoLock);
        if (g_cpuInfo == nullptr)
            g_cpuInfo = new CCpuInfo();
        return g_cpuInfo;
    }
    catch (...)
    {
        return nullptr;
    }
}

// The advisor's registration installs this as Term's CpuInfo release step. It deletes the record,
// so a pointer handed out earlier must not be used afterwards, and a later qzxGetCpuInfo builds a
// fresh record. A second call finds null and deletes nothing.
void ReleaseCpuInfo()
{
    std::lock_guard guard(g_cpuInfoLock);
    delete g_cpuInfo;
    g_cpuInfo = nullptr;
}

// Both files are read whole, in binary. On a false return, major, minor and table keep their
// previous values.
bool CSmbiosRecord::Read(const fs::path& folder)
{
    std::ifstream entry(folder / "smbios_entry_point", std::ios::binary);
    std::ifstream dmi(folder / "DMI", std::ios::binary);
    if (!entry || !dmi)
        return false;
    std::vector<uint8_t> point((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dmi)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return false;
    // The anchor tells the entry point's layout. The 64-bit "_SM3_" form holds the version at
    // bytes 7 and 8, and the 32-bit "_SM_" form at bytes 6 and 7, each after a size check; any
    // other anchor fails.
    if (point.size() >= 9 && std::equal(point.begin(), point.begin() + 5, "_SM3_"))
    {
        major = point[7];
        minor = point[8];
    }
    else if (point.size() >= 8 && std::equal(point.begin(), point.begin() + 4, "_SM_"))
    {
        major = point[6];
        minor = point[7];
    }
    else
        return false;
    // The table is replaced only once the entry point has been recognized.
    table = std::move(bytes);
    return true;
}

// Each structure starts with a type byte and the length of its formatted part, followed by its
// string set. The span returned covers the formatted part, the strings and the two closing zeros.
std::optional<std::span<const uint8_t>> CSmbiosRecord::FindStructure(uint8_t type) const
{
    size_t at = 0;
    while (at + 4 <= table.size())
    {
        const uint8_t length = table[at + 1];
        // A length below the 4-byte header, or one that reaches past the table, leaves no way to
        // find the next structure, so the search ends with none.
        if (length < 4 || at + length > table.size())
            return std::nullopt;
        // The string set ends with two zero bytes (an empty set is just those).
        size_t end = at + length;
        // Example: a structure of length 4 followed directly by two zeros gives end = at + 4 here
        // and at + 6 after the step below, which is the start of the next structure.
        while (end + 1 < table.size() && !(table[end] == 0 && table[end + 1] == 0))
            ++end;
        if (end + 1 >= table.size())
            return std::nullopt;
        end += 2;
        if (table[at] == type)
            return std::span<const uint8_t>(table.data() + at, end - at);
        // In SMBIOS, type 127 marks the end of the table, so the walk stops there; because the
        // type is compared first, asking for 127 itself returns that structure.
        if (table[at] == 127)
            return std::nullopt;
        at = end;
    }
    return std::nullopt;
}

std::string SmbiosString(std::span<const uint8_t> structure, uint8_t number)
{
    if (number == 0 || structure.size() < 2)
        return {};
    // The strings begin right after the formatted part, whose length is byte 1.
    size_t at = structure[1];
    // The loop stops at an empty string, which ends the set, or at the end of the span. Example:
    // strings "Ab" and "Cd" and then the final zero: number 2 gives "Cd", while number 3 reaches
    // the empty string and gives an empty result.
    for (uint8_t n = 1; at < structure.size() && structure[at] != 0; ++n)
    {
        size_t end = at;
        while (end < structure.size() && structure[end] != 0)
            ++end;
        if (n == number)
        {
            std::string text;
            for (size_t i = at; i < end; ++i)
                text.push_back(structure[i] >= 0x20 && structure[i] <= 0x7E ? static_cast<char>(structure[i])
                                                                            : '*');
            return text;
        }
        at = end + 1;
    }
    return {};
}

std::string SmbiosStringAt(std::span<const uint8_t> structure, size_t offset)
{
    // The offset must lie inside both the formatted part and the span, or the result is empty.
    // Example: a byte at offset 4 holding 2 returns the structure's second string.
    if (structure.size() < 2 || offset >= structure[1] || offset >= structure.size())
        return {};
    return SmbiosString(structure, structure[offset]);
}

// Each numeric entry of proc is one process. The entry's owner, compared with the caller's real
// user id from getuid, decides whether the process is kept.
std::vector<RunningProcess> ListUserProcesses(const fs::path& proc)
{
    std::vector<std::pair<int64_t, RunningProcess>> found;
    const uid_t user = ::getuid();
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::error_code ec;
    for (fs::directory_iterator it(proc, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        int64_t pid = 0;
        // Non-numeric entries such as "self" are skipped.
        if (name.empty() || std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc())
            continue;
        struct stat info
        {
        };
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != user)
            continue;
        RunningProcess process;
        process.imageName = ReadFirstLine(it->path() / "comm");
        // A process that ended between the listing and this read leaves comm unreadable, and
        // therefore empty, and is dropped like any other nameless entry.
        if (process.imageName.empty())
            continue;
        process.processId = name;
        process.workingSetKB = " ";
        {
            std::ifstream statm(it->path() / "statm");
            uint64_t size = 0;
            uint64_t resident = 0;
            // The second statm field counts resident pages; multiplied by the page size and
            // divided by 1000, it gives decimal kilobytes: 2500 pages of 4096 bytes give 10240. A
            // failed read leaves " ".
            if (statm >> size >> resident && pageSize > 0)
                process.workingSetKB = std::to_string(resident * static_cast<uint64_t>(pageSize) / 1000);
        }
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        // fileVersion always stays " ". The other three are filled only when the exe link can be
        // read, and size and time only when its target can also be stat'ed.
        process.imageFullName = process.imageSize = process.fileVersion = process.lastModified = " ";
        if (!linkError && !exe.empty())
        {
            process.imageFullName = exe.string();
            struct stat file
            {
            };
            if (::stat(exe.c_str(), &file) == 0)
            {
                process.imageSize = std::to_string(static_cast<uint64_t>(file.st_size));
                struct tm local
                {
                };
                const time_t modified = file.st_mtime;
                // Local time, written as month/day/year and then hours:minutes:seconds, each field
                // zero-padded.
                if (::localtime_r(&modified, &local) != nullptr)
                    process.lastModified =
                        tessaly::Format("%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                                        local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
            }
        }
        found.emplace_back(pid, std::move(process));
    }
    // Directory order is unspecified, so the entries are sorted by numeric pid; this puts 99
    // before 100, which comparing the names as text would not.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RunningProcess> processes;
    for (auto& entry : found)
        processes.push_back(std::move(entry.second));
    return processes;
}
