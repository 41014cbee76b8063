// The audio-in reader thread, which writes each recording to a WAVE file,
// and the audio-out buffer.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wav.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr uint32_t kAudioBuffer = 65536;
} // namespace

int32_t CTempraUsbDevice::SetAudioInFilename(const std::string& name)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_audioLock);
        changed = !(m_audioRecording.load() && name == m_audioFile) && name != m_audioFile;
        m_audioFile = name;
    }
    if (changed)
        m_audioWake.Set();
    return 0;
}

std::string CTempraUsbDevice::GetAudioInFilename()
{
    std::lock_guard<std::mutex> lock(m_audioLock);
    return m_audioFile;
}

int32_t CTempraUsbDevice::SetAudioInStartMode(uint8_t mode)
{
    if (mode > 1)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    m_audioStartMode.store(mode);
    return 0;
}

int32_t CTempraUsbDevice::SetAudioInStopMode(uint8_t mode)
{
    if (mode > 1)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    m_audioStopMode.store(mode);
    return 0;
}

int32_t CTempraUsbDevice::StopAudioIn()
{
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x80, 193, 0x07);
    int32_t r = SendCommand(p);
    if (r < 0)
        return r;
    m_audioPending.store(false);
    m_audioStopRequested.store(true);
    return VoiceKeyReset();
}

int32_t CTempraUsbDevice::RecordAudioIn()
{
    int32_t r = StopAudioIn();
    if (r < 0)
        return r;
    // The previous recording is written out before the next is armed; a
    // thread that never clears its flag is not waited for past 10 s.
    for (int ms = 0; ms < 10000 && m_audioRecording.load(); ++ms)
        m_sleepMs(1);
    m_audioPending.store(false);
    m_audioStopRequested.store(false);
    uint8_t bits = 0;
    if (m_audioStartMode.load() == 0)
        bits |= 0x04;
    else
        bits |= 0x01;
    if (m_audioStopMode.load() == 1)
        bits |= 0x02;
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x81, 193, bits);
    if ((r = SendCommand(p)) >= 0)
        m_audioPending.store(true);
    return r;
}

int32_t CTempraUsbDevice::RequestAudioInStop()
{
    m_audioStopRequested.store(true);
    return 0;
}

int32_t CTempraUsbDevice::RequestAudioInRecording()
{
    m_audioPending.store(true);
    return 0;
}

void CTempraUsbDevice::AudioInThread()
{
    CTempraPipe* pipe = Pipe(TEMPRA_EP_AUDIO_IN);
    CTempraTransfer first(pipe, kAudioBuffer - kTempraWavHeaderSize), more(pipe, kAudioBuffer);
    m_audioReady.Set();
    FILE* file = nullptr;
    std::string fileName;
    uint64_t count = 0;
    int errors = 0;
    auto queueFileError = [this]
    {
        TEMPRA_EVENT e;
        int64_t now = 0;
        GetHostTime(now);
        e.hostTime = static_cast<uint64_t>(now);
        e.type = TEMPRA_EVENT_STATUS;
        e.statusCode = TEMPRA_STATUS_AUDIO_FILE;
        QueueStatusEvent(e);
    };
    auto finish = [&]
    {
        std::fclose(file);
        file = nullptr;
        TempraFinalizeWav(fileName, 0, count);
        m_audioRecording.store(false);
        m_audioStopRequested.store(false);
    };
    for (;;)
    {
        if (m_audioStartMode.load() == 1 && m_audioStopRequested.load() && !file)
        {
            m_audioRecording.store(false);
            m_audioPending.store(false);
            m_audioStopRequested.store(false);
        }
        CTempraTransfer& t = file ? more : first;
        if (t.Start() == TEMPRA_ERROR_DEVICE_REMOVED)
            break;
        int which;
        for (;;)
        {
            which = TempraWaitAny({m_audioWake.Fd(), m_stop.Fd(), t.WaitFd()}, -1);
            if (which != 0)
                break;
            m_audioWake.Reset();
            std::string name = GetAudioInFilename();
            // A new name is tried at once, so a bad path is reported before
            // anything is recorded.
            FILE* f = std::fopen(name.c_str(), "wb");
            if (f)
            {
                uint8_t header[kTempraWavHeaderSize];
                TempraWriteWavHeader(header, sizeof header, m_audioRate.load());
                std::fwrite(header, 1, sizeof header, f);
                std::fclose(f);
                TempraFinalizeWav(name, 0, 0);
            }
            else
            {
                queueFileError();
            }
        }
        if (which != 2 || m_stop.IsSet())
            break;
        UsbStatus status;
        uint32_t bytes = t.GetResult(status);
        if (status != UsbStatus::Ok)
        {
            if (status == UsbStatus::Timeout)
                continue;
            ++errors;
            if (status == UsbStatus::Removed || errors > 3)
                break;
            m_stop.Wait(std::min(errors * m_backoffMs, 100));
            continue;
        }
        if (bytes > 0)
            errors = 0;
        bool isFirst = !file;
        if (!file)
        {
            m_audioRecording.store(true);
            count = 0;
            fileName = GetAudioInFilename();
            file = std::fopen(fileName.c_str(), "wb");
            if (!file)
            {
                queueFileError();
                m_audioRecording.store(false);
                m_audioStopRequested.store(false);
                continue;
            }
            uint8_t header[kTempraWavHeaderSize];
            TempraWriteWavHeader(header, sizeof header, m_audioRate.load());
            std::fwrite(header, 1, sizeof header, file);
        }
        std::fwrite(t.Data(), 1, bytes, file);
        std::fflush(file);
        count += bytes;
        if (bytes + (isFirst ? kTempraWavHeaderSize : 0) >= kAudioBuffer)
            continue;
        finish();
    }
    first.Abort();
    more.Abort();
    if (file)
        finish();
}

int32_t CTempraUsbDevice::LoadAudioOutBuffer(const std::string& path)
{
    m_audioOutBuffer.reset();
    std::vector<uint8_t> data;
    if (TempraReadWavData(path, data) < 0)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    CTempraPipe* pipe = Pipe(TEMPRA_EP_AUDIO_OUT);
    if (!pipe)
        return TEMPRA_ERROR_NOT_CONNECTED;
    m_audioOutBuffer =
        std::make_unique<CTempraTransfer>(pipe, data.data(), static_cast<uint32_t>(data.size()));
    return m_audioOutBuffer->Start();
}

int32_t CTempraUsbDevice::IsAudioOutBufferDone()
{
    return !m_audioOutBuffer || m_audioOutBuffer->IsDone() ? 1 : 0;
}

int32_t CTempraUsbDevice::StopAudioOutBuffer()
{
    if (!m_audioOutBuffer)
        return 0;
    CTempraPipe* pipe = Pipe(TEMPRA_EP_AUDIO_OUT);
    if (!pipe)
        return TEMPRA_ERROR_ABORT_FAILED;
    return pipe->Abort();
}
