// The audio-in reader thread, which writes each recording to a WAVE file,
// and the audio-out buffer.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wav.h"

#include "platform/file/output_file.h"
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
    // The previous take is written out before the next is armed: one being
    // written, and one started at once whose first chunk has not come yet
    // (a starved host reads it late). A box that never ends it is not
    // waited for past 10 s.
    WaitForAudioInTake(10000);
    m_audioTakeOwed.store(false);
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
    // Bound before the box is armed: a short take can end before the
    // answer comes.
    {
        std::lock_guard<std::mutex> lock(m_audioLock);
        m_audioArmedFile = m_audioFile;
    }
    m_audioTakeOwed.store(m_audioStartMode.load() == 0);
    // Pending from before the box is armed: a take that ends before the
    // write is acknowledged clears it, and setting it after the write would
    // leave it set with no take to clear it.
    m_audioPending.store(true);
    if ((r = SendCommand(p)) >= 0)
        return r;
    m_audioPending.store(false);
    m_audioTakeOwed.store(false);
    std::lock_guard<std::mutex> lock(m_audioLock);
    m_audioArmedFile.reset();
    return r;
}

void CTempraUsbDevice::WaitForAudioInTake(int ms)
{
    for (int waited = 0; waited < ms && (m_audioRecording.load() || m_audioTakeOwed.load()); ++waited)
        m_sleepMs(1);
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
        // The take is over, also when the box ended it at its duration: it
        // is no longer waiting to start either. Cleared before the
        // recording flag, on which the next Record waits to arm again.
        m_audioPending.store(false);
        m_audioTakeOwed.store(false);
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
            // Never the file of the take being written: the name set back
            // to it after another would empty it under the writer.
            if (file && name == fileName)
                continue;
            // A new name is tried at once, so a bad path is reported before
            // anything is recorded.
            FILE* f = tessaly::OpenOutputStream(name, tessaly::OutputOpen::Replace);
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
        const bool continues = bytes + (isFirst ? kTempraWavHeaderSize : 0) >= kAudioBuffer;
        if (!file)
        {
            m_audioRecording.store(true);
            count = 0;
            {
                std::lock_guard<std::mutex> lock(m_audioLock);
                fileName = m_audioArmedFile.value_or(m_audioFile);
            }
            file = tessaly::OpenOutputStream(fileName, tessaly::OutputOpen::Replace);
            if (!file)
            {
                queueFileError();
                // The rest of a take goes on trying its own name; a take
                // that ended here is not waited for.
                if (!continues)
                {
                    std::lock_guard<std::mutex> lock(m_audioLock);
                    m_audioArmedFile.reset();
                    m_audioTakeOwed.store(false);
                }
                m_audioRecording.store(false);
                m_audioStopRequested.store(false);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_audioLock);
                m_audioArmedFile.reset();
            }
            // Unbuffered, so a write the disk refuses shows in its count
            // at once instead of in a later flush.
            std::setvbuf(file, nullptr, _IONBF, 0);
            uint8_t header[kTempraWavHeaderSize];
            TempraWriteWavHeader(header, sizeof header, m_audioRate.load());
            std::fwrite(header, 1, sizeof header, file);
        }
        // Only what reached the file is counted, so on a full disk the
        // header's sizes still match the data the file holds.
        count += std::fwrite(t.Data(), 1, bytes, file);
        if (continues)
        {
            // The header follows the data chunk by chunk, so a recording cut
            // short by a crash still reads back as far as it got.
            TempraPatchWavSizes(fileno(file), count);
            continue;
        }
        finish();
    }
    first.Abort();
    more.Abort();
    if (file)
        finish();
    // Nothing more comes for a take owed.
    m_audioTakeOwed.store(false);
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

// ---------------------------------------------------------------- audio-in state and recording control

int32_t CTempraUsbDevice::IsAudioInRecordingNow()
{
    // A take that was to start at onset and was stopped before it started
    // leaves nothing pending.
    if (m_audioStartMode.load() == 1 && m_audioStopRequested.load() && !m_audioRecording.load())
        ClearAudioInFlags();
    bool active = m_audioRecording.load() || (m_audioStartMode.load() == 0 && m_audioPending.load());
    return active && !m_audioStopRequested.load() ? 1 : 0;
}

int32_t CTempraUsbDevice::IsAudioInRecordingPending()
{
    if (m_audioStartMode.load() == 1 && m_audioStopRequested.load())
    {
        if (m_audioRecording.load())
            return 1;
        ClearAudioInFlags();
    }
    return m_audioRecording.load() || m_audioPending.load() ? 1 : 0;
}

void CTempraUsbDevice::ClearAudioInFlags()
{
    m_audioRecording.store(false);
    m_audioPending.store(false);
    m_audioStopRequested.store(false);
}

int32_t CTempraUsbDevice::ConfigureAndRecordAudioIn(const TempraAudioInConfiguration& c)
{
    // Each given setting in turn; the first refusal ends it before recording.
    const std::function<int32_t()> steps[] = {
        [&] { return c.duration ? SetAudioInDuration(*c.duration) : 0; },
        [&] { return c.startMode ? SetAudioInStartMode(*c.startMode) : 0; },
        [&] { return c.stopMode ? SetAudioInStopMode(*c.stopMode) : 0; },
        [&] { return c.filename ? SetAudioInFilename(*c.filename) : 0; },
        [&] { return c.preOnsetInterval ? SetAudioInPreOnsetInterval(*c.preOnsetInterval) : 0; },
        [&] { return c.postOffsetInterval ? SetAudioInPostOffsetInterval(*c.postOffsetInterval) : 0; },
        [&] { return c.onsetThreshold ? SetAudioInOnsetThreshold(*c.onsetThreshold) : 0; },
        [&] { return c.offsetThreshold ? SetAudioInOffsetThreshold(*c.offsetThreshold) : 0; },
    };
    for (const auto& step : steps)
    {
        int32_t r = step();
        if (r < 0)
            return r;
    }
    return RecordAudioIn();
}

// ---------------------------------------------------------------- audio-out stream transfers

int32_t CTempraUsbDevice::PostStreamTransfer(const uint8_t* data, uint32_t size)
{
    if (data == nullptr || size == 0)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    CTempraPipe* pipe = Pipe(TEMPRA_EP_AUDIO_OUT);
    if (!pipe)
        return TEMPRA_ERROR_NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(m_streamLock);
    // A transfer not yet finished is still the caller's: replacing it would
    // lose its result and the data it is sending.
    if (m_streamTransfer)
        return TEMPRA_ERROR_ALREADY_ACTIVE;
    // The transfer copies the data when it starts, so the caller's block may
    // be mixed again at once.
    auto transfer = std::make_unique<CTempraTransfer>(pipe, const_cast<uint8_t*>(data), size);
    int32_t r = transfer->Start();
    if (r >= 0)
        m_streamTransfer = std::move(transfer);
    return r;
}

int32_t CTempraUsbDevice::AbortStreamTransfer()
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (!m_streamTransfer)
        return 0;
    CTempraPipe* pipe = Pipe(TEMPRA_EP_AUDIO_OUT);
    if (!pipe || pipe->Abort() < 0)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return 0;
}

TempraEvent* CTempraUsbDevice::StreamTransferEvent()
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_streamTransfer ? &m_streamTransfer->CompletionEvent() : nullptr;
}

int32_t CTempraUsbDevice::FinishStreamTransfer()
{
    std::unique_ptr<CTempraTransfer> transfer;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        transfer = std::move(m_streamTransfer);
    }
    if (!transfer)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // An aborted write completes promptly; one the transport never answers
    // is not waited for without end.
    transfer->Wait(m_answerTimeoutMs);
    UsbStatus status;
    uint32_t bytes = transfer->GetResult(status);
    if (bytes == 0)
        return TEMPRA_ERROR_TRANSFER_FAILED;
    return bytes < transfer->Length() ? 3 : 0;
}

int32_t CTempraUsbDevice::ResetStreamPosition()
{
    TEMPRA_COMMAND p(25, 2);
    return SendCommand(p);
}

int32_t CTempraUsbDevice::GetWaveFormat(uint8_t* buffer, uint32_t size, uint32_t& required)
{
    constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
    constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
    required = kTempraWaveFormatSize;
    if (buffer == nullptr)
        return kInvalidArgument;
    if (size < kTempraWaveFormatSize)
        return kPointer;
    // PCM, two channels of 16 bits at 48,000 frames per second.
    const uint32_t rate = 48000, blockAlign = 4;
    auto put16 = [&](int at, uint32_t v)
    {
        buffer[at] = static_cast<uint8_t>(v);
        buffer[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put16(0, 1);
    put16(2, 2);
    put32(4, rate);
    put32(8, rate * blockAlign);
    put16(12, blockAlign);
    put16(14, 16);
    put16(16, 0);
    return 0;
}
