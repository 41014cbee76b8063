// The network-time clock object.
#include "clocks/NetTimeKit/sntp_clock.h"

#include <dlfcn.h>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/common/clock_report.h"
#include "common/date_time.h"
#include "common/rte_exception.h"
#include "platform/text/format.h"

using tessaly::Format;
using tessaly::xml::XmlTypedValue;

namespace
{

// Seconds from the NTP epoch (1900-01-01) to the Unix epoch (1970-01-01).
constexpr uint64_t kNtpToUnixSeconds = 2'208'988'800ULL;
// Seconds from 1601-01-01, where FILETIME counts from, to 1900-01-01: 109 207 days of 86 400 s.
constexpr uint64_t kNtpToFileTimeSeconds = 9'435'484'800ULL;
// Relative to the application-data folder; BuildClockPath turns its backslashes into '/'.
constexpr const char* kTrueFrequencyFile = "Zvk\\Tessaly\\3.0\\TrueFrequency.ini";

// Keeps the module that holds this code loaded while a clock exists.
void* PinThisModule()
{
    // dladdr finds the shared object that holds this function. dlopen with RTLD_NOLOAD loads
    // nothing and only adds a reference, which OnUnInit's dlclose drops.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&PinThisModule), &info) == 0 || info.dli_fname == nullptr)
    {
        return nullptr;
    }
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

const GUID& ClockGuid()
{
    // A function-local static: parsed once, on first use, even with concurrent callers.
    static const GUID guid = []
    {
        GUID value{};
        ParseCanonicalGuid(CSNTPCClockWrapper::kGuidText, value);
        return value;
    }();
    return guid;
}

struct OriginTexts
{
    uint32_t seconds;  // NTP seconds
    uint32_t fraction; // 32-bit NTP fraction
    uint32_t unixSeconds;
    uint32_t unixMicroseconds;
    uint64_t fileTime;
};

// For example, a fraction of 0x80000000 gives 500000 microseconds. The Unix seconds wrap modulo
// 2^32 for NTP seconds before 1970.
OriginTexts OriginOf(uint32_t seconds, uint32_t fraction)
{
    OriginTexts o{seconds, fraction, 0, 0, 0};
    o.unixSeconds = static_cast<uint32_t>(seconds - kNtpToUnixSeconds);
    o.unixMicroseconds = static_cast<uint32_t>((uint64_t{fraction} * 1'000'000) >> 32);
    // 100-ns ticks since 1601: (seconds + 9 435 484 800) * 10^7, plus the fraction scaled to 10^7
    // ticks per second.
    o.fileTime =
        (seconds + kNtpToFileTimeSeconds) * 10'000'000ULL + ((uint64_t{fraction} * 10'000'000ULL) >> 32);
    return o;
}

} // namespace

SntpClockEnvironment SntpClockEnvironment::Default()
{
    SntpClockEnvironment environment;
    environment.moduleSettingsFile = DefaultModuleSettingsFile();
    environment.experimentsFolder = DefaultExperimentsFolder();
    // The user settings file lies directly in the experiments folder.
    environment.userSettingsFile = BuildClockPath(environment.experimentsFolder, "NetTimeKit.ini");
    environment.applicationDataFolder = DefaultApplicationDataFolder();
    return environment;
}

CSNTPCClockWrapper::CSNTPCClockWrapper() : CSNTPCClockWrapper(SntpClockEnvironment::Default()) {}

CSNTPCClockWrapper::CSNTPCClockWrapper(SntpClockEnvironment environment)
    : m_environment(std::move(environment))
{
    SetDescription(kDescription);
    // Null when the module could not be found; OnUnInit then has nothing to release.
    m_modulePin = PinThisModule();
}

CSNTPCClockWrapper::~CSNTPCClockWrapper()
{
    // Stops polling, saves the frequency and releases the pin; when OnUnInit has already run, this
    // call finds no client and a null pin.
    OnUnInit();
}

const GUID& CSNTPCClockWrapper::GetGuid() const
{
    return ClockGuid();
}

std::string CSNTPCClockWrapper::BuildPath(std::string_view folder, std::string_view file)
{
    return BuildClockPath(folder, file);
}

std::string CSNTPCClockWrapper::GetFilenameTrueFrequency()
{
    // Without an application-data folder the true frequency is neither read nor saved.
    if (m_environment.applicationDataFolder.empty())
    {
        return std::string();
    }
    return BuildPath(m_environment.applicationDataFolder, kTrueFrequencyFile);
}

std::string CSNTPCClockWrapper::DescribeSettingsFiles(const NetTimeSettings& settings) const
{
    const auto describe = [](const std::filesystem::path& file)
    {
        std::error_code ec;
        // The error-code overload does not throw; an absent or unreadable path is shown as
        // missing.
        return file.string() + (std::filesystem::is_regular_file(file, ec) ? "" : " (missing)");
    };
    std::string text = "Settings files: ";
    text += m_environment.moduleSettingsFile.empty() ? std::string("(no module folder)")
                                                     : describe(m_environment.moduleSettingsFile);
    text += "; ";
    if (m_environment.userSettingsFile.empty())
        text += "(no experiments folder)";
    else if (settings.prohibitUserSettings != 0)
        text += m_environment.userSettingsFile.string() + " (not read: ProhibitUserSettings)";
    else
        text += describe(m_environment.userSettingsFile);
    return text;
}

int CSNTPCClockWrapper::OnInit()
{
    // A second initialisation starts from a fresh client.
    if (m_client)
    {
        // Stopped before the client is destroyed, so no thread runs on a client that is going
        // away.
        m_client->StopPolling();
        m_client.reset();
    }
    // Defaults first, then the module file, then the user file. The module file's
    // ProhibitUserSettings decides whether the user file is read at all.
    NetTimeSettings settings;
    if (!m_environment.moduleSettingsFile.empty())
    {
        settings.ReadFrom(tessaly::IniFile(m_environment.moduleSettingsFile));
    }
    if (settings.prohibitUserSettings == 0 && !m_environment.userSettingsFile.empty())
    {
        settings.ReadFrom(tessaly::IniFile(m_environment.userSettingsFile));
    }
    // Kept even when the check below throws, so that GetInformation can show the rejected server.
    m_settings = settings;
    try
    {
        CheckServerAddress(settings.ip, settings.localOnly != 0);
        CheckServerPort(settings.port);
    }
    catch (const CRteException& e)
    {
        // The server is only ever wrong in a settings file: say which files
        // were read, so that the lab knows where to put it.
        throw CRteException(static_cast<int32_t>(e.ErrNum()),
                            std::string(e.ErrMsg()) + "\n" + DescribeSettingsFiles(settings), e.IsFatal());
    }

    int64_t trueFrequency = 0;
    const std::string trueFrequencyFile = GetFilenameTrueFrequency();
    if (!trueFrequencyFile.empty())
    {
        // A missing file or key gives "0", which ParseInt64Text reads as 0, and the client then
        // keeps its nominal frequency.
        std::string text = tessaly::IniFile(trueFrequencyFile).GetString("SNTP", "TrueFrequency", "0");
        // At most 100 characters are parsed; whatever follows is ignored.
        if (text.size() > 100)
        {
            text.resize(100);
        }
        trueFrequency = ParseInt64Text(text);
    }

    SntpClientSettings clientSettings;
    clientSettings.folder = m_environment.experimentsFolder;
    clientSettings.port = settings.port;
    clientSettings.pollInterval = settings.pollInterval;
    clientSettings.timeout = settings.timeout;
    clientSettings.storedTrueFrequency = trueFrequency;
    clientSettings.logLevel = settings.log;
    clientSettings.server = settings.ip;
    // A counter given in the environment replaces the process's performance counter.
    tessaly::ICounter& counter = m_environment.counter ? *m_environment.counter : tessaly::CurrentCounter();
    m_client = std::make_unique<CSNTPClient>(clientSettings, counter, m_environment.transportFactory);
    m_client->SetLogFolder(m_environment.logFolder);
    // On failure the client stays in place; the next OnInit or OnUnInit discards it.
    if (!m_client->StartPolling(static_cast<uint32_t>(settings.affinity)))
    {
        throw CRteException(20103, "Could not connect to NTP server", false);
    }

    const uint64_t t = m_client->GetNtpTime();
    m_originTime = m_startTime = t;
    m_lastTime.store(t, std::memory_order_relaxed);
    // The units split into NTP seconds (t >> 24) and a 32-bit fraction whose low byte is zero: low
    // bits 0x800000 give fraction 0x80000000, half a second.
    const uint32_t seconds = static_cast<uint32_t>(t >> 24);
    const uint32_t fraction = static_cast<uint32_t>((t & 0xFFFFFF) << 8);
    SetReservedValue(kReservedSeconds, static_cast<int32_t>(seconds));
    SetReservedValue(kReservedFraction, static_cast<int32_t>(fraction));

    // The server's date and time, through the local calendar.
    const int64_t unixSeconds = static_cast<int64_t>(t >> 24) - static_cast<int64_t>(kNtpToUnixSeconds);
    CDateTime start;
    start.SetFromLocal(unixSeconds + int64_t{CDateTime::LocalOffsetMinutes()} * 60);
    SetDateTimeStart(start);
    SetSystemTimeStart(CurrentClockSystemTime());
    // Only the low 32 bits of the client time: the 24 fraction bits and the low 8 bits of the
    // seconds.
    SetZeroTime(static_cast<uint32_t>(t));
    return 1;
}

void CSNTPCClockWrapper::Start()
{
    if (m_client)
    {
        // m_originTime is left as it is, so Read keeps counting from OnInit.
        m_startTime = m_client->GetNtpTime();
    }
}

void CSNTPCClockWrapper::Stop()
{
    if (m_client)
    {
        m_stopTime = m_client->GetNtpTime();
        // Polling stops but the client stays; Read goes on extrapolating from the last published
        // base.
        m_client->StopPolling();
    }
}

int CSNTPCClockWrapper::OnUnInit()
{
    if (m_client)
    {
        // The thread leaves the calibrated frequency behind when it ends.
        m_client->StopPolling();
        // Saved after the thread has ended, so the value is the frequency the thread left; the
        // next OnInit reads it back.
        const std::string file = GetFilenameTrueFrequency();
        if (!file.empty())
        {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
            // A failed write only emits a debug text, and uninitialisation still returns 1.
            if (!tessaly::IniFile(file).WriteString("SNTP", "TrueFrequency",
                                                    Format("%I64d", m_client->GetTrueFrequency())))
            {
                SntpDebugText("*** Could not save the true frequency\n");
            }
        }
        m_client.reset();
    }
    if (m_modulePin != nullptr)
    {
        // Released last, after the client and its thread are gone, because they run code from this
        // module.
        dlclose(m_modulePin);
        m_modulePin = nullptr;
    }
    return 1;
}

uint64_t CSNTPCClockWrapper::Read()
{
    if (!m_client)
    {
        return 0;
    }
    uint64_t now = m_client->GetNtpTime();
    // The latest time handed out, on any thread, only moves forward.
    uint64_t last = m_lastTime.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads last, so the loop ends once now is stored or
    // another thread has stored a time at least as late; spurious failures simply retry.
    while (now > last && !m_lastTime.compare_exchange_weak(last, now, std::memory_order_relaxed))
    {
    }
    // A reader that lost the race returns the later time: now 100 and last 120 give 120, so no
    // caller sees time run back even when the base moves back.
    if (now < last)
    {
        now = last;
    }
    // Elapsed since OnInit in 100-ns ticks; 2^24 units (one second) give 10 000 000.
    return sntp::HundredNsFromUnits(now - m_originTime);
}

uint32_t CSNTPCClockWrapper::GetTimeMillisec()
{
    // 100-ns ticks times 0.0001 give milliseconds; the cast to 32 bits wraps after 2^32 ms, about
    // 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(Read()) * 0.0001));
}

uint64_t CSNTPCClockWrapper::GetTimeMicrosec()
{
    return static_cast<uint64_t>(static_cast<double>(Read()) * 0.1);
}

int64_t CSNTPCClockWrapper::GetNumberOfMinutesUntilRollover()
{
    // What remains before GetTime's 32-bit value wraps; the divisions by 1000 and 60000 read that
    // value as milliseconds.
    const uint32_t left = 0xFFFFFFFFu - GetTime();
    SetTimeUntilRolloverSeconds(left / 1000);
    return left / 60000;
}

std::string CSNTPCClockWrapper::GetStartTimeNative()
{
    // The fraction is printed as a whole number of 2^-32 s, not as decimals: half a second shows
    // as "<seconds>.2147483648".
    return Format("%u.%u", static_cast<uint32_t>(GetReservedValue(kReservedSeconds)),
                  static_cast<uint32_t>(GetReservedValue(kReservedFraction)));
}

std::string CSNTPCClockWrapper::VersionText() const
{
    return Format("%i.%i.%i.%i", TESSALY_VERSION_MAJOR, TESSALY_VERSION_MINOR, TESSALY_VERSION_INTERNAL,
                  TESSALY_VERSION_BUILD);
}

std::string CSNTPCClockWrapper::GetInformation()
{
    const uint32_t seconds = static_cast<uint32_t>(GetReservedValue(kReservedSeconds));
    const uint32_t fraction = static_cast<uint32_t>(GetReservedValue(kReservedFraction));
    const OriginTexts o = OriginOf(seconds, fraction);
    // Before a successful OnInit the settings stand in for the client's.
    const std::string server = m_client ? m_client->GetServer() : m_settings.ip;
    const int32_t port = m_client ? m_client->GetPort() : m_settings.port;

    std::string text = "<?xml version=\"1.0\"?><Clock>";
    text += "<Description>" + GetDescription() + "</Description>";
    text += "<Version>" + VersionText() + "</Version>";
    text += "<StartTime><DateUtc>" + FormatClockDateTextUtc(GetDateTimeStart().GetValue()) + "</DateUtc>";
    text += Format("<Timestamp>%i</Timestamp>", GetZeroTime());
    text += "<Native>" + GetStartTimeNative() + "</Native>";
    text += Format("<Native1>%u</Native1><Native2>%u</Native2>", o.seconds, o.fraction);
    text += Format("<UnixSec>%u</UnixSec><UnixUsec>%u</UnixUsec>", o.unixSeconds, o.unixMicroseconds);
    text += Format("<FILETIME>%I64u</FILETIME></StartTime>", o.fileTime);
    text += "<NTPServer><IP>" + server + "</IP>" + Format("<Port>%i</Port>", port) + "</NTPServer>";
    text += "</Clock>";
    return text;
}

void CSNTPCClockWrapper::SaveClockInfo(const XmlNode& node)
{
    // Nothing is written without a node or a client.
    if (!node || !m_client)
    {
        return;
    }
    const CSntpStatistics s = m_client->GetStatistics();
    const uint32_t seconds = static_cast<uint32_t>(GetReservedValue(kReservedSeconds));
    const uint32_t fraction = static_cast<uint32_t>(GetReservedValue(kReservedFraction));
    const OriginTexts o = OriginOf(seconds, fraction);
    // The share of samples whose round trip was discarded, 3 of 60 giving 0.05; 0 before any
    // sample, so nothing divides by zero.
    const double discardRatio =
        s.sampleCount ? static_cast<double>(s.discardedRoundTrips) / static_cast<double>(s.sampleCount) : 0.0;

    AddClockProperty(node, "Name", "string", XmlTypedValue::String("SNTPClock"));
    AddClockProperty(node, "Description", "string", XmlTypedValue::String(GetDescription()));
    AddClockProperty(node, "Scale", "r8", XmlTypedValue::Double(GetScale()));
    AddClockProperty(node, "Version", "string", XmlTypedValue::String(VersionText()));
    AddClockProperty(node, "StartTimeDateUtc", "string",
                     XmlTypedValue::String(FormatClockDateTextUtc(GetDateTimeStart().GetValue())));
    AddClockProperty(node, "StartTimestamp", "ui4", XmlTypedValue::UInt32(GetZeroTime()));
    AddClockProperty(node, "StartTimestampUnixSec", "ui4", XmlTypedValue::UInt32(o.unixSeconds));
    AddClockProperty(node, "StartTimestampUnixUSec", "ui4", XmlTypedValue::UInt32(o.unixMicroseconds));
    AddClockProperty(node, "StartTimestampFileTime", "ui8", XmlTypedValue::UInt64(o.fileTime));
    AddClockProperty(node, "Native1", "ui4", XmlTypedValue::UInt32(o.seconds));
    AddClockProperty(node, "Native2", "ui4", XmlTypedValue::UInt32(o.fraction));
    AddClockProperty(node, "ServerAddress", "string", XmlTypedValue::String(m_client->GetServer()));
    AddClockProperty(node, "ServerPort", "ui4",
                     XmlTypedValue::UInt32(static_cast<uint32_t>(m_client->GetPort())));
    // Before the first counted poll the extremes still hold their start values.
    AddClockProperty(node, "MinOffset", "long", XmlTypedValue::Int64(s.sampleCount ? s.minOffset : 0));
    AddClockProperty(node, "MaxOffset", "long", XmlTypedValue::Int64(s.sampleCount ? s.maxOffset : 0));
    AddClockProperty(node, "MeanOffset", "r8", XmlTypedValue::Double(s.meanOffset));
    AddClockProperty(node, "MeanRoundTrip", "r8", XmlTypedValue::Double(s.meanRoundTrip));
    AddClockProperty(node, "MeanProcessingTime", "r8", XmlTypedValue::Double(s.meanProcessingTime));
    AddClockProperty(node, "MeanPollInterval", "r8", XmlTypedValue::Double(s.meanPollInterval));
    AddClockProperty(node, "UDPTimeouts", "ui4", XmlTypedValue::UInt32(s.udpTimeouts));
    AddClockProperty(node, "DiscardRatio", "r8", XmlTypedValue::Double(discardRatio));
    AddClockProperty(node, "ClockJumped", "boolean", XmlTypedValue::Boolean(s.clockJumped));
    AddClockProperty(node, "Guid", "string", XmlTypedValue::String(CanonicalGuidText(GetGuid())));
}
