// The realtime clock of NetTimeKit: the network-time client's time presented
// through the CClock interface, counted from the end of initialisation, with
// its settings files, the saved true counter frequency and its reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "clocks/NetTimeKit/nettime_settings.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "core/runtime/clock.h"
#include "platform/export.h"

// Where the clock finds its settings and peers; the default is the real
// places, tests give their own.
struct SntpClockEnvironment
{
    std::filesystem::path moduleSettingsFile;
    std::filesystem::path userSettingsFile;
    std::string experimentsFolder;
    // The folder that holds "Zvk/Tessaly/3.0/TrueFrequency.ini"; empty: none.
    std::string applicationDataFolder;
    std::filesystem::path logFolder;       // empty: the current folder
    tessaly::ICounter* counter = nullptr;  // null: the process's counter
    SntpTransportFactory transportFactory; // empty: UDP

    static SntpClockEnvironment Default();
};

class TESSALY_EXPORT CSNTPCClockWrapper : public CClock
{
public:
    static constexpr const char* kDescription = "Tessaly SNTP Realtime Clock";
    static constexpr const char* kGuidText = "{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}";
    static constexpr int32_t kReservedSeconds = 1001;
    static constexpr int32_t kReservedFraction = 1002;

    CSNTPCClockWrapper();
    explicit CSNTPCClockWrapper(SntpClockEnvironment environment);
    ~CSNTPCClockWrapper() override;

    int OnInit() override;
    void Start() override;
    void Stop() override;
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    int OnUnInit() override;
    std::string GetInformation() override;
    int64_t GetNumberOfMinutesUntilRollover() override;
    uint32_t GetTime() override { return GetTimeMillisec(); }
    uint32_t GetTimeMillisec() override;
    uint64_t GetTimeMicrosec() override;
    void OnSetScale() override {}
    void ResetScale() override { StoreScale(1.0); }
    const GUID& GetGuid() const override;
    std::string GetStartTimeNative() override;
    bool IsPaused() const override { return false; }
    void SaveClockInfo(const XmlNode& node) override;

    // The full name of the true-frequency file; empty when there is no
    // application-data folder.
    virtual std::string GetFilenameTrueFrequency();
    virtual std::string BuildPath(std::string_view folder, std::string_view file);

    // The settings in effect after the last OnInit read them.
    const NetTimeSettings& GetSettings() const { return m_settings; }
    CSNTPClient* GetClient() const { return m_client.get(); }

protected:
    // 100-ns units since the end of OnInit; never less than an earlier result.
    uint64_t Read();

private:
    std::string VersionText() const;
    // The settings files OnInit read, each marked when it was missing or
    // not read, for the message of a refused server address.
    std::string DescribeSettingsFiles(const NetTimeSettings& settings) const;

    SntpClockEnvironment m_environment;
    NetTimeSettings m_settings;
    uint64_t m_originTime = 0;
    uint64_t m_startTime = 0;
    uint64_t m_stopTime = 0;
    std::atomic<uint64_t> m_lastTime{0};
    void* m_modulePin = nullptr;
    std::unique_ptr<CSNTPClient> m_client;
};
