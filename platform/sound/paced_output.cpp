// The virtual clock and the outputs it paces.
#include "platform/sound/paced_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tessaly::sound
{

namespace
{

// The running virtual outputs in the order they started; the mutex is held
// for a whole Advance, so Stop waits for a period being rendered.
std::mutex g_clockMutex;
std::vector<PacedOutput*> g_running;
// The last virtual output that started, for VirtualOutputCapture.
PacedOutput* g_lastVirtual = nullptr;

constexpr uint32_t kDefaultFrames = 256;

std::atomic<RunTimelineSource> g_timelineSource{nullptr};

std::atomic<PacingGate> g_pacingGate{nullptr};

std::shared_ptr<IRunTimeline> CurrentRunTimeline()
{
    const RunTimelineSource source = g_timelineSource.load();
    return source ? source() : nullptr;
}

} // namespace

void SetRunTimelineSource(RunTimelineSource source)
{
    g_timelineSource = source;
}

void SetRealTimePacingGate(PacingGate gate)
{
    g_pacingGate = gate;
}

void VirtualSoundClock::Advance(uint32_t periods)
{
    std::lock_guard lock(g_clockMutex);
    for (uint32_t i = 0; i < periods; ++i)
    {
        for (PacedOutput* output : g_running)
        {
            output->RenderOne();
        }
    }
}

size_t VirtualSoundClock::Running()
{
    std::lock_guard lock(g_clockMutex);
    return g_running.size();
}

std::vector<uint8_t> VirtualOutputCapture()
{
    std::lock_guard lock(g_clockMutex);
    return g_lastVirtual ? g_lastVirtual->Capture() : std::vector<uint8_t>();
}

PacedOutput::~PacedOutput()
{
    Close();
}

bool PacedOutput::Open(const OutputParams& params)
{
    Close();
    {
        std::lock_guard lock(m_mutex);
        m_missing = false;
    }
    if (params.sampleRate == 0 || params.channels == 0 || params.channels > 32)
    {
        std::lock_guard lock(m_mutex);
        m_error = "unsupported sample rate or channel count";
        return false;
    }
    m_info = OutputInfo{};
    m_info.sampleRate = params.sampleRate;
    m_info.channels = params.channels;
    m_info.sampleType = params.sampleType;
    m_info.framesPerPeriod = params.framesPerPeriod ? params.framesPerPeriod : kDefaultFrames;
    m_info.minFrames = 16;
    m_info.maxFrames = 8192;
    m_info.preferredFrames = kDefaultFrames;
    m_info.granularity = 16;
    m_virtual = m_backend == Backend::Virtual || (m_backend == Backend::WavFile && !params.realTime);
    switch (m_backend)
    {
    case Backend::Virtual:
        m_info.name = "virtual";
        break;
    case Backend::Null:
        m_info.name = "null";
        break;
    default:
        m_info.name = "wav:" + params.device;
        break;
    }
    if (m_backend == Backend::WavFile)
    {
        std::string error;
        if (params.device.empty() ||
            !m_wav.Open(params.device, params.sampleRate, params.channels, params.sampleType, error))
        {
            std::lock_guard lock(m_mutex);
            m_error = params.device.empty() ? "no WAV file named" : error;
            m_missing = true;
            return false;
        }
    }
    m_period.assign(size_t(m_info.framesPerPeriod) * m_info.channels * SampleWidth(m_info.sampleType), 0);
    m_open = true;
    return true;
}

bool PacedOutput::Start(IRenderClient* client)
{
    if (!m_open || !client || m_client)
    {
        std::lock_guard lock(m_mutex);
        m_error = !m_open ? "output not open" : !client ? "no client" : "output already started";
        return false;
    }
    m_client = client;
    if (m_virtual)
    {
        std::lock_guard lock(g_clockMutex);
        m_capture.clear();
        g_running.push_back(this);
        if (m_backend == Backend::Virtual)
        {
            g_lastVirtual = this;
        }
        return true;
    }
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = false;
        m_placed = false;
    }
    // The file's first frame is this moment's: a sound played from here on
    // lands that long after it, whenever the pacing thread gets to run.
    const auto clockStart = std::chrono::steady_clock::now();
    m_thread = std::thread([this] { PaceInRealTime(); });
    // In the run's virtual time the output starts where the starting thread
    // (the run's) stands, so that its periods fall on the same times of the
    // run every time.
    std::unique_ptr<IRunTimelineWaiter> waiter;
    int64_t start = 0;
    if (const std::shared_ptr<IRunTimeline> timeline = CurrentRunTimeline())
    {
        waiter = timeline->Join(m_thread.get_id());
        start = timeline->Now();
    }
    if (!waiter)
    {
        KeepToClock(clockStart);
    }
    TakePlace(std::move(waiter), start);
    return true;
}

void PacedOutput::Stop()
{
    if (!m_client)
    {
        return;
    }
    if (m_virtual)
    {
        std::lock_guard lock(g_clockMutex);
        g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
    }
    else
    {
        {
            std::lock_guard lock(m_stopMutex);
            m_stopping = true;
            if (m_waiter)
            {
                m_waiter->Cancel();
            }
        }
        m_stopSignal.notify_all();
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        // Nothing more is rendered, on demand either.
        KeepToClock(std::nullopt);
    }
    m_client = nullptr;
}

void PacedOutput::Close()
{
    Stop();
    m_wav.Close();
    m_open = false;
    std::lock_guard lock(g_clockMutex);
    if (g_lastVirtual == this)
    {
        g_lastVirtual = nullptr;
    }
}

std::string PacedOutput::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool PacedOutput::DeviceMissing() const
{
    std::lock_guard lock(m_mutex);
    return m_missing;
}

void PacedOutput::RenderOne()
{
    m_client->RenderPeriod(m_period.data(), m_info.framesPerPeriod);
    if (m_backend == Backend::Virtual)
    {
        m_capture.insert(m_capture.end(), m_period.begin(), m_period.end());
    }
    else if (m_backend == Backend::WavFile && !m_wav.Write(m_period.data(), uint32_t(m_period.size())))
    {
        std::lock_guard lock(m_mutex);
        if (m_error.empty())
        {
            // The run goes on (its data files are not this file), but whoever
            // asked for the sound in a file is told, once, that it is cut short.
            m_error = m_wav.Error() + "; the file holds the sound written before";
            std::fprintf(stderr, "Sound output: %s\n", m_error.c_str());
        }
    }
}

std::vector<uint8_t> PacedOutput::Capture() const
{
    return m_capture;
}

void PacedOutput::TakePlace(std::unique_ptr<IRunTimelineWaiter> waiter, int64_t start)
{
    {
        std::lock_guard lock(m_stopMutex);
        m_waiter = std::move(waiter);
        m_start = start;
        m_placed = true;
        if (m_stopping && m_waiter)
        {
            m_waiter->Cancel();
        }
    }
    m_stopSignal.notify_all();
}

void PacedOutput::KeepToClock(std::optional<std::chrono::steady_clock::time_point> start)
{
    std::lock_guard lock(m_renderMutex);
    m_onClock = start.has_value();
    if (start)
    {
        m_clockStart = *start;
        m_rendered = 0;
    }
}

std::chrono::steady_clock::time_point PacedOutput::RenderDue()
{
    using Clock = std::chrono::steady_clock;
    std::lock_guard lock(m_renderMutex);
    const uint64_t frames = m_info.framesPerPeriod;
    if (!m_onClock)
    {
        return Clock::now() + std::chrono::nanoseconds(1'000'000'000ull * frames / m_info.sampleRate);
    }
    const Clock::time_point now = Clock::now();
    for (;;)
    {
        // Period k is due k periods after the start, to the nanosecond: the
        // file never drifts from the clock, however long the run.
        const Clock::time_point due =
            m_clockStart + std::chrono::nanoseconds(m_rendered * frames * 1'000'000'000ull / m_info.sampleRate);
        if (due > now)
        {
            return due;
        }
        RenderOne();
        ++m_rendered;
    }
}

void PacedOutput::CatchUp()
{
    if (!m_virtual)
    {
        RenderDue();
    }
}

void PacedOutput::PaceInRealTime()
{
    std::unique_lock lock(m_stopMutex);
    m_stopSignal.wait(lock, [this] { return m_placed; });
    while (!m_stopping)
    {
        if (IRunTimelineWaiter* waiter = m_waiter.get())
        {
            const int64_t start = m_start;
            lock.unlock();
            KeepToClock(std::nullopt);
            const bool stopped = PaceOnTimeline(*waiter, start);
            lock.lock();
            // The place is let go here, on the thread that held it.
            std::unique_ptr<IRunTimelineWaiter> done = std::move(m_waiter);
            lock.unlock();
            done.reset();
            if (stopped)
            {
                return;
            }
            // The run left its virtual time: the real clock from here.
            KeepToClock(std::chrono::steady_clock::now());
        }
        else
        {
            lock.unlock();
            // A run that enters its virtual time later is joined then.
            if (const std::shared_ptr<IRunTimeline> timeline = CurrentRunTimeline())
            {
                std::unique_ptr<IRunTimelineWaiter> waiter = timeline->Join(std::this_thread::get_id());
                if (waiter)
                {
                    KeepToClock(std::nullopt);
                    TakePlace(std::move(waiter), timeline->Now());
                    lock.lock();
                    continue;
                }
            }
        }
        if (const PacingGate gate = g_pacingGate.load())
        {
            gate();
        }
        // However late this thread wakes (a starved machine), it renders
        // only the periods whose time has come, each with what was playing
        // at its time: the play and stop requests made meanwhile caught the
        // file up to their moment first (CatchUp), so the file keeps every
        // sound at the moment it was played.
        const auto next = RenderDue();
        lock.lock();
        m_stopSignal.wait_until(lock, next, [this] { return m_stopping; });
    }
}

bool PacedOutput::PaceOnTimeline(IRunTimelineWaiter& waiter, int64_t start)
{
    // Period k begins k periods after the start, to the nanosecond: the
    // times never drift from the rate, however long the run.
    const uint64_t rate = m_info.sampleRate;
    for (uint64_t k = 0;; ++k)
    {
        const int64_t due = start + int64_t(k * m_info.framesPerPeriod * 1'000'000'000ull / rate);
        if (!waiter.WaitUntil(due))
        {
            break;
        }
        RenderOne();
    }
    std::lock_guard lock(m_stopMutex);
    return m_stopping;
}

} // namespace tessaly::sound
