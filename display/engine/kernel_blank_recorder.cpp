// The kernel vertical-blank model of a display.
#include "display/engine/kernel_blank_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/runtime/context_values.h"
#include "display/engine/display_device.h"
#include "platform/clock/counter.h"

// Shared by every recorder and set by the first constructor that sees a nonzero counter frequency;
// while it stays 0, every interval converts to 0 µs, so Calibrate finds a median of 0 and fails.
double CKernelBlankRecorder::ms_dMicrosPerTick = 0;

namespace
{
// Whether Update synthesizes due blanks; it is read once per process, from the first device to
// reach that point, and kept until ResetSynthesizeFlag.
int g_synthesize = -1; // -1: not read yet
} // namespace

CKernelBlankRecorder::CKernelBlankRecorder()
{
    if (ms_dMicrosPerTick == 0)
    {
        const uint64_t f = tessaly::PerformanceFrequency();
        if (f != 0)
            ms_dMicrosPerTick = 1000000.0 / static_cast<double>(f);
    }
}

void CKernelBlankRecorder::ResetSynthesizeFlag()
{
    g_synthesize = -1;
}

void CKernelBlankRecorder::AddReading()
{
    AddReadingValue(static_cast<int64_t>(tessaly::PerformanceCounter()));
}

void CKernelBlankRecorder::AddReadingValue(int64_t counter)
{
    std::lock_guard lock(m_readingsLock);
    m_readings.push_back(counter);
}

size_t CKernelBlankRecorder::GetQueuedReadings()
{
    std::lock_guard lock(m_readingsLock);
    return m_readings.size();
}

void CKernelBlankRecorder::Reset()
{
    m_nState = StateUncalibrated;
    m_dPeriod = 0;
    m_dFraction = 0;
    m_tBase = 0;
    m_nAdvances = 0;
    m_nOutOfRange = 0;
    m_residuals.clear();
    m_times.clear();
    std::lock_guard lock(m_readingsLock);
    m_readings.clear();
}

void CKernelBlankRecorder::Advance()
{
    // With no base yet (no reading consumed since Reset) there is nothing to advance.
    if (m_tBase == 0)
        return;
    // The cast drops the period's fraction, which m_dFraction collects instead: with period
    // 16666.7 the base moves 16666 µs per call, and on the second call the fraction reaches 1.4,
    // so one more microsecond is added and the fraction restarts at 0.
    m_tBase = static_cast<uint64_t>(static_cast<double>(m_tBase) + m_dPeriod);
    m_dFraction += m_dPeriod - std::trunc(m_dPeriod);
    ++m_nAdvances;
    if (m_dFraction >= 1.0)
    {
        m_tBase += 1;
        m_dFraction = 0;
    }
}

int32_t CKernelBlankRecorder::SmallestResidual() const
{
    if (m_residuals.empty())
        return 0;
    return *std::min_element(m_residuals.begin(), m_residuals.end());
}

void CKernelBlankRecorder::Record(uint64_t time)
{
    if (m_pDevice)
        m_pDevice->AddVerticalBlankTime(time);
}

bool CKernelBlankRecorder::Calibrate()
{
    std::vector<int64_t> x;
    {
        std::lock_guard lock(m_readingsLock);
        // Update calls this only once 20 readings are queued; they give 19 intervals in µs and
        // stay queued, so the loop in Update later consumes them as blanks.
        for (size_t i = 1; i < kCalibrationReadings; ++i)
            x.push_back(static_cast<int64_t>(static_cast<double>(m_readings[i] - m_readings[i - 1]) *
                                             ms_dMicrosPerTick));
    }
    std::vector<int64_t> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    bool usable = median > 0;
    if (usable)
    {
        const double md = static_cast<double>(median);
        for (int64_t& v : x)
        {
            const double ratio = static_cast<double>(v) / md;
            const int64_t n = std::llround(ratio);
            // An interval near a whole multiple of the median spans missed blanks and is cut to
            // one: with median 16667, 33340 gives ratio 2.0004 and n 2, and becomes 16673.
            if (n > 1 && std::fabs(ratio - static_cast<double>(n)) < 0.05)
                v -= (n - 1) * median;
        }
        for (size_t i = 1; i < x.size(); ++i)
        {
            // A late reading followed by an early one: if their average lies within 0.5% of the
            // median, both take it, so jitter that cancels over the pair does not skew the period.
            if (std::fabs(static_cast<double>(x[i] - median)) / md > 0.005)
            {
                const int64_t avg = static_cast<int64_t>(
                    (static_cast<uint64_t>(x[i - 1]) + static_cast<uint64_t>(x[i])) >> 1);
                if (std::fabs(static_cast<double>(avg - median)) / md < 0.005)
                    x[i - 1] = x[i] = avg;
            }
        }
        // The first and last intervals are dropped, then any more than 5% from the mean of the
        // other 17; the period is the mean of the rest.
        x.pop_back();
        x.erase(x.begin());
        double mean = 0;
        for (int64_t v : x)
            mean += static_cast<double>(v);
        mean /= static_cast<double>(x.size());
        for (size_t i = x.size(); i-- > 0;)
            if (std::fabs(static_cast<double>(x[i]) - mean) > 0.05 * mean)
                x.erase(x.begin() + static_cast<std::ptrdiff_t>(i));
        usable = !x.empty();
        if (usable)
        {
            double sum = 0;
            for (int64_t v : x)
                sum += static_cast<double>(v);
            m_dPeriod = sum / static_cast<double>(x.size());
            usable = m_dPeriod > 0;
        }
    }
    if (!usable)
    {
        // Readings that give no period are dropped so that the next
        // calibration works on fresh ones; the model stays uncalibrated.
        m_dPeriod = 0;
        std::lock_guard lock(m_readingsLock);
        m_readings.erase(m_readings.begin(), m_readings.begin() + kCalibrationReadings);
        return false;
    }
    m_nState = StateCalibrated;
    return true;
}

bool CKernelBlankRecorder::Update(int64_t counterNow, uint64_t clockNowUs)
{
    if (m_nState < StateCalibrated)
    {
        if (GetQueuedReadings() < kCalibrationReadings)
            return false;
        if (!Calibrate())
            return false;
    }

    while (true)
    {
        int64_t reading;
        {
            // Readings are taken one at a time under the lock, so the kernel thread can keep
            // appending while the model runs.
            std::lock_guard lock(m_readingsLock);
            if (m_readings.empty())
                break;
            reading = m_readings.front();
            m_readings.pop_front();
        }
        // The reading's clock time is clockNowUs less its age: 50000 ticks at 0.1 µs per tick puts
        // it 5000 µs earlier.
        const uint64_t t = static_cast<uint64_t>(
            static_cast<double>(clockNowUs) - static_cast<double>(counterNow - reading) * ms_dMicrosPerTick);
        const double d =
            m_tBase != 0 ? static_cast<double>(t) - (static_cast<double>(m_tBase) + m_dPeriod) : 0.0;
        int32_t dev = static_cast<int32_t>(std::clamp(d, -2e9, 2e9));

        int32_t steps = 0;
        // Being more than 0.95 of a period late means blanks were missed, and each is recorded at
        // base plus the smallest residual: with period 16667, deviation 34000 takes two steps and
        // leaves 666. After more than five steps, the deviation becomes that residual.
        if (dev > 0.95 * m_dPeriod)
        {
            const int32_t m = SmallestResidual();
            do
            {
                Advance();
                Record(m_tBase + static_cast<uint64_t>(static_cast<int64_t>(m)));
                ++steps;
                dev = static_cast<int32_t>(dev - m_dPeriod);
            } while (dev > 0.95 * m_dPeriod);
            if (steps > 5)
                dev = m;
        }
        // The residual is stored once per blank passed; the windows keep at most 11 entries, with
        // m_times in step.
        for (int32_t i = 0; i <= steps; ++i)
        {
            if (m_residuals.size() > 10)
            {
                m_residuals.pop_front();
                m_times.pop_front();
            }
            m_residuals.push_back(dev);
            m_times.push_back(t);
        }
        int32_t m2 = 0;
        // Before lock, a negative smallest residual shifts every residual up to make it 0, and the
        // base moves by it below.
        if (m_nState < StateLocked)
        {
            m2 = SmallestResidual();
            if (m2 < 0)
                for (int32_t& r : m_residuals)
                    r -= m2;
        }
        if (m_residuals.size() == 10)
            m_nState = StateLocked;
        int32_t r = SmallestResidual();
        if (r >= -300 && r <= 300)
            m_nOutOfRange = 0;
        else
            ++m_nOutOfRange;
        Advance();
        // The twelfth reading in a row outside ±300 µs re-phases: the base jumps by the residual,
        // and the period changes by the residual over the advances since the last re-phase,
        // clamped to ±2 µs (600 over 1200 gives 0.5). The windows restart empty.
        if (m_nOutOfRange > 11)
        {
            double step = m_nAdvances != 0 ? static_cast<double>(r) / m_nAdvances : 0.0;
            m_tBase = static_cast<uint64_t>(static_cast<int64_t>(m_tBase) + r);
            step = std::clamp(step, -2.0, 2.0);
            m_dPeriod += step;
            if (m_pDevice && m_pDevice->GetCalculatedRefreshDuration() != 0)
                m_pDevice->SetCalculatedRefreshDuration(m_dPeriod * 0.001);
            m_nAdvances = 0;
            m_nOutOfRange = 0;
            r = 0;
            m_residuals.clear();
            m_times.clear();
        }
        if (m_tBase == 0)
            m_tBase = t;
        if (m2 != 0)
            m_tBase = static_cast<uint64_t>(static_cast<int64_t>(m_tBase) + m2);
        Record(static_cast<uint64_t>(static_cast<int64_t>(m_tBase) + r));
    }

    // The flag comes from the context value named after the device plus ".SynthesizeVBlanks";
    // without a device it is fixed at 0.
    if (g_synthesize < 0)
        g_synthesize =
            m_pDevice && qzxGetContextValueLong(m_pDevice->GetName() + ".SynthesizeVBlanks") != 0 ? 1 : 0;
    // Blanks predicted from the base up to now are recorded without readings; the base itself is
    // not advanced here.
    if (g_synthesize == 1 && m_dPeriod > 0)
    {
        const int32_t m = SmallestResidual();
        uint64_t next = static_cast<uint64_t>(static_cast<double>(m_tBase) + m_dPeriod + m);
        while (next < clockNowUs)
        {
            Record(next);
            next = static_cast<uint64_t>(static_cast<double>(next) + m_dPeriod);
        }
    }
    return true;
}
