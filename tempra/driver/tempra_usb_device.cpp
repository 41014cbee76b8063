/*
 * Drives a device over a pluggable USB transport: it finds matching devices and their serial
 * numbers, opens one through a fixed sequence of commands, starts three reader threads and tears
 * all of it down again. Enumerate is the one path for counting, listing and opening devices. For a
 * device that another process holds, it asks that holder's per-user socket for the serial number.
 * Open binds the module-wide clock and print callbacks, then OpenSteps runs the handshake in
 * order. Any failure goes through Close, which also runs on destruction. Host time comes from the
 * bound clock while the device is open, and otherwise from the performance counter counted from
 * construction.
 */
#include "tempra/driver/tempra_usb_device.h"

#include "platform/clock/counter.h"
#include "platform/text/utf.h"
#include "tempra/sim/sim_wire.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Guards the module-wide bindings, which Open copies into the device.
std::mutex g_bindingLock;
TempraTimeFunction g_moduleTime;
TempraDebugPrintFunction g_modulePrint;

// IsTempra matches these as substrings of the lower-cased hardware id.
const char* const kHardwareIds[] = {"vid_2266&pid_0007", "vid_2266&pid_0008"};
// Open creates one pipe for each endpoint, in this order.
const uint8_t kEndpoints[] = {TEMPRA_EP_COMMAND,   TEMPRA_EP_ANSWER,    TEMPRA_EP_EVENTS,
                              TEMPRA_EP_AUDIO_OUT, TEMPRA_EP_ANALOG_IN, TEMPRA_EP_AUDIO_IN};

std::string UsbDeviceLower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool UsbDeviceEqualNoCase(const std::string& a, const std::string& b)
{
    return UsbDeviceLower(a) == UsbDeviceLower(b);
}

bool IsTempra(const std::string& hardwareId)
{
    std::string id = UsbDeviceLower(hardwareId);
    for (const char* p : kHardwareIds)
        if (id.find(p) != std::string::npos)
            return true;
    return false;
}

// The tab goes before every entry but the first, because count was already raised for this device:
// the first device sees count 1 and gets no tab.
void Append(std::string& list, uint8_t count, const std::string& serial)
{
    if (count > 1)
        list += '\t';
    list += serial;
}

} // namespace

namespace
{
// Microseconds of the performance counter since base; the 128-bit product
// never overflows however long the machine has run.
uint64_t CounterMicroseconds(uint64_t base, uint64_t frequency)
{
    // The subtraction is unsigned before widening. Example: with a frequency of 10,000,000 and
    // 25,000,000 ticks since base, the result is 25,000,000 × 1,000,000 / 10,000,000 = 2,500,000
    // µs.
    __int128 ticks = static_cast<__int128>(tessaly::PerformanceCounter() - base);
    return static_cast<uint64_t>(ticks * 1000000 / static_cast<__int128>(frequency));
}
} // namespace

// Each status without its own case, such as Cancelled or AccessDenied, becomes TRANSFER_FAILED.
int32_t TempraCodeFromStatus(UsbStatus status)
{
    switch (status)
    {
    case UsbStatus::Ok:
        return 0;
    case UsbStatus::Timeout:
        return TEMPRA_ERROR_TIMEOUT;
    case UsbStatus::Removed:
        return TEMPRA_ERROR_DEVICE_REMOVED;
    case UsbStatus::NotConnected:
        return TEMPRA_ERROR_NOT_CONNECTED;
    default:
        return TEMPRA_ERROR_TRANSFER_FAILED;
    }
}

std::string_view UsbStatusText(UsbStatus status)
{
    switch (status)
    {
    case UsbStatus::Ok:
        return "done";
    case UsbStatus::Timeout:
        return "timed out";
    case UsbStatus::Cancelled:
        return "cancelled";
    case UsbStatus::Removed:
        return "the device is gone";
    case UsbStatus::AccessDenied:
        return "held by another process";
    case UsbStatus::NotConnected:
        return "not connected";
    case UsbStatus::LibraryMissing:
        return "the USB library cannot be used";
    case UsbStatus::InitFailed:
        return "its interface could not be claimed";
    case UsbStatus::EnumerationFailed:
        return "the devices could not be listed";
    case UsbStatus::OpenFailed:
        return "it could not be opened";
    default:
        return "the transfer failed";
    }
}

std::string TempraSharingChannelName(const std::string& devicePath)
{
    // One name per user: another user's holder is never asked, and a name
    // taken by someone else shows as a failed open (the reader's channel).
    return "tessaly-tempra:" + std::to_string(getuid()) + ":" + devicePath;
}

bool TempraPeerIsTrusted(int fd)
{
    return tessaly::tempra::sim::PeerIsTrusted(fd);
}

std::string TempraQueryPipeSerial(const std::string& channelName, int timeoutMs)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name: nothing on disk to clean up after a crash.
    size_t n = std::min(channelName.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, channelName.data(), n);
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    // Example: 1500 ms gives 1 s and 500000 µs; sending and receiving share the limit, so each
    // blocking call waits at most that long.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string serial;
    // The query is a single zero byte.
    uint8_t request = 0;
    // A holder of another user (one that took the name first) is not
    // believed: its answer could name any serial number.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && TempraPeerIsTrusted(fd) &&
        send(fd, &request, 1, MSG_NOSIGNAL) == 1)
    {
        uint8_t answer[sizeof(TEMPRA_PIPE_ANSWER)] = {};
        size_t got = 0;
        // Reads until the whole answer arrives or the peer closes, fails or times out; a partial
        // answer is still decoded from what came.
        while (got < sizeof answer)
        {
            ssize_t r = recv(fd, answer + got, sizeof answer - got, 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        // The serial ends at its first zero and never runs past its 16 units.
        std::u16string text;
        // Units are little-endian, and only whole pairs among the bytes received are decoded: 7
        // bytes give 3 units.
        for (size_t i = 0; i + 1 < std::min<size_t>(got, 32); i += 2)
        {
            char16_t c = static_cast<char16_t>(answer[i] | (answer[i + 1] << 8));
            if (c == 0)
                break;
            text.push_back(c);
        }
        serial = tessaly::Utf16ToUtf8(text);
    }
    // On any failure the serial stays empty, and Enumerate then compares and lists it like any
    // other.
    close(fd);
    return serial;
}

void CTempraUsbDevice::SetModuleBinding(TempraTimeFunction time, TempraDebugPrintFunction print)
{
    std::lock_guard<std::mutex> lock(g_bindingLock);
    g_moduleTime = std::move(time);
    g_modulePrint = std::move(print);
}

CTempraUsbDevice::CTempraUsbDevice(std::shared_ptr<IUsbTransport> transport)
    : m_transport(std::move(transport))
{
    for (auto& r : m_mirror)
        r.store(0);
    // Base and frequency are captured once, so counter time runs from construction and survives
    // Close.
    m_counterFrequency = tessaly::PerformanceFrequency();
    m_counterBase = tessaly::PerformanceCounter();
    m_sleepMs = [](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); };
}

CTempraUsbDevice::~CTempraUsbDevice()
{
    Close();
}

CTempraPipe* CTempraUsbDevice::Pipe(uint8_t endpoint) const
{
    for (auto& p : m_pipes)
        if (p->Endpoint() == endpoint)
            return p.get();
    return nullptr;
}

int32_t CTempraUsbDevice::GetHostTime(int64_t& microseconds)
{
    // While open, the bound clock is used and a missing one is an error; at other times the
    // counter serves, so this never fails then.
    if (m_runtimeClock)
    {
        if (!m_time)
            return TEMPRA_ERROR_NO_CLOCK;
        microseconds = static_cast<int64_t>(m_time());
        return 0;
    }
    microseconds = static_cast<int64_t>(CounterMicroseconds(m_counterBase, m_counterFrequency));
    return 0;
}

TempraTimeFunction CTempraUsbDevice::HostClock() const
{
    if (m_runtimeClock)
        return m_time;
    const uint64_t base = m_counterBase, frequency = m_counterFrequency;
    // The lambda copies base and frequency instead of capturing this, so it stays valid after the
    // device is gone, as transfer completion clocks require.
    return [base, frequency] { return CounterMicroseconds(base, frequency); };
}

void CTempraUsbDevice::DebugPrint(const std::string& text)
{
    // Longer text is cut to its first 256 bytes.
    if (m_print)
        m_print(text.size() > 256 ? text.substr(0, 256) : text);
}

// ---------------------------------------------------------------- discovery

int32_t CTempraUsbDevice::Enumerate(const std::string* serial, uint8_t& count, std::string& list)
{
    // The arguments pick the mode. A serial opens a device, and an empty one means the first free
    // device. No serial with an empty list only counts, and no serial with a non-empty list lists
    // serials. The list is cleared in every mode, so a list-mode caller's text only signals the
    // mode.
    bool listMode = !serial && !list.empty();
    bool countMode = !serial && list.empty();
    count = 0;
    list.clear();
    if (!m_transport || m_transport->Available() != UsbStatus::Ok)
        return TEMPRA_ERROR_LIBRARY_MISSING;
    std::vector<UsbDeviceInfo> devices;
    if (m_transport->Enumerate(devices) != UsbStatus::Ok)
        return TEMPRA_ERROR_UNKNOWN;
    for (const UsbDeviceInfo& info : devices)
    {
        if (!IsTempra(info.hardwareId))
            continue;
        // Saturates at 255 so the uint8_t never wraps.
        if (count < 255)
            ++count;
        if (countMode)
            continue;
        std::unique_ptr<IUsbConnection> connection;
        UsbStatus s = m_transport->Open(info, connection);
        // A device that another process holds is not opened; its holder is asked for its serial
        // over the per-user channel instead.
        if (s == UsbStatus::AccessDenied)
        {
            std::string held = TempraQueryPipeSerial(TempraSharingChannelName(info.path));
            // An empty wanted serial never matches here, so a request for any device moves on to
            // the next one.
            if (serial && !serial->empty() && UsbDeviceEqualNoCase(held, *serial))
                return TEMPRA_ERROR_ALREADY_OPENED;
            if (listMode)
                Append(list, count, held);
            continue;
        }
        if (s == UsbStatus::InitFailed)
            return TEMPRA_ERROR_INIT_FAILED;
        if (s != UsbStatus::Ok)
            return TEMPRA_ERROR_CREATE_FILE_FAILED;
        // The connection stays on the device while its serial is read, and is released below
        // unless this is the device asked for.
        m_connection = std::move(connection);
        m_devicePath = info.path;
        // An empty serial takes the first device that opens, without reading its serial.
        if (serial && serial->empty())
            return 0;
        std::string own = ReadSerialNumber();
        if (serial && UsbDeviceEqualNoCase(own, *serial))
            return 0;
        if (listMode)
            Append(list, count, own);
        m_connection.reset();
        m_devicePath.clear();
    }
    // Count and list modes succeed here however many devices were found.
    if (countMode || listMode)
        return 0;
    if (count == 0)
        return TEMPRA_ERROR_NOT_ATTACHED;
    // Example: two matching devices, both held elsewhere, with any device wanted: count is 2 and
    // nothing was opened, so the result is ALREADY_OPENED.
    return serial && !serial->empty() ? TEMPRA_ERROR_SERIAL_NOT_FOUND : TEMPRA_ERROR_ALREADY_OPENED;
}

std::string CTempraUsbDevice::GetSerialNumbers()
{
    uint8_t count = 0;
    // Any non-empty text selects list mode; Enumerate clears it before filling in the
    // tab-separated serials.
    std::string list = "GIVE ME SERIAL NUMBERS";
    if (Enumerate(nullptr, count, list) < 0)
        return {};
    return list;
}

namespace
{
constexpr const char* kTempraRoutePattern = "Vid_2266&Pid_0007";
}

int32_t CTempraUsbDevice::FindHostControllerVersion()
{
    // The transport knows where its devices hang: the kernel's tree for
    // boxes on USB, the simulator for its own.
    if (!m_transport)
        return FindHostControllerVersion(kTempraUsbDeviceTree);
    // The transport writes the route and flavour found for the pattern into the members.
    return m_transport->FindRoute(kTempraRoutePattern, m_usbRoute, m_usbFlavor);
}

int32_t CTempraUsbDevice::FindHostControllerVersion(const std::string& tree)
{
    return TempraFindUsbRoute(kTempraRoutePattern, m_usbRoute, m_usbFlavor, tree);
}

std::string CTempraUsbDevice::ReadSerialNumber()
{
    std::u16string text;
    if (!m_connection || m_connection->ReadStringDescriptor(3, 0x0409, text) != UsbStatus::Ok)
        return {};
    // At most 16 UTF-16 units are kept before conversion.
    if (text.size() > 16)
        text.resize(16);
    return tessaly::Utf16ToUtf8(text);
}

int32_t CTempraUsbDevice::ReadStringDescriptor4(std::string& out)
{
    std::u16string text;
    if (!m_connection || m_connection->ReadStringDescriptor(4, 0x0409, text) != UsbStatus::Ok)
        return TEMPRA_ERROR_UNKNOWN;
    if (text.size() > 16)
        text.resize(16);
    out = tessaly::Utf16ToUtf8(text);
    return 0;
}

// ---------------------------------------------------------------- open and close

int32_t CTempraUsbDevice::Open(const std::string& serial)
{
    // Close runs first so reopening starts from nothing; it also clears m_time and m_print, so
    // both are always taken from the module bindings below.
    Close();
    {
        std::lock_guard<std::mutex> lock(g_bindingLock);
        if (!m_time)
            m_time = g_moduleTime;
        if (!m_print)
            m_print = g_modulePrint;
    }
    // Without either binding, the open fails before any device is touched.
    if (!m_time || !m_print)
    {
        Close();
        return TEMPRA_ERROR_NO_CLOCK;
    }
    // From here on GetHostTime reads the bound clock instead of the counter, until Close turns
    // this off.
    m_runtimeClock = true;
    return OpenDevice(serial);
}

int32_t CTempraUsbDevice::StartThread(std::thread& thread, void (CTempraUsbDevice::*body)(),
                                      TempraEvent& ready, const char* name)
{
    // Reset before the thread exists, so a signal from an earlier run cannot count as this one's.
    ready.Reset();
    try
    {
        thread = std::thread([this, body] { (this->*body)(); });
        // Named, so a profile or a debugger tells the three readers apart.
        pthread_setname_np(thread.native_handle(), name);
    }
    catch (...)
    {
        return TEMPRA_ERROR_THREAD_FAILED;
    }
    // An optional wait function replaces the event wait. A reader that signals ready but has set
    // m_readerFailed still fails the start, and exchange clears the flag for the next thread.
    const bool isReady = m_readyWait ? m_readyWait(ready, m_readyTimeoutMs) : ready.Wait(m_readyTimeoutMs);
    if (!isReady || m_readerFailed.exchange(false))
        return TEMPRA_ERROR_THREAD_FAILED;
    return 0;
}

int32_t CTempraUsbDevice::OpenDevice(const std::string& serial)
{
    m_lastWriteFailure.store(UsbStatus::Ok);
    int32_t r = OpenSteps(serial);
    // Any failed step closes, so a partly opened device never stays open with threads or pipes.
    if (r < 0)
        Close();
    return r;
}

int32_t CTempraUsbDevice::OpenSteps(const std::string& serial)
{
    m_version1 = m_version2 = 0;
    m_openFailure.clear();
    m_readerFailed.store(false);
    m_eventCounter.store(0);
    m_countArmed.store(false);
    m_analogParser.Reset();
    uint8_t count = 0;
    std::string list;
    int32_t r = Enumerate(&serial, count, list);
    if (r < 0)
        return r;

    // The device is marked open before pipes and threads exist, so Close after a later failure
    // runs the full teardown even for a half-built device.
    m_open.store(true, std::memory_order_release);
    for (uint8_t ep : kEndpoints)
        m_pipes.push_back(std::make_unique<CTempraPipe>(this, ep));
    // Every pipe but the command pipe clears stalls by itself; the policy results are not checked.
    for (uint8_t ep :
         {TEMPRA_EP_AUDIO_OUT, TEMPRA_EP_ANSWER, TEMPRA_EP_EVENTS, TEMPRA_EP_ANALOG_IN, TEMPRA_EP_AUDIO_IN})
        Pipe(ep)->SetPolicy(UsbPipePolicy::AutoClearStall, 1);
    m_eventReady.Reset();
    m_stop.Reset();

    if ((r = FlushAnswers()) < 0)
        return r;
    if ((r = Authorize()) < 0)
        return r;
    uint8_t status[4];
    r = ConnectionStatus(status);
    if (r < 0)
        return r;
    // At least 4 status bytes are needed and the fourth must be 0xFF; anything else fails
    // authorization even though the command itself succeeded.
    if (r < 4 || status[3] != 0xFF)
        return TEMPRA_ERROR_AUTHORIZATION_FAILED;
    if ((r = ReadVersionWords(m_version1, m_version2)) < 0)
        return r;
    if ((r = RefreshRegisterMirror()) < 0)
        return r;

    // LED calibration: 60 bytes in two reads, 15 factors.
    uint8_t calibration[60];
    // Each read takes its bytes from offset 3 of a 35-byte answer: 32 from sub-command 6, then 28
    // from sub-command 8, filling all 60.
    for (uint8_t sub : {6, 8})
    {
        TEMPRA_COMMAND p(27, sub);
        uint8_t answer[35];
        r = TransactFull(p, answer, sizeof answer);
        if (r < 0)
            return r;
        if (sub == 6)
            std::memcpy(calibration, answer + 3, 32);
        else
            std::memcpy(calibration + 32, answer + 3, 28);
    }
    for (size_t i = 0; i < m_ledCalibration.size(); ++i)
    {
        float f;
        // memcpy reads the float without any alignment need; factor i comes from bytes 4i to 4i+3.
        std::memcpy(&f, calibration + 4 * i, 4);
        // A block that is not a usable factor (zero, negative, not a number)
        // leaves the colour uncorrected rather than dividing by it later.
        m_ledCalibration[i] = f > 0 && f < 100 ? f : 1.0f;
    }
    for (uint8_t i = 0; i < 4; ++i)
    {
        uint32_t low = 0, high = 0;
        // The channel goes in the top two bits of the parameter number: index 0 gives 9 and index
        // 3 gives 9 | 192 = 201.
        if ((r = ReadParameter(static_cast<uint8_t>(9 | (i << 6)), low, high)) < 0)
            return r;
        // Record 1 + i holds the low word, with the high word's lowest byte as bits 32 to 39;
        // record 0 is not set here.
        m_channelRecords[1 + i] = low | (static_cast<uint64_t>(high & 0xFF) << 32);
        m_channelParamLow[i] = low;
        m_channelParamHigh[i] = high;
        m_channelParamKnown[i] = true;
    }
    uint8_t regs[2] = {6, 7}, values[2] = {};
    if ((r = ReadRegisters(regs, values, 2, true)) < 0)
        return r;
    {
        std::lock_guard<std::mutex> lock(m_buttonLock);
        // Register 6 gives the high byte and register 7 the low byte of the button states.
        m_lastButton.buttonStates = static_cast<uint16_t>((values[0] << 8) | values[1]);
    }
    if ((r = ClearRegister8()) < 0)
        return r;
    int64_t now = 0;
    if ((r = GetHostTime(now)) < 0)
        return r;
    if ((r = ResetClockState()) < 0)
        return r;
    m_sync.Clear();
    // The host time is written as two 32-bit halves, low half first, after the clock state reset
    // and the cleared sync statistics.
    if ((r = WriteParameter(12, static_cast<uint32_t>(now),
                            static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32))) < 0)
        return r;
    m_serial = ReadSerialNumber();
    // The stored serial keeps at most 15 bytes of UTF-8.
    if (m_serial.size() > 15)
        m_serial.resize(15);

    if ((r = StartThread(m_eventThread, &CTempraUsbDevice::EventReaderThread, m_eventReady,
                         "tempra-events")) < 0)
        return r;
    if ((r = SetClockOffset(true, nullptr)) < 0)
        return r;
    if ((r = SyncOnce(nullptr)) < 0)
        return r;
    TempraRaiseToHighest(m_eventThread);
    // Every event reaches the reader through the transport's completions:
    // their thread waking late would delay each stamp as much.
    m_connection->RaiseCompletionPriority();

    for (int ch = 1; ch <= 5; ++ch)
        m_channels[ch - 1] = std::make_unique<CTempraAnalogInChannelSettings>(ch);
    std::array<CTempraAnalogInChannelSettings*, 5> settings;
    for (int i = 0; i < 5; ++i)
        settings[i] = m_channels[i].get();
    // Both lambdas capture this, so the dispatcher must not outlive the device; Close resets it
    // only after the readers are joined.
    m_dispatcher = std::make_unique<CTempraAnalogInDispatcher>(
        settings,
        [this]
        {
            int64_t t = 0;
            GetHostTime(t);
            return static_cast<uint64_t>(t);
        },
        [this] { return m_unicodeLogs.load(); });
    // The front end starts at the settings' defaults at every open, so that
    // what a script reads and a recording uses is what the settings say,
    // not what the box kept from its last session (or zero on a fresh one).
    for (int ch = 1; ch <= 4; ++ch)
    {
        // Only channels 1 to 4 get front-end defaults here; the fifth settings object gets none.
        const CTempraAnalogInChannelSettings& defaults = *m_channels[ch - 1];
        if ((r = SetSampleRate(ch, defaults.sampleRate)) < 0 ||
            (r = SetOnsetThreshold(ch, defaults.onsetThreshold)) < 0 ||
            (r = SetOffsetThreshold(ch, defaults.offsetThreshold)) < 0)
            return r;
    }

    if ((r = StartThread(m_audioThread, &CTempraUsbDevice::AudioInThread, m_audioReady, "tempra-audio")) < 0)
        return r;
    if ((r = StartThread(m_analogThread, &CTempraUsbDevice::AnalogInThread, m_analogReady, "tempra-analog")) <
        0)
        return r;
    // A version word other than 1 gives a positive 1, which OpenDevice does not treat as a
    // failure.
    return m_version1 == 1 ? 0 : 1;
}

int32_t CTempraUsbDevice::Close()
{
    int32_t result = 0;
    m_eventReady.Reset();
    m_stop.Reset();
    m_runtimeClock = false;
    // The full teardown runs only after OpenSteps marked the device open; otherwise only a
    // connection that Enumerate left behind is released.
    if (m_open.load(std::memory_order_acquire))
    {
        if (m_connection)
        {
            for (int ch = 1; ch <= 4; ++ch)
            {
                // Playback stops on channels 1 to 4, and recording stops on any of the five
                // channels whose recording flag is set.
                SetPlaying(ch, false);
                if (m_channels[ch - 1] && m_channels[ch - 1]->recording)
                    StopRecording(ch);
            }
            if (m_channels[4] && m_channels[4]->recording)
                StopRecording(5);
            // All three audio-in trigger bits, so that no recording starts
            // after the host has gone, and the voice key re-armed, so that
            // the next session does not begin with a tripped key.
            TEMPRA_COMMAND triggers(0);
            TempraAddRegisterOp(triggers, TEMPRA_OP_MIRROR | TEMPRA_OP_CLEAR, 193, 0x07);
            SendCommand(triggers);
            VoiceKeyReset();
            TEMPRA_COMMAND pulses(0);
            TempraAddRegisterOp(pulses, TEMPRA_OP_MIRROR | TEMPRA_OP_CLEAR, 192, 0x01);
            SendCommand(pulses);
            // The take the cleared triggers ended is written out before the
            // readers stop: its last chunk is on its way.
            WaitForAudioInTake(3000);
            ConnectionClose();
            ReapWrites(100);
        }
        // Every pipe is aborted so that each reader's pending reads complete;
        // the readers then see the stop event and end, so they are joined
        // without a bound and nothing they use is freed before.
        m_stop.Set();
        for (auto& p : m_pipes)
            p->Abort();
        for (std::thread* t : {&m_eventThread, &m_audioThread, &m_analogThread})
            if (t->joinable())
                t->join();
        m_audioOutBuffer.reset();
        {
            std::lock_guard<std::mutex> lock(m_streamLock);
            m_streamTransfer.reset();
        }
        m_dispatcher.reset();
        for (auto& c : m_channels)
            c.reset();
        // Queued writes and the connection go after the aborts and joins but before the pipes,
        // which point back to this device.
        ReleaseDevice();
        m_pipes.clear();
        m_open.store(false, std::memory_order_release);
    }
    else
    {
        ReleaseDevice();
    }
    {
        std::lock_guard<std::mutex> lock(m_buttonLock);
        m_buttons.clear();
    }
    // The bindings are always dropped, so the next Open binds again from the module.
    m_time = nullptr;
    m_print = nullptr;
    m_eventReady.Reset();
    m_stop.Reset();
    return result;
}

void CTempraUsbDevice::ReleaseDevice()
{
    {
        std::lock_guard<std::mutex> lock(m_writeQueueLock);
        // The write queue is emptied under its lock before the connection it would use goes away.
        m_writes.clear();
    }
    m_connection.reset();
    m_devicePath.clear();
}
