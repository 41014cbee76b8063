// Recording (script classes SoundCaptureDevice and SoundCaptureBuffer): a
// device holds one input and the recording format; a capture buffer is one
// recording of at most its maximum length, started once, stopped by itself
// when full, and saved as a RIFF WAVE file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/device.h"
#include "media/soundpath/direct_sound.h"
#include "platform/clock/run_timeline.h"
#include "platform/sound/headless_input.h"
#include "platform/sound/sound_input.h"

class CSoundCaptureBuffer;

// Accepts only capture buffers (18002 for anything else).
class TESSALY_EXPORT CSoundCaptureBufferCollection : public CRteCollection
{
public:
    CSoundCaptureBufferCollection() : CRteCollection(true, true, true) {}

protected:
    bool CanAdd(CRteObject* item) override;
};

class TESSALY_EXPORT CSoundCaptureDevice : public CDevice, private tessaly::sound::ICaptureClient
{
public:
    CSoundCaptureDevice();

    // 10051 with the device's last error when the input cannot be opened.
    uint32_t Open() override;

    // A new capture buffer in the device's format, kept in its collection;
    // the caller gets the creation reference. 10053 unless open.
    CSoundCaptureBuffer* CreateCaptureBuffer();

    int32_t GetChannels() const { return m_format.nChannels; }
    void SetChannels(int32_t channels);
    int32_t GetBitsPerSample() const { return m_format.wBitsPerSample; }
    void SetBitsPerSample(int32_t bits);
    int32_t GetSamplesPerSecond() const { return static_cast<int32_t>(m_format.nSamplesPerSec); }
    void SetSamplesPerSecond(int32_t rate);
    const dsound::WAVEFORMATEX& GetWaveFormat() const { return m_format; }

    // Hands the input's periods, in `format`, to the client from now on,
    // while the device is open; false with the input's failure otherwise.
    bool StartInput(tessaly::sound::ICaptureClient* client, const dsound::WAVEFORMATEX& format,
                    std::string& error);
    // Opens the input in `format` (a buffer's, which may differ from the
    // device's), once for each format, and returns once it delivers; false
    // with the input's failure.
    bool PrepareInput(const dsound::WAVEFORMATEX& format, std::string& error);
    void StopInput();
    // The input that stands in for a device (TESSALY_SOUND_INPUT, or
    // silence on the virtual blank without a device); null while the device
    // records from a real input or is closed.
    const tessaly::sound::HeadlessInput* GetHeadlessInput() const
    {
        return m_headless ? &*m_headless : nullptr;
    }

protected:
    ~CSoundCaptureDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;

private:
    void RecalcFormat();
    void CapturePeriod(const int16_t* data, uint32_t frames) override;
    // The open fails, saying what the host lacks and how to record anyway.
    uint32_t FailOpen(const std::string& why);
    void CloseInput();
    static bool RunIsInVirtualTime();
    // PrepareInput without the open state's check (the open itself uses it).
    bool OpenInput(const dsound::WAVEFORMATEX& format, std::string& error);
    // Whether the input has handed over a period within `ms`.
    bool WaitForFirstPeriod(int32_t ms);

    std::unique_ptr<tessaly::sound::SoundInput> m_pInput;
    std::optional<tessaly::sound::HeadlessInput> m_headless;
    bool m_bInputOpen = false;
    // A server's input (not the virtual one) is waited for at each open.
    bool m_bWaitForFirstPeriod = false;
    tessaly::sound::InputParams m_inputParams;
    // The recording the input's periods go to; the input's thread reads it.
    std::mutex m_clientLock;
    tessaly::sound::ICaptureClient* m_pClient = nullptr;
    // Periods the input has handed over since it was opened (under
    // m_clientLock), and the wait for the first.
    uint64_t m_nPeriods = 0;
    std::condition_variable m_periodCame;
    std::string m_strEndpoint;
    dsound::WAVEFORMATEX m_format{dsound::WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    CRtePtr<CSoundCaptureBufferCollection> m_pBuffers;
};

class TESSALY_EXPORT CSoundCaptureBuffer : public CRteObject, private tessaly::sound::ICaptureClient
{
public:
    CSoundCaptureBuffer(CSoundCaptureDevice* device, const dsound::WAVEFORMATEX& format);

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;

    void Record();
    void Stop();
    // 18037 without a recording, 18038 without a file name, 18039 when the
    // file cannot be written (nothing is then left under its name).
    void SaveToFile();
    // Stops, saves a recording not yet saved and gives up the memory.
    void Close();
    // 4 while recording, else 0.
    virtual int32_t GetStatus();
    bool IsRecording() { return GetStatus() == 4; }
    // 1 without a recording memory; else 0, stopping a full buffer.
    int32_t InstancePoll();

    virtual void DoSetup();
    virtual void DoPreAction() {}
    virtual void DoAction();
    virtual void DoPostAction();
    virtual void DoFinish() {}
    virtual void DoNextOnset();

    CSoundCaptureDevice* GetSoundCaptureDevice() const { return m_pDevice.Get(); }
    const dsound::WAVEFORMATEX& GetWaveFormat() const { return m_format; }
    int32_t GetMaxLength() const { return m_nMaxLength; }
    // 18010 under 100, 18018 above 60000.
    void SetMaxLength(int32_t ms);
    std::string GetFilename() const { return m_strFilename; }
    void SetFilename(const std::string& name);
    bool GetStopAfter() const { return m_bStopAfter; }
    void SetStopAfter(bool stopAfter) { m_bStopAfter = stopAfter; }
    std::string GetStopAfterMode() const;
    void SetStopAfterMode(const std::string& mode);
    int32_t GetEndSoundCaptureAction() const { return m_nEndAction; }
    void SetEndSoundCaptureAction(int32_t action) { m_nEndAction = action; }
    bool GetRecordingNeedsSaved() const { return m_bNeedsSaving; }
    // Bytes recorded so far.
    uint32_t GetRecordedBytes() const;
    // The recorded bytes (a copy).
    std::vector<uint8_t> GetRecording() const;

    static int32_t GetCurrentCaptureIndex() { return ms_nCurrentCaptureIndex; }

protected:
    ~CSoundCaptureBuffer() override;
    void Shutdown() override;

private:
    void Create();
    void CapturePeriod(const int16_t* data, uint32_t frames) override;
    // A take on the run's clock: its length is the time since its start,
    // filled from the device's headless input (or, in virtual time, from
    // what the real input delivered, silence where it fell behind); it
    // stops, full, when the time reaches the buffer's length. `stopping`:
    // the take ends now.
    void TakeUpToNow(bool stopping = false);
    // The run's clock in ms (the data log's), 0 without one.
    static uint32_t RunClockMs();
    // The clock of the current take, in ns.
    int64_t ClockNow() const;
    static void PollCallback(int32_t slot, void* context);

    CRtePtr<CSoundCaptureDevice> m_pDevice;
    int32_t m_nPollCallback = 0;
    dsound::WAVEFORMATEX m_format;
    int32_t m_nMaxLength = 5000;
    std::string m_strFilename;
    bool m_bStopAfter = false;
    bool m_bHoldsRecording = false;
    int32_t m_nStopAfterMode = 2;
    int32_t m_nEndAction = 0;
    bool m_bAfterNextOnset = true;
    bool m_bNeedsSaving = false;
    // The recording memory, filled by the input's thread.
    mutable std::mutex m_dataLock;
    std::vector<uint8_t> m_data;
    std::atomic<uint32_t> m_nWritten{0};
    std::atomic<bool> m_bCapturing{false};
    bool m_bHasMemory = false;
    bool m_bInputRunning = false;
    // The current take is on the run's clock (see TakeUpToNow): the run's
    // virtual time when it has one, else the real clock; its start there
    // (ns) and its length so far (bytes).
    std::atomic<bool> m_bPaced{false};
    std::shared_ptr<tessaly::IRunTimeline> m_pTimeline;
    int64_t m_nStartNs = 0;
    uint32_t m_nStartMs = 0;
    std::atomic<uint32_t> m_nPacedBytes{0};

    static int32_t ms_nCurrentCaptureIndex;
    // Every live capture buffer (script thread only): one records at a time.
    static std::vector<CSoundCaptureBuffer*> ms_buffers;
};
