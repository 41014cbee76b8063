// Clock synchronisation: four-stamp exchanges with the device, offset and
// rate estimates, and the device parameters that step and trim its clock.
#include "tempra/driver/tempra_usb_device.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/utsname.h>
#include <thread>

namespace
{
// Used whenever a caller passes null parameters.
const TEMPRA_SYNC_PARAMS kDefaultParams{};

bool Expired(std::chrono::steady_clock::time_point start, int ms)
{
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms);
}
} // namespace

// Host time is in microseconds, so this means an offset more than 600 µs either way.
bool TempraOffsetNeedsStep(int64_t offsetUs)
{
    return offsetUs < -600 || offsetUs > 600;
}

// Clears the local statistics even if the register write then fails. Any send failure is reported
// as a transfer failure.
int32_t CTempraUsbDevice::ResetClockState()
{
    m_sync.Clear();
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x83, 7, 0);
    return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
}

// Exchanges up to 16 rounds of command 22. t1 is stamped before each write and t4 once its 3-byte
// answer completes. t2 and t3 arrive through m_stampSlots, which other code fills and counts in
// m_answered. stamps must hold 16 entries, since all 16 are zeroed.
int32_t CTempraUsbDevice::ExchangeTime(TEMPRA_TIME_STAMPS* stamps, const TEMPRA_SYNC_PARAMS* params)
{
    const TEMPRA_SYNC_PARAMS& p = params ? *params : kDefaultParams;
    int count = p.count > 16 ? 16 : p.count;
    if (count == 0)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (!IsOpen() || !m_connection)
        return TEMPRA_ERROR_NOT_CONNECTED;
    for (int i = 0; i < 16; ++i)
        stamps[i] = TEMPRA_TIME_STAMPS{};

    CTempraPipe* out = Pipe(TEMPRA_EP_COMMAND);
    CTempraPipe* in = Pipe(TEMPRA_EP_ANSWER);
    // The two commands alternate, and byte 1 carries a sequence number: 0 and 1 at the start, each
    // raised by 2 after its round, so the rounds carry 0, 1, 2, 3 and so on. The last round also
    // sets byte 3.
    TEMPRA_COMMAND cmd[2] = {TEMPRA_COMMAND(22), TEMPRA_COMMAND(22)};
    cmd[1].bytes[1] = 1;
    // Two answer reads alternate. The next one is started before waiting on the current one, so an
    // answer never arrives with no read posted.
    std::unique_ptr<CTempraTransfer> answers[2] = {std::make_unique<CTempraTransfer>(in, 10),
                                                   std::make_unique<CTempraTransfer>(in, 10)};
    std::unique_ptr<CTempraTransfer> writes[2];

    for (auto& s : m_stampArray)
        s = TEMPRA_TIME_STAMPS{};
    m_answered.store(0, std::memory_order_release);
    m_stampSlots.store(m_stampArray, std::memory_order_release);
    int32_t result = 0;
    {
        // Held for the whole exchange, so no other command slips between the rounds.
        std::lock_guard<std::mutex> lock(m_commandLock);
        if (answers[0]->Start() < 0)
            result = TEMPRA_ERROR_TRANSFER_FAILED;
        for (int i = 0; i < count && result == 0; ++i)
        {
            int c = i % 2;
            bool last = i == count - 1;
            if (last)
                cmd[c].bytes[3] = 1;
            int64_t t1 = 0;
            if ((result = GetHostTime(t1)) < 0)
                break;
            writes[c] = std::make_unique<CTempraTransfer>(out, cmd[c].bytes, 4);
            if (writes[c]->Start() < 0)
            {
                result = TEMPRA_ERROR_TRANSFER_FAILED;
                break;
            }
            m_stampArray[i].t1 = static_cast<uint64_t>(t1);
            if (!last && answers[1 - c]->Start() < 0)
            {
                result = TEMPRA_ERROR_TRANSFER_FAILED;
                break;
            }
            // Yields instead of sleeping, so t4 is taken as soon as the answer completes; the wait
            // is still bounded by m_syncWaitMs.
            auto start = std::chrono::steady_clock::now();
            while (!answers[c]->IsDone())
            {
                if (Expired(start, m_syncWaitMs))
                {
                    result = TEMPRA_ERROR_TRANSFER_FAILED;
                    break;
                }
                std::this_thread::yield();
            }
            if (result < 0)
                break;
            int64_t t4 = 0;
            if ((result = GetHostTime(t4)) < 0)
                break;
            m_stampArray[i].t4 = static_cast<uint64_t>(t4);
            if (!writes[c]->Wait(m_syncWaitMs))
            {
                result = TEMPRA_ERROR_TRANSFER_FAILED;
                break;
            }
            UsbStatus ws, as;
            uint32_t written = writes[c]->GetResult(ws);
            uint32_t answered = answers[c]->GetResult(as);
            if (written != 4 || answered != 3)
            {
                result = TEMPRA_ERROR_TRANSFER_FAILED;
                break;
            }
            cmd[c].bytes[1] = static_cast<uint8_t>(cmd[c].bytes[1] + 2);
        }
    }
    if (result == 0)
    {
        auto start = std::chrono::steady_clock::now();
        // Waits until every round's t2 and t3 has been counted.
        while (m_answered.load(std::memory_order_acquire) < count)
        {
            if (Expired(start, m_syncWaitMs))
            {
                result = TEMPRA_ERROR_TRANSFER_FAILED;
                break;
            }
            std::this_thread::yield();
        }
    }
    {
        // The slots are unpublished under the stamp lock before copying, so no late write lands
        // during the copy.
        std::lock_guard<std::mutex> lock(m_stampLock);
        m_stampSlots.store(nullptr, std::memory_order_release);
        for (int i = 0; i < count; ++i)
        {
            stamps[i].t1 = m_stampArray[i].t1;
            stamps[i].t4 = m_stampArray[i].t4;
            stamps[i].t2 = m_stampArray[i].t2;
            stamps[i].t3 = m_stampArray[i].t3;
        }
    }
    // Unfinished transfers are aborted and waited on for up to 1 s each before they are destroyed.
    for (auto& a : answers)
        if (!a->IsDone())
        {
            a->Abort();
            a->Wait(1000);
        }
    for (auto& w : writes)
        if (w && !w->IsDone())
        {
            w->Abort();
            w->Wait(1000);
        }
    return result;
}

// Keeps the shortest forward and the shortest return leg separately, moving best.t1 and best.t4 to
// match. For example, best t1 = 0, t2 = 100 against a sample with forward 80 sets t1 to 20. count
// must be at least 1.
TEMPRA_TIME_STAMPS TempraCombineStamps(const TEMPRA_TIME_STAMPS* stamps, int count)
{
    TEMPRA_TIME_STAMPS best = stamps[0];
    for (int i = 1; i < count; ++i)
    {
        const TEMPRA_TIME_STAMPS& s = stamps[i];
        int64_t bestForward = static_cast<int64_t>(best.t2 - best.t1);
        int64_t forward = static_cast<int64_t>(s.t2 - s.t1);
        if (bestForward - forward > 0)
            best.t1 = best.t2 - static_cast<uint64_t>(forward);
        int64_t bestBack = static_cast<int64_t>(best.t4 - best.t3);
        int64_t back = static_cast<int64_t>(s.t4 - s.t3);
        if (back - bestBack < 0)
            best.t4 = best.t3 + static_cast<uint64_t>(back);
    }
    return best;
}

int32_t CTempraUsbDevice::SyncSample(TEMPRA_TIME_STAMPS& best, const TEMPRA_SYNC_PARAMS* params)
{
    TEMPRA_TIME_STAMPS stamps[16];
    int32_t r = ExchangeTime(stamps, params);
    if (r < 0)
        return r;
    const TEMPRA_SYNC_PARAMS& p = params ? *params : kDefaultParams;
    best = TempraCombineStamps(stamps, p.count > 16 ? 16 : p.count);
    m_sync.AddStamps(best);
    return r;
}

int32_t CTempraUsbDevice::SyncOnce(const TEMPRA_SYNC_PARAMS* params)
{
    TEMPRA_TIME_STAMPS best;
    return SyncSample(best, params);
}

// Returns 2 with the fitted value once statistics exist but the fit is weak. Returns 1 when this
// flight exceeds 1.33 times the minimum, adding half the excess; for example, flight 200 against
// minimum 100 adds 50. Otherwise it returns 0 with the raw offset.
int32_t CTempraUsbDevice::GetClockOffset(int64_t& offset, const TEMPRA_SYNC_PARAMS* params)
{
    TEMPRA_TIME_STAMPS best;
    int32_t r = SyncSample(best, params);
    if (r < 0)
        return r;
    double slope = m_sync.RoSlope();
    if (m_sync.CheckQuality() != TEMPRA_ERROR_INITIALIZING &&
        (m_sync.Count() == 0 || m_sync.Sxx() == 0.0 || slope < 10.0))
    {
        offset = static_cast<int64_t>(m_sync.Lcow());
        return 2;
    }
    TEMPRA_SYNC_SAMPLE s = TempraDeriveSample(best);
    int32_t minFlight = m_sync.MinimumFlight();
    if (static_cast<double>(s.flight) > static_cast<double>(minFlight) * 1.33)
    {
        offset = static_cast<int64_t>(s.offset) + (s.flight - minFlight) / 2;
        return 1;
    }
    offset = s.offset;
    return 0;
}

// The negated offset is split into low and high 32-bit words for parameter 12. For example, offset
// 5 gives low 0xFFFFFFFB and high 0xFFFFFFFF.
int32_t CTempraUsbDevice::SetClockOffset(bool clearStatistics, const TEMPRA_SYNC_PARAMS* params)
{
    int64_t offset = 0;
    int32_t r = GetClockOffset(offset, params);
    if (r < 0)
        return r;
    char text[32];
    std::snprintf(text, sizeof text, "Sync Offset %d\t\t%d", r, static_cast<int>(offset));
    m_sync.LogEvent(text);
    if (clearStatistics)
        m_sync.Clear();
    uint64_t step = static_cast<uint64_t>(-offset);
    return WriteParameter(12, static_cast<uint32_t>(step), static_cast<uint32_t>(step >> 32));
}

// A quality failure returns before anything is written. An undefined slope is applied as zero.
int32_t CTempraUsbDevice::SyncFrequency()
{
    int32_t q = m_sync.CheckQuality();
    if (q < 0)
        return q;
    double slope = m_sync.SlopeDefined() ? m_sync.RoSlope() : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "SyncFrequency\t%g", slope);
    m_sync.LogEvent(text);
    return SetRateCorrection(slope);
}

// In parameter 13, bits 0..23 hold the period and bit 31 marks a positive rate. The new rate is
// kept at least 0.05961 from zero, so 1,000,000 / x stays below 0xFFFFFF. For example, current 0
// with drift -2 gives x = 2, q = 500000 and sign 0xFF. A NaN writes 0xFFFFFF.
int32_t CTempraUsbDevice::SetRateCorrection(double drift)
{
    uint32_t low = 0, high = 0;
    int32_t r = ReadParameter(13, low, high);
    if (r < 0)
        return r;
    int32_t period = static_cast<int32_t>(low & 0xFFFFFF);
    double current = 0;
    if (period != 0)
        current = (low & 0x80000000u) ? 1000000.0 / period : 1000000.0 / -period;
    double x = current - drift;
    if (x >= 0 && x < 0.05961)
        x = 0.05961;
    else if (x < 0 && x > -0.05961)
        x = -0.05961;
    double q = std::trunc(1000000.0 / x);
    uint8_t sign = 0xFF;
    if (q < 0)
    {
        q = -q;
        sign = 0xFE;
    }
    uint32_t out = q > 0xFFFFFF || !(q >= 0) ? 0xFFFFFF : static_cast<uint32_t>(q);
    r = WriteParameter(11, out & 0xFFFFFF, sign);
    if (r >= 0)
        m_rateCorrection = x;
    return r;
}

int32_t CTempraUsbDevice::ResetRateCorrection()
{
    return WriteParameter(11, 0, 0);
}

// Samples until milliseconds of host time have passed, and a host clock that stops advancing fails
// with TEMPRA_ERROR_NO_CLOCK. A low-r² rate fit still steps the clock when the offset is beyond
// 600 µs. The step is measured with twice the count, and then two fresh samples at the original
// count restart the statistics.
int32_t CTempraUsbDevice::Synchronize(uint32_t milliseconds, const TEMPRA_SYNC_PARAMS* params)
{
    int64_t t0 = 0;
    int32_t r = GetHostTime(t0);
    if (r < 0)
        return r;
    int64_t deadline = t0 + static_cast<int64_t>(milliseconds) * 1000;
    TEMPRA_SYNC_PARAMS p = params ? *params : kDefaultParams;
    int64_t previous = t0;
    for (int64_t now = t0; now < deadline;)
    {
        TEMPRA_TIME_STAMPS best;
        if ((r = SyncSample(best, &p)) < 0)
            return r;
        if ((r = GetHostTime(now)) < 0)
            return r;
        if (now <= previous)
            return TEMPRA_ERROR_NO_CLOCK;
        previous = now;
    }
    int32_t result = SyncFrequency();
    if (result < 0)
    {
        if (result != TEMPRA_ERROR_LOW_RSQ)
            return result;
        int64_t offset = 0;
        if ((r = GetClockOffset(offset, &p)) < 0)
            return r;
        if (!TempraOffsetNeedsStep(offset))
            return TEMPRA_ERROR_LOW_RSQ;
    }
    p.count = static_cast<uint8_t>(p.count << 1);
    if ((r = SetClockOffset(false, &p)) < 0)
        return r;
    m_sync.Clear();
    p.count = static_cast<uint8_t>(p.count >> 1);
    for (int i = 0; i < 2; ++i)
    {
        TEMPRA_TIME_STAMPS best;
        if ((r = SyncSample(best, &p)) < 0)
            return r;
    }
    return result;
}

// The flavor is always 0, and snprintf cuts the text to 99 characters.
std::string CTempraUsbDevice::DescribeHost()
{
    const int32_t host = FindHostControllerVersion();
    if (host >= 0)
        std::printf("%s\n", m_usbRoute.c_str());
    utsname u{};
    uname(&u);
    // The log's header keeps the description to 100 characters.
    char text[100];
    std::snprintf(text, sizeof text, "Host %d\tFlavor %d\tsys %s\tdll %s", host, 0, u.release, "libusb-1.0");
    return text;
}

// The host description becomes the log's header.
int32_t CTempraUsbDevice::StartDriftLog(const std::string& name)
{
    std::string host = DescribeHost();
    return m_sync.OpenLog(name, &host);
}
