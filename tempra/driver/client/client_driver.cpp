// The client driver wrapper: Open with the texts the script sees, raw inputs
// from device events, the sync decision, and plain forwarding for the rest.
#include "tempra/driver/client/client_driver.h"

#include "tempra/driver/client/tempra_response_raw.h"

#include "common/resource_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "platform/text/utf.h"
#include "tempra/driver/tempra_waveform.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{

// Texts for the wrapper's own result codes. Their %d and %s slots are filled by
// FormatResourceString: the error number and message for a failed open, and the firmware and API
// versions for a mismatch.
constexpr ResourceString kStrings[] = {
    {TEMPRA_CLIENT_OPEN_FAILED, "Unable to open the Tempra\n\nLast Error: %d\nLast Error Message: %s"},
    {TEMPRA_CLIENT_FIRMWARE_MISMATCH, "Firmware API version mismatch: firmware %d, API %d"},
    {TEMPRA_CLIENT_NOT_DETECTED,
     "No Tempra detected.  Ensure that the Tempra box is attached and the driver has been installed."},
};

// Guards g_clockSource: SetClockSource writes it and CurrentClock reads it.
std::mutex g_clockSourceLock;
// Clock provider shared by every wrapper in the process; when it is empty, CurrentClock falls back
// to the realtime clock.
TempraClockSource g_clockSource;

// Response times of every wrapper of the process never run backwards.
std::atomic<uint32_t> g_lastResponseTime{0};

// Picks the clock an opening wrapper keeps for its session: the installed source's clock if one is
// set, otherwise qzxGetRealtimeClock().
CClock* CurrentClock()
{
    std::lock_guard<std::mutex> lock(g_clockSourceLock);
    return g_clockSource ? g_clockSource() : qzxGetRealtimeClock();
}

// Takes the UTF-16 serial up to its first zero, or the whole array when there is none, and
// converts it to UTF-8 for the device's Open.
std::string SerialOf(const TEMPRA_OPEN_PARAMS& parameters)
{
    std::u16string serial;
    for (char16_t c : parameters.serial)
    {
        if (c == 0)
            break;
        serial.push_back(c);
    }
    return tessaly::Utf16ToUtf8(serial);
}

// The response character of driver button n (0-15): '1'-'9', then 'A'-'G'.
uint32_t ResponseCharacter(int n)
{
    // E.g. n = 0 gives '1', n = 8 gives '9', n = 9 gives 'A', and n = 15 gives 'G'.
    return n < 9 ? static_cast<uint32_t>('1' + n) : static_cast<uint32_t>('A' + (n - 9));
}

} // namespace

std::span<const ResourceString> TempraClientDriverStrings()
{
    // A span over kStrings, which has static storage, so the span stays valid for the whole
    // program.
    return kStrings;
}

// The device object's operation, or -1 without one.
#define TEMPRA_FORWARD(call) return m_device ? m_device->call : TEMPRA_ERROR_NOT_ATTACHED

// Default wrapper over a new USB device object.
CTempraClientDriverWrapper::CTempraClientDriverWrapper()
    : CTempraClientDriverWrapper(std::make_unique<CTempraUsbDevice>())
{
}

// Takes ownership of device, which may be null. In that case every operation answers
// TEMPRA_ERROR_NOT_ATTACHED without calling it.
CTempraClientDriverWrapper::CTempraClientDriverWrapper(std::unique_ptr<CTempraUsbDevice> device)
    : m_device(std::move(device))
{
    // WaitSynchronized waits through m_sleepMs, which starts as a real thread sleep.
    m_sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

CTempraClientDriverWrapper::~CTempraClientDriverWrapper()
{
    // Close also forwards to the device, so destroying the wrapper closes an open device.
    Close();
}

void CTempraClientDriverWrapper::SetClockSource(TempraClockSource source)
{
    std::lock_guard<std::mutex> lock(g_clockSourceLock);
    // The new source only affects later Open calls; a wrapper already open keeps the clock it
    // took.
    g_clockSource = std::move(source);
}

uint32_t CTempraClientDriverWrapper::LastResponseTime()
{
    // The last response time in milliseconds handed out by any wrapper in the process; each Open
    // resets it to 0.
    return g_lastResponseTime.load();
}

// ---------------------------------------------------------------- open and close

bool CTempraClientDriverWrapper::Open(const TEMPRA_OPEN_PARAMS* parameters)
{
    // A null pointer or a struct of another size fails with the open-failure text and -999 as its
    // error, before the device is touched.
    if (parameters == nullptr || parameters->size != sizeof(TEMPRA_OPEN_PARAMS))
    {
        SetLastResult(TEMPRA_CLIENT_OPEN_FAILED);
        SetLastMessage(FormatResourceString(TEMPRA_CLIENT_OPEN_FAILED, -999, "n/a"));
        return false;
    }
    // Without a device object, no result or message is set.
    if (!m_device)
        return false;
    // No box attached: reported as not detected, and Close still runs, clearing the clock.
    if (m_device->GetSerialNumbers().empty())
    {
        SetLastResult(TEMPRA_CLIENT_NOT_DETECTED);
        SetLastMessage(FormatResourceString(TEMPRA_CLIENT_NOT_DETECTED));
        Close();
        return false;
    }
    // Every open resets response times for all wrappers in the process. The clock is taken before
    // the device opens so events can be stamped.
    g_lastResponseTime.store(0);
    m_clock = CurrentClock();
    const int32_t r = m_device->Open(SerialOf(*parameters));
    // Device Open answers 0 on success and 1 on a firmware mismatch; any other value is a failure
    // whose number and reason go into the message.
    if (r == 0)
        return true;
    if (r == 1)
    {
        SetLastResult(TEMPRA_CLIENT_FIRMWARE_MISMATCH);
        SetLastMessage(FormatResourceString(TEMPRA_CLIENT_FIRMWARE_MISMATCH,
                                            static_cast<int32_t>(m_device->Version1()), kTempraApiVersion));
    }
    else
    {
        SetLastResult(TEMPRA_CLIENT_OPEN_FAILED);
        const std::string& reason = m_device->OpenFailure();
        // An empty reason is shown as "n/a".
        SetLastMessage(FormatResourceString(TEMPRA_CLIENT_OPEN_FAILED, r, reason.empty() ? "n/a" : reason));
    }
    // A failed open leaves the device closed and the clock cleared.
    Close();
    return false;
}

int32_t CTempraClientDriverWrapper::Close()
{
    // The clock is dropped even without a device, so WaitSynchronized and event stamping stop
    // using it.
    m_clock = nullptr;
    TEMPRA_FORWARD(Close());
}

bool CTempraClientDriverWrapper::HasDevice() const
{
    return m_device != nullptr;
}

bool CTempraClientDriverWrapper::IsOpen() const
{
    return m_device && m_device->IsOpen();
}

// ---------------------------------------------------------------- analog in

int32_t CTempraClientDriverWrapper::GetUnicodeLogs()
{
    // The device's flag becomes 1 or 0.
    TEMPRA_FORWARD(GetUnicodeLogs() ? 1 : 0);
}

int32_t CTempraClientDriverWrapper::SetUnicodeLogs(bool on)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // Setting the log mode reports nothing back, so 0 is answered once a device exists.
    m_device->SetUnicodeLogs(on);
    return 0;
}

int32_t CTempraClientDriverWrapper::GetStreamPumpInterval()
{
    TEMPRA_FORWARD(GetStreamPumpInterval());
}

int32_t CTempraClientDriverWrapper::SetStreamPumpInterval(uint8_t value)
{
    TEMPRA_FORWARD(SetStreamPumpInterval(value));
}

int32_t CTempraClientDriverWrapper::GetSampleRate(int channel, double& rate)
{
    // Per-channel settings pass the channel number on unchanged; no range check is made here.
    TEMPRA_FORWARD(GetSampleRate(channel, rate));
}

int32_t CTempraClientDriverWrapper::SetSampleRate(int channel, double rate)
{
    TEMPRA_FORWARD(SetSampleRate(channel, rate));
}

int32_t CTempraClientDriverWrapper::GetSubSampling(int channel)
{
    TEMPRA_FORWARD(GetSubSampling(channel));
}

int32_t CTempraClientDriverWrapper::SetSubSampling(int channel, uint8_t value)
{
    TEMPRA_FORWARD(SetSubSampling(channel, value));
}

int32_t CTempraClientDriverWrapper::GetFilter(int channel, double& x)
{
    TEMPRA_FORWARD(GetFilter(channel, x));
}

int32_t CTempraClientDriverWrapper::SetFilter(int channel, double x)
{
    TEMPRA_FORWARD(SetFilter(channel, x));
}

int32_t CTempraClientDriverWrapper::GetOnsetThreshold(int channel, double& x)
{
    TEMPRA_FORWARD(GetOnsetThreshold(channel, x));
}

int32_t CTempraClientDriverWrapper::SetOnsetThreshold(int channel, double x)
{
    TEMPRA_FORWARD(SetOnsetThreshold(channel, x));
}

int32_t CTempraClientDriverWrapper::GetOffsetThreshold(int channel, double& x)
{
    TEMPRA_FORWARD(GetOffsetThreshold(channel, x));
}

int32_t CTempraClientDriverWrapper::SetOffsetThreshold(int channel, double x)
{
    TEMPRA_FORWARD(SetOffsetThreshold(channel, x));
}

int32_t CTempraClientDriverWrapper::GetThresholdHysteresis(int channel, double& centre, double& width)
{
    TEMPRA_FORWARD(GetThresholdHysteresis(channel, centre, width));
}

int32_t CTempraClientDriverWrapper::SetThresholdHysteresis(int channel, double centre, double width)
{
    TEMPRA_FORWARD(SetThresholdHysteresis(channel, centre, width));
}

int32_t CTempraClientDriverWrapper::GetLogName(int channel, std::string& name)
{
    // Log name, column headings and row definition share one device accessor, chosen by the
    // TempraChannelText kind.
    TEMPRA_FORWARD(GetChannelText(channel, TempraChannelText::LogName, name));
}

int32_t CTempraClientDriverWrapper::SetLogName(int channel, const std::string& name)
{
    TEMPRA_FORWARD(SetChannelText(channel, TempraChannelText::LogName, name));
}

int32_t CTempraClientDriverWrapper::GetScaledMax(int channel, double& x)
{
    // Scaled maximum and minimum share one device accessor: true selects the maximum, false the
    // minimum.
    TEMPRA_FORWARD(GetScaledLimit(channel, true, x));
}

int32_t CTempraClientDriverWrapper::SetScaledMax(int channel, double x)
{
    TEMPRA_FORWARD(SetScaledLimit(channel, true, x));
}

int32_t CTempraClientDriverWrapper::GetScaledMin(int channel, double& x)
{
    TEMPRA_FORWARD(GetScaledLimit(channel, false, x));
}

int32_t CTempraClientDriverWrapper::SetScaledMin(int channel, double x)
{
    TEMPRA_FORWARD(SetScaledLimit(channel, false, x));
}

int32_t CTempraClientDriverWrapper::GetColumnHeadings(int channel, std::string& text)
{
    TEMPRA_FORWARD(GetChannelText(channel, TempraChannelText::ColumnHeadings, text));
}

int32_t CTempraClientDriverWrapper::SetColumnHeadings(int channel, const std::string& text)
{
    TEMPRA_FORWARD(SetChannelText(channel, TempraChannelText::ColumnHeadings, text));
}

int32_t CTempraClientDriverWrapper::GetRowDefinition(int channel, std::string& text)
{
    TEMPRA_FORWARD(GetChannelText(channel, TempraChannelText::RowDefinition, text));
}

int32_t CTempraClientDriverWrapper::SetRowDefinition(int channel, const std::string& text)
{
    TEMPRA_FORWARD(SetChannelText(channel, TempraChannelText::RowDefinition, text));
}

int32_t CTempraClientDriverWrapper::GetAggregateMember(int channel)
{
    TEMPRA_FORWARD(GetAggregateMember(channel));
}

int32_t CTempraClientDriverWrapper::SetAggregateMember(int channel, bool on)
{
    TEMPRA_FORWARD(SetAggregateMember(channel, on));
}

int32_t CTempraClientDriverWrapper::IsRecording(int channel)
{
    TEMPRA_FORWARD(IsChannelRecording(channel));
}

int32_t CTempraClientDriverWrapper::IsRunning(int channel)
{
    TEMPRA_FORWARD(IsChannelRunning(channel));
}

int32_t CTempraClientDriverWrapper::GetCurrentValue(int channel, double& x)
{
    TEMPRA_FORWARD(GetCurrentValue(channel, x));
}

int32_t CTempraClientDriverWrapper::TakeSamples(std::vector<TempraSampleRef>& out, size_t capacity)
{
    TEMPRA_FORWARD(TakeSamples(out, capacity));
}

int32_t CTempraClientDriverWrapper::ConfigureAndRecord(int channel, const std::string* logName,
                                                       const std::string* headings,
                                                       const std::string* rowDefinition, const double* rate,
                                                       const double* onset, const double* offset,
                                                       const double* scaledMin, const double* scaledMax)
{
    // Each pointer is passed on as given, null included, in the same order as the parameters.
    const TempraChannelConfiguration c{logName, headings, rowDefinition, rate,
                                       onset,   offset,   scaledMin,     scaledMax};
    TEMPRA_FORWARD(ConfigureAndRecord(channel, c));
}

int32_t CTempraClientDriverWrapper::StartRecording(int channel)
{
    TEMPRA_FORWARD(StartRecording(channel));
}

int32_t CTempraClientDriverWrapper::StopRecording(int channel)
{
    TEMPRA_FORWARD(StopRecording(channel));
}

int32_t CTempraClientDriverWrapper::FlushChannelLog(int channel)
{
    // Channel logs are flushed through the device's dispatcher, not the device itself.
    TEMPRA_FORWARD(Dispatcher()->FlushChannelLog(channel));
}

// ---------------------------------------------------------------- analog out

int32_t CTempraClientDriverWrapper::GenerateWaveform(double* values, const std::string& shape, double offset,
                                                     double amplitude, uint32_t count)
{
    // The generator needs no device, but the interface answers as every
    // operation does without one.
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // The generator takes shape, buffer, count, amplitude, offset, a different order from this
    // method's parameters.
    return ::GenerateWaveform(shape, values, count, amplitude, offset);
}

int32_t CTempraClientDriverWrapper::GetLoopPosition(int channel)
{
    TEMPRA_FORWARD(GetLoopPosition(channel));
}

int32_t CTempraClientDriverWrapper::SetLoopPosition(int channel, uint32_t position)
{
    TEMPRA_FORWARD(SetLoopPosition(channel, position));
}

int32_t CTempraClientDriverWrapper::WriteAnalogOutValue(int channel, double x)
{
    TEMPRA_FORWARD(WriteAnalogValue(channel, x));
}

int32_t CTempraClientDriverWrapper::Play(int channel, const int32_t* loopCount)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // The device only loops endlessly.
    if (loopCount != nullptr && *loopCount != -1)
        return TEMPRA_ERROR_NOT_SUPPORTED;
    // With no loop count, or -1, the channel is set playing.
    return m_device->SetPlaying(channel, true);
}

int32_t CTempraClientDriverWrapper::PlayAnalogOut(int channel, bool on)
{
    // Unlike Play, this can also stop the channel and takes no loop count.
    TEMPRA_FORWARD(SetPlaying(channel, on));
}

int32_t CTempraClientDriverWrapper::StopAnalogOut(int channel, double x)
{
    TEMPRA_FORWARD(StopAnalogOut(channel, x));
}

int32_t CTempraClientDriverWrapper::GetLoopCount(int32_t& count)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // -1 is the only loop count Play accepts, so it is what is reported.
    count = -1;
    return 0;
}

int32_t CTempraClientDriverWrapper::SetAnalogOutDuration(int32_t count)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // Only -1 is accepted, matching GetLoopCount; any other count is not supported.
    return count == -1 ? 0 : TEMPRA_ERROR_NOT_SUPPORTED;
}

int32_t CTempraClientDriverWrapper::IsAnalogOutPlaying(int channel)
{
    TEMPRA_FORWARD(IsPlaying(channel));
}

int32_t CTempraClientDriverWrapper::GetAnalogOutPlaybackRate(int channel, double& rate)
{
    TEMPRA_FORWARD(GetPlaybackRate(channel, rate));
}

int32_t CTempraClientDriverWrapper::SetAnalogOutPlaybackRate(int channel, double rate)
{
    TEMPRA_FORWARD(SetPlaybackRate(channel, rate));
}

int32_t CTempraClientDriverWrapper::GetAnalogOutBufferSize()
{
    // The size is fixed at 1024; only whether a device object exists changes the answer.
    return m_device ? 1024 : TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::LoadAnalogOutBuffer(int channel, const double* values, uint32_t start,
                                                        uint32_t count, bool setLoop)
{
    // LoadWaveform takes count before start, the reverse of this method's parameters.
    TEMPRA_FORWARD(LoadWaveform(channel, values, count, start, setLoop));
}

// ---------------------------------------------------------------- audio in

int32_t CTempraClientDriverWrapper::GetAudioInDuration()
{
    TEMPRA_FORWARD(GetAudioInDuration());
}

int32_t CTempraClientDriverWrapper::SetAudioInDuration(uint16_t value)
{
    TEMPRA_FORWARD(SetAudioInDuration(value));
}

int32_t CTempraClientDriverWrapper::GetAudioInDigitalGain(int32_t& gain)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // The device answers the gain itself, so it is stored into gain and 0 is returned.
    gain = m_device->GetAudioInDigitalGain();
    return 0;
}

int32_t CTempraClientDriverWrapper::SetAudioInDigitalGain(int32_t gain)
{
    TEMPRA_FORWARD(SetAudioInDigitalGain(gain));
}

int32_t CTempraClientDriverWrapper::GetAudioInFilename(std::string& name)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    name = m_device->GetAudioInFilename();
    return 0;
}

int32_t CTempraClientDriverWrapper::SetAudioInFilename(const std::string& name)
{
    TEMPRA_FORWARD(SetAudioInFilename(name));
}

int32_t CTempraClientDriverWrapper::GetAudioInOffsetThreshold(double& x)
{
    // Audio-in thresholds are read through one accessor (true: onset, false: offset) but set
    // through separate calls.
    TEMPRA_FORWARD(GetAudioInThreshold(false, x));
}

int32_t CTempraClientDriverWrapper::SetAudioInOffsetThreshold(double x)
{
    TEMPRA_FORWARD(SetAudioInOffsetThreshold(x));
}

int32_t CTempraClientDriverWrapper::GetAudioInOnsetThreshold(double& x)
{
    TEMPRA_FORWARD(GetAudioInThreshold(true, x));
}

int32_t CTempraClientDriverWrapper::SetAudioInOnsetThreshold(double x)
{
    TEMPRA_FORWARD(SetAudioInOnsetThreshold(x));
}

int32_t CTempraClientDriverWrapper::GetAudioInPostOffsetInterval()
{
    TEMPRA_FORWARD(GetAudioInPostOffsetInterval());
}

int32_t CTempraClientDriverWrapper::SetAudioInPostOffsetInterval(uint32_t ms)
{
    TEMPRA_FORWARD(SetAudioInPostOffsetInterval(ms));
}

int32_t CTempraClientDriverWrapper::GetAudioInPreAmpGain()
{
    TEMPRA_FORWARD(GetAudioInPreAmpGain());
}

int32_t CTempraClientDriverWrapper::SetAudioInPreAmpGain(uint8_t gain)
{
    TEMPRA_FORWARD(SetAudioInPreAmpGain(gain));
}

int32_t CTempraClientDriverWrapper::GetAudioInPreOnsetInterval()
{
    TEMPRA_FORWARD(GetAudioInPreOnsetInterval());
}

int32_t CTempraClientDriverWrapper::SetAudioInPreOnsetInterval(uint32_t ms)
{
    TEMPRA_FORWARD(SetAudioInPreOnsetInterval(ms));
}

int32_t CTempraClientDriverWrapper::GetAudioInStartMode()
{
    TEMPRA_FORWARD(GetAudioInStartMode());
}

int32_t CTempraClientDriverWrapper::SetAudioInStartMode(uint8_t mode)
{
    TEMPRA_FORWARD(SetAudioInStartMode(mode));
}

int32_t CTempraClientDriverWrapper::GetAudioInStopMode()
{
    TEMPRA_FORWARD(GetAudioInStopMode());
}

int32_t CTempraClientDriverWrapper::SetAudioInStopMode(uint8_t mode)
{
    TEMPRA_FORWARD(SetAudioInStopMode(mode));
}

int32_t CTempraClientDriverWrapper::SetAudioInFormat(uint32_t format)
{
    TEMPRA_FORWARD(SetAudioInFormat(format));
}

int32_t CTempraClientDriverWrapper::GetAudioInFormat()
{
    TEMPRA_FORWARD(GetAudioInFormat());
}

int32_t CTempraClientDriverWrapper::ConfigureAndRecordAudioIn(
    const uint16_t* duration, const uint8_t* startMode, const uint8_t* stopMode, const std::string* filename,
    const double* onset, const double* offset, const uint32_t* preOnset, const uint32_t* postOffset)
{
    // The configuration lists preOnset and postOffset before onset and offset, unlike the
    // parameter list, so this initialiser must keep its order.
    const TempraAudioInConfiguration c{duration, startMode,  stopMode, filename,
                                       preOnset, postOffset, onset,    offset};
    TEMPRA_FORWARD(ConfigureAndRecordAudioIn(c));
}

int32_t CTempraClientDriverWrapper::RecordAudioIn()
{
    TEMPRA_FORWARD(RecordAudioIn());
}

int32_t CTempraClientDriverWrapper::IsAudioInRecording()
{
    TEMPRA_FORWARD(IsAudioInRecordingNow());
}

int32_t CTempraClientDriverWrapper::IsAudioInRecordingPending()
{
    TEMPRA_FORWARD(IsAudioInRecordingPending());
}

int32_t CTempraClientDriverWrapper::IsAudioInHighGain()
{
    TEMPRA_FORWARD(IsAudioInHighGain());
}

int32_t CTempraClientDriverWrapper::StopAudioIn()
{
    TEMPRA_FORWARD(StopAudioIn());
}

int32_t CTempraClientDriverWrapper::GetRegister194Bit0()
{
    // Only bit 0 of register 194 is read or written; the rest of the register is left to the
    // device.
    TEMPRA_FORWARD(ReadRegisterBit(194, 0));
}

int32_t CTempraClientDriverWrapper::SetRegister194Bit0(bool on)
{
    TEMPRA_FORWARD(WriteRegisterBit(194, 0, on));
}

int32_t CTempraClientDriverWrapper::GetStartAtOnset()
{
    // Start-at-onset and start-immediately are bits 0 and 2 of register 193.
    TEMPRA_FORWARD(ReadRegisterBit(193, 0));
}

int32_t CTempraClientDriverWrapper::SetStartAtOnset(bool on)
{
    TEMPRA_FORWARD(WriteRegisterBit(193, 0, on));
}

int32_t CTempraClientDriverWrapper::GetStartImmediately()
{
    TEMPRA_FORWARD(ReadRegisterBit(193, 2));
}

int32_t CTempraClientDriverWrapper::SetStartImmediately(bool on)
{
    TEMPRA_FORWARD(WriteRegisterBit(193, 2, on));
}

int32_t CTempraClientDriverWrapper::ReservedOperation1()
{
    // Reserved operations answer not-attached whether or not a device exists.
    return TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::ReservedOperation2()
{
    return TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::GetPreOnsetInterval()
{
    // The same value as GetAudioInPreOnsetInterval, as GetPostOffsetInterval is for
    // GetAudioInPostOffsetInterval.
    TEMPRA_FORWARD(GetAudioInPreOnsetInterval());
}

int32_t CTempraClientDriverWrapper::ReservedOperation3()
{
    return TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::GetPostOffsetInterval()
{
    TEMPRA_FORWARD(GetAudioInPostOffsetInterval());
}

int32_t CTempraClientDriverWrapper::ReservedOperation4()
{
    return TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::ClearRegister19()
{
    // Writes 0 to register 19 with the plain write operation.
    TEMPRA_FORWARD(WriteRegister(TEMPRA_OP_WRITE, 19, 0));
}

int32_t CTempraClientDriverWrapper::GetRegister19()
{
    TEMPRA_FORWARD(ReadRegister(19));
}

int32_t CTempraClientDriverWrapper::UnsupportedOperation1()
{
    // Tells a missing device apart from an attached one that cannot do the operation.
    return m_device ? TEMPRA_ERROR_NOT_SUPPORTED : TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::UnsupportedOperation2()
{
    return m_device ? TEMPRA_ERROR_NOT_SUPPORTED : TEMPRA_ERROR_NOT_ATTACHED;
}

// ---------------------------------------------------------------- audio out and stream

// The recording's path is its file name: one setting under two names.
int32_t CTempraClientDriverWrapper::SetAudioInFilePath(const std::string& path)
{
    return SetAudioInFilename(path);
}

int32_t CTempraClientDriverWrapper::GetAudioInFilePath(std::string& path)
{
    return GetAudioInFilename(path);
}

int32_t CTempraClientDriverWrapper::GetAudioOutBufferSize(double& x)
{
    TEMPRA_FORWARD(GetAudioOutBufferSize(x));
}

int32_t CTempraClientDriverWrapper::SetAudioOutBufferSize(double x)
{
    TEMPRA_FORWARD(SetAudioOutBufferSize(x));
}

int32_t CTempraClientDriverWrapper::GetAudioOutDigitalGain(int32_t& gain)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // As with the audio-in gain, the value comes back from the device and 0 is answered.
    gain = m_device->GetAudioOutDigitalGain();
    return 0;
}

int32_t CTempraClientDriverWrapper::SetAudioOutDigitalGain(int32_t gain)
{
    TEMPRA_FORWARD(SetAudioOutDigitalGain(gain));
}

int32_t CTempraClientDriverWrapper::SetOnsetThresholdLeft(double x)
{
    TEMPRA_FORWARD(SetAudioOutOnsetThreshold(true, x));
}

int32_t CTempraClientDriverWrapper::GetOnsetThresholdLeft(double& x)
{
    // Audio-out threshold reads take two flags: left (true) or right, then onset (true) or offset.
    TEMPRA_FORWARD(GetAudioOutThreshold(true, true, x));
}

int32_t CTempraClientDriverWrapper::SetOnsetThresholdRight(double x)
{
    TEMPRA_FORWARD(SetAudioOutOnsetThreshold(false, x));
}

int32_t CTempraClientDriverWrapper::GetOnsetThresholdRight(double& x)
{
    TEMPRA_FORWARD(GetAudioOutThreshold(false, true, x));
}

int32_t CTempraClientDriverWrapper::SetOffsetThresholdLeft(double x)
{
    TEMPRA_FORWARD(SetAudioOutOffsetThreshold(true, x));
}

int32_t CTempraClientDriverWrapper::GetOffsetThresholdLeft(double& x)
{
    TEMPRA_FORWARD(GetAudioOutThreshold(true, false, x));
}

int32_t CTempraClientDriverWrapper::SetOffsetThresholdRight(double x)
{
    TEMPRA_FORWARD(SetAudioOutOffsetThreshold(false, x));
}

int32_t CTempraClientDriverWrapper::GetOffsetThresholdRight(double& x)
{
    TEMPRA_FORWARD(GetAudioOutThreshold(false, false, x));
}

int32_t CTempraClientDriverWrapper::SetPostOffsetIntervalLeft(double x)
{
    // Post-offset intervals per side: true selects the left channel.
    TEMPRA_FORWARD(SetAudioOutPostOffsetInterval(true, x));
}

int32_t CTempraClientDriverWrapper::GetPostOffsetIntervalLeft(double& x)
{
    TEMPRA_FORWARD(GetAudioOutPostOffsetInterval(true, x));
}

int32_t CTempraClientDriverWrapper::SetPostOffsetIntervalRight(double x)
{
    TEMPRA_FORWARD(SetAudioOutPostOffsetInterval(false, x));
}

int32_t CTempraClientDriverWrapper::GetPostOffsetIntervalRight(double& x)
{
    TEMPRA_FORWARD(GetAudioOutPostOffsetInterval(false, x));
}

int32_t CTempraClientDriverWrapper::IsStreamEnabled()
{
    // Bit 7 of register 192; StartStream and StopStream write this same bit.
    TEMPRA_FORWARD(ReadRegisterBit(192, 7));
}

int32_t CTempraClientDriverWrapper::SetStreamEnabled(bool on)
{
    TEMPRA_FORWARD(WriteRegisterBit(192, 7, on));
}

// The device has one output buffer size, whether its data comes as a
// loaded buffer or as a stream.
int32_t CTempraClientDriverWrapper::GetStreamBufferSize(double& x)
{
    return GetAudioOutBufferSize(x);
}

int32_t CTempraClientDriverWrapper::SetStreamBufferSize(double x)
{
    return SetAudioOutBufferSize(x);
}

int32_t CTempraClientDriverWrapper::ReservedOperation5()
{
    return TEMPRA_ERROR_NOT_ATTACHED;
}

int32_t CTempraClientDriverWrapper::AbortStreamTransfer()
{
    TEMPRA_FORWARD(AbortStreamTransfer());
}

int32_t CTempraClientDriverWrapper::GetStreamPosition(uint64_t& position)
{
    TEMPRA_FORWARD(GetStreamPosition(position));
}

int32_t CTempraClientDriverWrapper::ResetStreamPosition()
{
    TEMPRA_FORWARD(ResetStreamPosition());
}

int32_t CTempraClientDriverWrapper::PostStreamTransfer(const uint8_t* data, uint32_t size)
{
    // Stream data is handed to the device unchanged; Finish and Abort end the transfer the same
    // way.
    TEMPRA_FORWARD(PostStreamTransfer(data, size));
}

int32_t CTempraClientDriverWrapper::FinishStreamTransfer()
{
    TEMPRA_FORWARD(FinishStreamTransfer());
}

TempraEvent* CTempraClientDriverWrapper::GetStreamTransferEvent()
{
    // Null without a device, because the event belongs to the device object.
    return m_device ? m_device->StreamTransferEvent() : nullptr;
}

int32_t CTempraClientDriverWrapper::LoadAudioOutBuffer(const std::string& path)
{
    TEMPRA_FORWARD(LoadAudioOutBuffer(path));
}

int32_t CTempraClientDriverWrapper::IsAudioOutBufferDone()
{
    TEMPRA_FORWARD(IsAudioOutBufferDone());
}

int32_t CTempraClientDriverWrapper::StopAudioOutBuffer()
{
    TEMPRA_FORWARD(StopAudioOutBuffer());
}

// ---------------------------------------------------------------- clock synchronisation

void CTempraClientDriverWrapper::WaitSynchronized(uint32_t milliseconds)
{
    // Before Open, after Close, or without a device, no wait happens at all.
    if (m_clock == nullptr || !m_device)
        return;
    // A scaled run clock cannot be matched by the device clock: waiting is
    // all that keeps the caller's timing.
    const double scale = m_clock->GetScale();
    // A scale within ±0.0001 of 1 counts as unscaled; e.g. 1.00005 is unscaled and 1.001 is
    // scaled. The flag is kept for CreateRawInput, which then stamps events with host time only.
    m_clockScaled = scale < 0.9999 || scale > 1.0001;
    // Auto-sync off, or an error from the device (any answer below 1), also falls back to a plain
    // sleep.
    if (m_clockScaled || m_device->GetAutoSyncEnabled() <= 0)
    {
        m_sleepMs(milliseconds);
        return;
    }
    // Otherwise the wait is handed to the device's Synchronize for the same number of
    // milliseconds.
    m_device->Synchronize(milliseconds, nullptr);
}

int32_t CTempraClientDriverWrapper::UnSync()
{
    // Resets the device's rate correction; AddDriftSample below takes a single sync step.
    TEMPRA_FORWARD(ResetRateCorrection());
}

int32_t CTempraClientDriverWrapper::AddDriftSample()
{
    TEMPRA_FORWARD(SyncOnce(nullptr));
}

int32_t CTempraClientDriverWrapper::LogDriftSamples(const std::string& name)
{
    TEMPRA_FORWARD(StartDriftLog(name));
}

int32_t CTempraClientDriverWrapper::LogDriftSamplesDefault()
{
    // Starts drift logging under a fixed default name.
    TEMPRA_FORWARD(StartDriftLog("TempraDriftLog"));
}

CTempraSyncStatistics* CTempraClientDriverWrapper::GetSyncStatistics()
{
    // The statistics are owned by the device object and live as long as it does.
    return m_device ? &m_device->SyncStatistics() : nullptr;
}

// ---------------------------------------------------------------- digital lines

int32_t CTempraClientDriverWrapper::WriteDigitalOutInteger(uint16_t value)
{
    TEMPRA_FORWARD(WriteDigitalWord(value));
}

int32_t CTempraClientDriverWrapper::WriteDigitalOutByte(uint8_t value)
{
    TEMPRA_FORWARD(WriteDigitalByte(value));
}

int32_t CTempraClientDriverWrapper::ToggleDigitalOutBit(uint32_t line)
{
    TEMPRA_FORWARD(ToggleDigitalBit(line));
}

int32_t CTempraClientDriverWrapper::SetDigitalOutBit(uint32_t line)
{
    TEMPRA_FORWARD(SetDigitalBit(line));
}

int32_t CTempraClientDriverWrapper::ResetDigitalOutBit(uint32_t line)
{
    TEMPRA_FORWARD(ResetDigitalBit(line));
}

int32_t CTempraClientDriverWrapper::ReadDigitalOut()
{
    TEMPRA_FORWARD(ReadDigitalOut());
}

int32_t CTempraClientDriverWrapper::ReadDigitalInByte()
{
    TEMPRA_FORWARD(GetButtonStatesLow());
}

int32_t CTempraClientDriverWrapper::ReadDigitalInInteger()
{
    TEMPRA_FORWARD(GetButtonStates(false));
}

int32_t CTempraClientDriverWrapper::ReadDigitalInBit(uint32_t bit)
{
    TEMPRA_FORWARD(ReadDigitalInBit(bit));
}

// ---------------------------------------------------------------- LEDs (counted from 1 here, from 0 at the
// box)

int32_t CTempraClientDriverWrapper::GetLEDState(uint32_t led)
{
    // LED numbers here start at 1 and the box's at 0, so LED 1 is box LED 0; an LED number of 0
    // becomes 0xFFFFFFFF when passed on.
    TEMPRA_FORWARD(GetLEDState(led - 1));
}

int32_t CTempraClientDriverWrapper::SetLEDStates(const uint8_t* states)
{
    // The states array goes on as given, without the shift the single-LED calls apply.
    TEMPRA_FORWARD(SetLEDStates(states));
}

int32_t CTempraClientDriverWrapper::SetLEDState(uint32_t led, bool on)
{
    TEMPRA_FORWARD(SetLEDState(led - 1, on));
}

int32_t CTempraClientDriverWrapper::GetLEDColor(uint32_t led)
{
    // The last argument selects the colour encoding (8, 4 or 5); the plain and the 8 variants both
    // use 8.
    TEMPRA_FORWARD(GetLEDColor(led - 1, 8));
}

int32_t CTempraClientDriverWrapper::SetLEDColors(const int32_t colors[5])
{
    TEMPRA_FORWARD(SetLEDColors(colors, 8));
}

int32_t CTempraClientDriverWrapper::SetLEDColor(uint32_t led, int32_t color)
{
    TEMPRA_FORWARD(SetLEDColor(led - 1, color, 8));
}

int32_t CTempraClientDriverWrapper::GetLEDColor4b(uint32_t led)
{
    TEMPRA_FORWARD(GetLEDColor(led - 1, 4));
}

int32_t CTempraClientDriverWrapper::SetLEDColors4b(const int32_t colors[5])
{
    TEMPRA_FORWARD(SetLEDColors(colors, 4));
}

int32_t CTempraClientDriverWrapper::SetLEDColor4b(uint32_t led, int32_t color)
{
    TEMPRA_FORWARD(SetLEDColor(led - 1, color, 4));
}

int32_t CTempraClientDriverWrapper::GetLEDColor5(uint32_t led)
{
    TEMPRA_FORWARD(GetLEDColor(led - 1, 5));
}

int32_t CTempraClientDriverWrapper::SetLEDColors5(const int32_t colors[5])
{
    TEMPRA_FORWARD(SetLEDColors(colors, 5));
}

int32_t CTempraClientDriverWrapper::SetLEDColor5(uint32_t led, int32_t color)
{
    TEMPRA_FORWARD(SetLEDColor(led - 1, color, 5));
}

int32_t CTempraClientDriverWrapper::GetLEDColor8(uint32_t led)
{
    TEMPRA_FORWARD(GetLEDColor(led - 1, 8));
}

int32_t CTempraClientDriverWrapper::SetLEDColors8(const int32_t colors[5])
{
    TEMPRA_FORWARD(SetLEDColors(colors, 8));
}

int32_t CTempraClientDriverWrapper::SetLEDColor8(uint32_t led, int32_t color)
{
    TEMPRA_FORWARD(SetLEDColor(led - 1, color, 8));
}

// ---------------------------------------------------------------- sensors and pulse generator

int32_t CTempraClientDriverWrapper::PhotoSensorAutoGain()
{
    TEMPRA_FORWARD(PhotoSensorAutoGain());
}

int32_t CTempraClientDriverWrapper::GetPhotoSensorGain(double& x)
{
    TEMPRA_FORWARD(GetPhotoSensorGain(x));
}

int32_t CTempraClientDriverWrapper::SetPhotoSensorGain(double x)
{
    TEMPRA_FORWARD(SetPhotoSensorGain(x));
}

int32_t CTempraClientDriverWrapper::SetAutoSync(bool on)
{
    TEMPRA_FORWARD(SetAutoSyncEnabled(on));
}

int32_t CTempraClientDriverWrapper::GetAutoSync()
{
    TEMPRA_FORWARD(GetAutoSyncEnabled());
}

int32_t CTempraClientDriverWrapper::PlayPulseGenerator()
{
    TEMPRA_FORWARD(SetPulseActive(true));
}

int32_t CTempraClientDriverWrapper::PlayPulseGeneratorWith(const double* rate, const bool* idleHigh)
{
    // Either pointer may be null; both go to the device unchanged.
    TEMPRA_FORWARD(ConfigurePulse(rate, idleHigh));
}

int32_t CTempraClientDriverWrapper::StopPulseGenerator()
{
    TEMPRA_FORWARD(SetPulseActive(false));
}

int32_t CTempraClientDriverWrapper::IsPulseGeneratorPlaying()
{
    TEMPRA_FORWARD(IsPulseActive());
}

int32_t CTempraClientDriverWrapper::GetPulseGeneratorRate(double& rate)
{
    TEMPRA_FORWARD(GetPulseRate(rate));
}

int32_t CTempraClientDriverWrapper::SetPulseGeneratorRate(double rate)
{
    TEMPRA_FORWARD(SetPulseRate(rate));
}

int32_t CTempraClientDriverWrapper::GetPulseGeneratorIdleValue()
{
    TEMPRA_FORWARD(GetPulseIdle());
}

int32_t CTempraClientDriverWrapper::SetPulseGeneratorIdleValue(bool high)
{
    TEMPRA_FORWARD(SetPulseIdle(high));
}

// ---------------------------------------------------------------- events

CRawInputData* CTempraClientDriverWrapper::CreateRawInput(const TEMPRA_EVENT& event)
{
    // Both times are divided by 1000 into the millisecond values deviceMs and hostMs, then cut to
    // 32 bits.
    const uint32_t deviceMs = static_cast<uint32_t>(event.deviceTime / 1000);
    const uint32_t hostMs = static_cast<uint32_t>(event.hostTime / 1000);
    // With an unscaled clock the earlier time wins; e.g. device 5003 and host 5001 give 5001. With
    // a scaled clock only host time counts.
    uint32_t time = m_clockScaled ? hostMs : std::min(deviceMs, hostMs);
    // A response never comes before the one reported last.
    uint32_t last = g_lastResponseTime.load();
    // On a lost race, compare_exchange_weak reloads last and the check repeats. A time behind last
    // is raised to it instead of stored; e.g. last 5010 and time 5001 give 5010.
    while (true)
    {
        if (time < last)
        {
            time = last;
            break;
        }
        if (g_lastResponseTime.compare_exchange_weak(last, time))
            break;
    }

    // Picks the lowest changed button bit; e.g. deltas 0x0104 give n = 2, or '3'. When none of the
    // 16 bits is set, button 0 is reported.
    int n = 0;
    while (n < 16 && (event.buttonDeltas & (1u << n)) == 0)
        ++n;
    if (n == 16)
        n = 0;

    auto* input = new CRawInputData();
    input->SetTime(time);
    input->SetData(ResponseCharacter(n));
    // TempraEventIsPressed counts buttons from 1, hence n + 1.
    input->SetState(TempraEventIsPressed(event, n + 1) ? 1 : 0);
    input->SetExtra2(static_cast<uint32_t>(event.deviceTime));
    input->SetExtra3(static_cast<uint32_t>(event.hostTime));
    // After Close the clock is null and this field is 0.
    input->SetExtra4(m_clock != nullptr ? static_cast<uint32_t>(m_clock->GetTimeMicrosec()) : 0);
    input->SetHardwareSequence(event.eventNumber);
    // A copy of the whole event is attached to the input, and the reference from new is dropped
    // after the hand-over.
    auto* raw = new CTempraResponseRaw(event);
    input->SetReferencedObject(raw);
    CReferencedObject::DropReference(raw);
    return input;
}

CRawInputData* CTempraClientDriverWrapper::GetNextRawInput()
{
    TEMPRA_EVENT event;
    // Null when there is no device or no queued button event; each call consumes one event.
    if (!m_device || !m_device->PopButtonEvent(event))
        return nullptr;
    return CreateRawInput(event);
}

CRawInputData* CTempraClientDriverWrapper::GetLatestRawInput()
{
    if (!m_device)
        return nullptr;
    TEMPRA_EVENT event;
    // Unlike GetNextRawInput, an input is built from whatever the device gives as its last button
    // event.
    m_device->GetLastButtonEvent(event);
    return CreateRawInput(event);
}

int32_t CTempraClientDriverWrapper::GetNextEventLogMessage(TEMPRA_EVENT& event)
{
    // 1 when a status event was popped into event, 0 when none was waiting.
    TEMPRA_FORWARD(PopStatusEvent(event) ? 1 : 0);
}

// ---------------------------------------------------------------- responses

int32_t CTempraClientDriverWrapper::GetDebounce(uint32_t response)
{
    // Responses are numbered from 1 here and from 0 at the device; pseudo buttons keep the
    // caller's number.
    TEMPRA_FORWARD(GetDebounce(response - 1));
}

int32_t CTempraClientDriverWrapper::SetDebounce(uint32_t response, uint8_t value)
{
    TEMPRA_FORWARD(SetDebounce(response - 1, value));
}

int32_t CTempraClientDriverWrapper::GetPseudoButtonEnabled(uint32_t button)
{
    TEMPRA_FORWARD(GetPseudoButtonEnabled(button));
}

int32_t CTempraClientDriverWrapper::SetPseudoButtonEnabled(uint32_t button, bool on)
{
    TEMPRA_FORWARD(SetPseudoButtonEnabled(button, on));
}

// ---------------------------------------------------------------- connection and identity

int32_t CTempraClientDriverWrapper::GetUsbHostControllerVersion(uint32_t& version)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // A negative generation is an error code and is returned as is; otherwise it goes into the
    // upper 16 bits, e.g. 3 becomes 0x30000.
    const int32_t generation = m_device->FindHostControllerVersion();
    if (generation < 0)
        return generation;
    version = static_cast<uint32_t>(generation) << 16;
    return 0;
}

int32_t CTempraClientDriverWrapper::GetUsbConnectionRoute(std::string& route)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    route = m_device->GetUsbRoute();
    return 0;
}

int32_t CTempraClientDriverWrapper::GetLedCalibrationValue(uint32_t index, double& value)
{
    TEMPRA_FORWARD(GetLedCalibrationValue(index, value));
}

int32_t CTempraClientDriverWrapper::GetSerialNumber(std::string& text)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // A closed device gives an empty serial and still answers 0.
    text = m_device->IsOpen() ? m_device->SerialNumber() : std::string();
    return 0;
}

int32_t CTempraClientDriverWrapper::PlayStartupSequence(uint8_t argument)
{
    TEMPRA_FORWARD(SendCommand29(argument));
}

int32_t CTempraClientDriverWrapper::GetCacheProperties(uint8_t& value)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // Normalised to 1 or 0.
    value = m_device->CacheProperties() ? 1 : 0;
    return 0;
}

int32_t CTempraClientDriverWrapper::SetCacheProperties(uint8_t value)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    m_device->SetCacheProperties(value != 0);
    return 0;
}

// ---------------------------------------------------------------- the audio-out stream

int32_t CTempraClientDriverWrapper::StartStream()
{
    // The same bit SetStreamEnabled writes; m_streamWord is left as it is.
    TEMPRA_FORWARD(WriteRegisterBit(192, 7, true));
}

int32_t CTempraClientDriverWrapper::StopStream()
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // The stored stream word is cleared even if writing the bit fails.
    m_streamWord = 0;
    return m_device->WriteRegisterBit(192, 7, false);
}

int32_t CTempraClientDriverWrapper::SetStreamWord(uint32_t value)
{
    if (!m_device)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // The word is only stored here; nothing is sent to the device.
    m_streamWord = value;
    return 0;
}

int32_t CTempraClientDriverWrapper::GetStreamSampleRate()
{
    // 0 without a device rather than an error code.
    return m_device ? 48000 : 0;
}

int32_t CTempraClientDriverWrapper::GetWaveFormat(uint8_t* buffer, uint32_t size, uint32_t& required)
{
    // E_UNEXPECTED without a device, as the sound module expects an HRESULT.
    if (!m_device)
        return static_cast<int32_t>(0x8000FFFFu);
    // buffer, size and required are handed straight to the device.
    return m_device->GetWaveFormat(buffer, size, required);
}
