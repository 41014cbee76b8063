// The virtual clock and the outputs it paces.
#include "platform/sound/paced_output.h"

#include <algorithm>
#include <chrono>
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

} // namespace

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
    m_stopping = false;
    m_thread = std::thread([this] { PaceInRealTime(); });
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
        }
        m_stopSignal.notify_all();
        if (m_thread.joinable())
        {
            m_thread.join();
        }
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
            m_error = "the WAV file cannot take more data";
        }
    }
}

std::vector<uint8_t> PacedOutput::Capture() const
{
    return m_capture;
}

void PacedOutput::PaceInRealTime()
{
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::nanoseconds(1'000'000'000ull * m_info.framesPerPeriod / m_info.sampleRate);
    auto deadline = Clock::now();
    std::unique_lock lock(m_stopMutex);
    while (!m_stopping)
    {
        lock.unlock();
        RenderOne();
        lock.lock();
        deadline += period;
        m_stopSignal.wait_until(lock, deadline, [this] { return m_stopping; });
    }
}

} // namespace tessaly::sound
