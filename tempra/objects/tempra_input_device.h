// The Tempra box as an input device of the run: it owns the client driver,
// opens the box chosen by index (or the next available one), turns the
// driver's button events into raw input records with their sequence
// checked, reports the driver's event-log messages, and holds the feature
// objects through which a script reaches the rest of the box.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"
#include "media/soundpath/support_direct_sound_create.h"
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/tempra_identity.h"
#include "tempra/objects/tempra_analog_in.h"
#include "tempra/objects/tempra_analog_out.h"
#include "tempra/objects/tempra_audio.h"
#include "tempra/objects/tempra_category.h"
#include "tempra/objects/tempra_direct_sound.h"
#include "tempra/objects/tempra_echo.h"
#include "tempra/objects/tempra_features.h"
#include "tempra/objects/tempra_tasks.h"

// What a script's Open passes, as its record holds it.
struct TempraDeviceInfo
{
    int32_t DeviceIndex;
    int32_t CollectionMode;
    int32_t AudioOutMixMode;
    int32_t AudioOutMixSize;
    double AudioOutBufferSize;
    int32_t StartupSequenceEnabled;
    qzHSTRING EmulateDeviceName;
};

class CTempraInputDevice : public CInputDevice, public ISupportDirectSoundCreate
{
public:
    CTempraInputDevice();
    // A device over a client driver of the caller's (tests).
    explicit CTempraInputDevice(std::unique_ptr<CTempraClientDriverBase> driver);

    // The module-wide device table; tests give their own (null: the real one).
    using DeviceTableFactory = std::function<std::unique_ptr<CTempraIdentityTable>()>;
    static void SetDeviceTableFactory(DeviceTableFactory factory);
    // What OpenDevice waits after a successful open, in milliseconds;
    // tests shorten it.
    static void SetSettleTimes(uint32_t startupMs, uint32_t settleMs);

    std::string GetTypeName() const override { return "TempraInputDevice"; }
    CEchoClientCollection* GetEchoClients() override;

    // The script's Open: the settings, emulation, the framework's open
    // (10051 when it fails).
    void OpenWith(int32_t deviceIndex, int32_t collectionMode, bool startupSequence,
                  const std::string& emulateName);
    // The audio output's settings of the script's open record; a value of
    // 0 (a record that leaves them out) keeps the output's own.
    void ApplyAudioOutSettings(int32_t mixMode, int32_t mixSize, double bufferSize);
    // The last step of a script's open: every analog input channel stops
    // and every analog output is set to 0.0, in index order.
    void SettleAnalogLines();
    void UpdateRawInputData(bool leaveEchoClients) override;
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    void SignalClockStop(bool stopped) override;

    // 19009 unless open, 19024 without client driver, 19009 without its
    // driver device; the client driver otherwise.
    CTempraClientDriverBase& Check();
    CTempraClientDriverBase* GetClientDriver() const { return m_pDriver.get(); }
    bool IsDriverOpen() const { return m_pDriver && m_pDriver->IsOpen(); }
    bool IsEmulating() const;

    // Script members (each runs the checks).
    int32_t GetDeviceIndex();
    bool GetCacheProperties();
    void SetCacheProperties(bool on);
    double GetPhotoSensorGain();
    void SetPhotoSensorGain(double gain);
    double GetPhotoSensorOnsetThreshold();
    void SetPhotoSensorOnsetThreshold(double value);
    double GetPhotoSensorOffsetThreshold();
    void SetPhotoSensorOffsetThreshold(double value);
    bool GetStartupSequenceEnabled();
    void SetStartupSequenceEnabled(bool on);
    bool GetAutoSyncEnabled();
    void SetAutoSyncEnabled(bool on);
    int32_t GetDebounce(int32_t response);
    void SetDebounce(int32_t response, int32_t debounce);
    bool GetPseudoButtonEnabled(int32_t response);
    void SetPseudoButtonEnabled(int32_t response, bool enabled);
    void PhotoSensorAutoGain();
    void Sync(int32_t milliseconds);
    void UnSync();
    void AddDriftSample();
    void LogDriftSamples(const std::string* filename);
    // With a reference for the caller, after the checks; null when absent.
    CTempraBoxInfo* GetBoxInfo();
    CTempraLED* GetLED();
    CTempraDigitalOut* GetDigitalOut();
    CTempraDigitalIn* GetDigitalIn();
    CTempraPulseGenerator* GetPulseGenerator();
    CTempraAnalogIn* GetAnalogIn();
    CTempraAnalogOut* GetAnalogOut();
    CTempraAnalogOut* AnalogOut() const { return m_pAnalogOut.Get(); }
    CTempraAudioIn* GetAudioIn();
    CTempraAudioOut* GetAudioOut();
    // Without the checks or a reference; null when closed.
    CTempraAudioIn* AudioIn() const { return m_pAudioIn.Get(); }
    CTempraAudioOut* AudioOut() const { return m_pAudioOut.Get(); }

    // ToneKit's output object on the box: the sound emulation. E_POINTER,
    // E_UNEXPECTED without a driver device, E_ACCESSDENIED while closed,
    // E_FAIL without the emulation.
    dsound::HRESULT DirectSoundCreate(const dsound::GUID* device, dsound::IDirectSound** out,
                                      void* outer) override;
    // The emulation's mix settings: the block in milliseconds (0 without
    // it); a size outside 6 to 500 gives -33, no emulation -2.
    int32_t GetMixSize();
    int32_t SetMixSize(int32_t milliseconds);
    bool IsEmulationIdle();
    void SetEmulationIdle(bool idle);
    bool IsEmulationPlaying();
    // Milliseconds at which the box ran out of sound while the mixer was
    // meant to keep it fed; at most 100 are kept.
    const std::vector<uint32_t>& GetAudioUnderflows() const { return m_underflows; }
    CTempraDigitalOut* DigitalOut() const { return m_pDigitalOut.Get(); }
    CTempraLED* LED() const { return m_pLED.Get(); }
    CTempraPulseGenerator* PulseGenerator() const { return m_pPulseGenerator.Get(); }
    // One performed task's timing, kept for the statistics file that the
    // close writes; the oldest go beyond 10,000.
    void AddTaskStatistic(const std::string& action, const std::string& parameter, uint64_t start,
                          uint64_t finish);
    size_t GetTaskStatisticCount() const { return m_taskStatistics.size(); }
    // The start times of the kept records, oldest first.
    std::vector<uint64_t> GetTaskStatisticStarts() const;
    // Milliseconds on the run's clock at which the history was read too soon
    // after a digital output write; at most 100 are kept.
    void AddSuccessiveOperation(uint32_t ms);
    const std::vector<uint32_t>& GetSuccessiveOperations() const { return m_successive; }
    // The analog input without the checks or a reference; null when closed.
    CTempraAnalogIn* AnalogIn() const { return m_pAnalogIn.Get(); }
    // The latest button event as a response (reference for the caller); null
    // without one.
    CResponseData* GetCurrentTempraResponse();

    uint32_t GetAutoSyncDisabledCount() const { return m_nAutoSyncDisabled; }
    uint32_t GetProcessedCount() const { return m_nProcessed; }
    uint32_t GetAcceptedCount() const { return m_nAccepted; }

protected:
    ~CTempraInputDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;
    CTask* AllocateNewTask() override;

private:
    // Analog-input channel 4 takes the box's photo sensor.
    static constexpr int32_t kPhotoSensorChannel = 4;
    CRteTempraAnalogInChannel& PhotoSensorChannel(const char* operation, const char* withoutAnalogIn);
    void CreateFeatures(const TEMPRA_IDENTITY_ENTRY* entry);
    void ReleaseFeatures();
    void CreateFixedTasks();
    void CloseFixedTasks();
    void WriteTaskStatistics();
    void DrainRawInput();
    void TakeEventLogMessage();
    [[noreturn]] void ThrowSequenceMismatch(CRawInputData& record);

    int32_t m_nDeviceIndex = 0;
    bool m_bStartupSequence = false;
    uint32_t m_nProcessed = 0;
    uint32_t m_nAccepted = 0;
    uint32_t m_nAutoSyncDisabled = 0;
    std::vector<uint32_t> m_successive;
    struct TaskStatistic
    {
        std::string action;
        std::string parameter;
        uint64_t start = 0;
        uint64_t finish = 0;
    };
    std::deque<TaskStatistic> m_taskStatistics;
    std::unique_ptr<CTempraClientDriverBase> m_pDriver;
    CRtePtr<CTempraBoxInfo> m_pBoxInfo;
    CRtePtr<CTempraLED> m_pLED;
    CRtePtr<CTempraDigitalOut> m_pDigitalOut;
    CRtePtr<CTempraDigitalIn> m_pDigitalIn;
    CRtePtr<CTempraPulseGenerator> m_pPulseGenerator;
    CRtePtr<CTempraAnalogIn> m_pAnalogIn;
    CRtePtr<CTempraAnalogOut> m_pAnalogOut;
    CRtePtr<CTempraAudioIn> m_pAudioIn;
    CRtePtr<CTempraAudioOut> m_pAudioOut;
    // The box's audio-out stream as the sound mixer drives it.
    class SoundStream final : public ITempraSoundStream
    {
    public:
        explicit SoundStream(CTempraInputDevice& device) : m_device(device) {}
        int32_t StartStream() override;
        int32_t StopStream() override;
        int32_t ResetStreamPosition() override;
        int32_t PostStreamTransfer(const uint8_t* data, uint32_t size) override;
        int32_t FinishStreamTransfer() override;
        int32_t AbortStreamTransfer() override;
        int32_t GetStreamPosition(uint64_t& frames) override;
        TempraEvent* GetStreamTransferEvent() override;

    private:
        CTempraInputDevice& m_device;
    };
    SoundStream m_soundStream{*this};
    CDirectSoundTempra* m_pDirectSound = nullptr;
    void ReleaseDirectSound();
    std::vector<uint32_t> m_underflows;
    CRtePtr<CTempraDeviceEchoClientManager> m_pEchoClients;
    CRtePtr<CTempraFixedTask> m_pSyncTask;
    CRtePtr<CTempraFixedTask> m_pStartTask;
    CRtePtr<CTempraFixedTask> m_pFinishTask;
    // The report's lines of the open box: name, text, or a number when
    // the text is empty. Kept at close for later saves.
    struct ReportItem
    {
        std::string name;
        std::string text;
        int64_t number = 0;
        bool isNumber = false;
    };
    std::vector<ReportItem> CollectReport() const;
    std::vector<ReportItem> m_saved;
    bool m_bSaved = false;
};
