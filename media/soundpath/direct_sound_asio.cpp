// The callback-driver output: opening the driver from asio.ini, the buffer
// switch that mixes one half-buffer, and asio.log.
#include "media/soundpath/direct_sound_asio.h"

#include "common/path.h"
#include "common/realtime_thread.h"
#include "platform/settings/ini_file.h"
#include "platform/sound/output_choice.h"
#include "platform/sound/sample_format.h"
#include "platform/text/utf.h"

#include <pthread.h>
#include <sched.h>

#include "platform/file/output_file.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace SoundPath
{

using namespace dsound;
namespace snd = tessaly::sound;

namespace
{

// The process-wide state: one callback-driver emulation works at a time.
// g_stateLock guards the current emulation against its destruction while a
// buffer switch runs; it is never held while a driver is stopped.
std::mutex g_stateLock;
CDirectSoundAsio* g_current = nullptr;
IASIO* g_driver = nullptr;
ASIOBufferInfo g_channels[2]{};
const ASIOCallbacks g_callbacks = {AsioBufferSwitch, AsioSampleRateDidChange, AsioMessage,
                                   AsioBufferSwitchTimeInfo};
int32_t g_bufferSize = 0;
ASIOSampleType g_sampleType = ASIOSTInt16LSB;
std::vector<uint8_t> g_mixBlock;
std::vector<uint8_t> g_outputFormat;

void ReleaseDriver()
{
    if (g_driver)
    {
        g_driver->Release();
        g_driver = nullptr;
    }
}

std::string SettingsPath(const std::string& folder, const char* name)
{
    return CombinePath(folder, name);
}

} // namespace

CDirectSoundAsio::CDirectSoundAsio()
{
    std::lock_guard lock(g_stateLock);
    g_current = this;
}

CDirectSoundAsio::~CDirectSoundAsio()
{
    Stop();
    bool current;
    {
        std::lock_guard lock(g_stateLock);
        current = g_current == this;
        if (current)
        {
            g_current = nullptr;
        }
    }
    // A driver this object opened by setting its format, but never played,
    // would otherwise stay open for the next object with this one's settings.
    if (current && g_driver)
    {
        g_driver->disposeBuffers();
        ReleaseDriver();
    }
}

HRESULT CDirectSoundAsio::OpenAsioDriver()
{
    const tessaly::IniFile ini(SettingsPath(ConfigurationFolder(), "asio.ini"));
    std::string name = ini.GetString("ASIO", "DriverName", "");
    if (tessaly::Utf16Length(name) > 1023)
    {
        name.clear();
    }
    // The output the environment chose for the run stands in for the
    // configured driver, whatever asio.ini names; without a size there it
    // takes the driver's preferred one, not the smallest.
    std::string refused;
    const std::optional<snd::OutputChoice> choice = snd::ChosenOutput(refused);
    if (!refused.empty())
    {
        RecordErrorText(refused);
        return E_NOT_FOUND;
    }
    const int32_t wanted = ini.GetInt("ASIO", "BufferSize", choice ? 0 : -1);
    IASIO* driver = nullptr;
    const HRESULT created = choice ? AsioCreateOnOutput(choice->backend, choice->device, &driver)
                                   : AsioCreate(tessaly::Utf8ToUtf16(name).c_str(), &driver);
    if (Failed(created) || !driver)
    {
        return Failed(created) ? created : E_FAIL;
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        g_channels[i] = ASIOBufferInfo{0, i, {nullptr, nullptr}};
    }
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    const int32_t size = wanted > 0 ? wanted : wanted == -1 ? minimum : wanted == -2 ? maximum : preferred;
    if (Failed(driver->createBuffers(g_channels, 2, size, &g_callbacks)))
    {
        driver->Release();
        return E_FAIL;
    }
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = 0;
    snd::SampleType type;
    if (Failed(driver->getChannelInfo(&info)) || !SampleTypeOfAsio(info.type, type))
    {
        // A sample type the conversion does not know is refused rather than
        // played as noise.
        driver->disposeBuffers();
        driver->Release();
        return E_FAIL;
    }
    std::lock_guard lock(g_stateLock);
    g_driver = driver;
    g_bufferSize = size;
    g_sampleType = info.type;
    return S_OK;
}

HRESULT CDirectSoundAsio::SetFormat(const WAVEFORMATEX* format)
{
    const HRESULT stored = StoreFormat(format);
    if (stored != S_OK)
    {
        return stored;
    }
    // The driver is opened without the device lock: a buffer switch takes
    // the process state's lock before the device lock, never after.
    if (!g_driver)
    {
        OpenAsioDriver();
        if (!g_driver)
        {
            return E_NOT_FOUND;
        }
    }
    return Failed(g_driver->setSampleRate(format->nSamplesPerSec)) ? E_FAIL : S_OK;
}

HRESULT CDirectSoundAsio::Play(uint32_t, uint32_t, uint32_t)
{
    if (m_playing)
    {
        return S_OK;
    }
    uint32_t needed = 0;
    GetFormat(nullptr, 0, &needed);
    if (needed == 0)
    {
        return E_FAIL;
    }
    std::vector<uint8_t> format(needed);
    const HRESULT got = GetFormat(reinterpret_cast<WAVEFORMATEX*>(format.data()), needed, &needed);
    if (Failed(got))
    {
        return got;
    }
    if (!g_driver)
    {
        // However the driver failed to open, no driver is there to play:
        // the answer is the one SetFormat gives.
        OpenAsioDriver();
        if (!g_driver)
        {
            return E_NOT_FOUND;
        }
    }
    WAVEFORMATEX primary;
    std::memcpy(&primary, format.data(), sizeof primary);
    // The block is counted in 64 bits: a format with absurd channel counts
    // is refused, not wrapped round into a block too small to convert.
    const uint64_t blockBytes =
        uint64_t(primary.wBitsPerSample / 8u) * primary.nChannels * uint64_t(g_bufferSize);
    if (blockBytes == 0 || primary.nChannels > 32 || !ReserveMix(uint32_t(blockBytes)))
    {
        return E_FAIL;
    }
    {
        std::lock_guard lock(g_stateLock);
        g_outputFormat = std::move(format);
        g_mixBlock.assign(blockBytes, 0);
        g_current = this;
    }
    double rate = 0;
    g_driver->getSampleRate(&rate);
    g_driver->setSampleRate(primary.nSamplesPerSec);
    const HRESULT started = g_driver->start();
    if (Failed(started))
    {
        // The driver's account (what it tried) goes with the failure; a
        // device that is not there keeps its own answer.
        char text[128]{};
        g_driver->getErrorMessage(text);
        RecordErrorText(text);
        g_driver->disposeBuffers();
        ReleaseDriver();
        return started == E_NOT_FOUND ? E_NOT_FOUND : E_FAIL;
    }
    m_playing = 1;
    return S_OK;
}

HRESULT CDirectSoundAsio::Stop()
{
    // The driver is stopped without the device lock: its last buffer switch
    // may be waiting for that lock inside the mixer.
    if (m_playing && g_driver)
    {
        g_driver->stop();
        WriteLog();
        g_driver->disposeBuffers();
        ReleaseDriver();
    }
    std::lock_guard lock(m_deviceLock);
    m_playing = 0;
    return S_OK;
}

void CDirectSoundAsio::WriteLog()
{
    char name[128]{};
    g_driver->getDriverName(name);
    std::string text = "DriverName: " + std::string(name) + "\r\n";
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        ASIOChannelInfo info{};
        info.channel = channel;
        g_driver->getChannelInfo(&info);
        text += "Channel Info: Num=" + std::to_string(channel) + ", Name=" + std::string(info.name) +
                ", Type=" + std::to_string(info.type) + "\r\n";
    }
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    g_driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    text += "BufferSize: InUse=" + std::to_string(g_bufferSize) + ", Min=" + std::to_string(minimum) +
            ", Max=" + std::to_string(maximum) + ", Preferred=" + std::to_string(preferred) +
            ", Granularity=" + std::to_string(granularity) + "\r\n";
    int32_t input = 0, output = 0;
    g_driver->getLatencies(&input, &output);
    text += "Latency: Input=" + std::to_string(input) + ", Output=" + std::to_string(output) + "\r\n";
    if (g_outputFormat.size() >= sizeof(WAVEFORMATEX))
    {
        WAVEFORMATEX format;
        std::memcpy(&format, g_outputFormat.data(), sizeof format);
        text += "Format: " + std::to_string(format.nChannels) + "-" + std::to_string(format.wBitsPerSample) +
                "-" + std::to_string(format.nSamplesPerSec) + "\r\n";
    }
    else
    {
        text += "WaveFormat: Unknown\r\n";
    }
    text += "----------------------------------";
    const std::string path = SettingsPath(ConfigurationFolder(), "asio.log");
    if (FILE* file = tessaly::OpenOutputStream(path, tessaly::OutputOpen::Replace))
    {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void AsioBufferSwitch(int32_t index, ASIOBool processNow)
{
    // Raise the callback thread once; refused silently without the right.
    thread_local bool raised = false;
    if (!raised)
    {
        raised = true;
        tessaly::RaiseThreadToFifo(pthread_self(), sched_get_priority_min(SCHED_FIFO) + 1);
    }
    ASIOTime time{};
    AsioBufferSwitchTimeInfo(&time, index, processNow);
}

ASIOTime* AsioBufferSwitchTimeInfo(ASIOTime*, int32_t index, ASIOBool)
{
    std::lock_guard lock(g_stateLock);
    if (index < 0 || index > 1 || g_mixBlock.empty() || g_outputFormat.size() < sizeof(WAVEFORMATEX))
    {
        return nullptr;
    }
    const uint32_t frames = uint32_t(g_bufferSize);
    uint8_t* block = g_mixBlock.data();
    if (g_current)
    {
        g_current->MixBuffers(block, uint32_t(g_mixBlock.size()));
    }
    else
    {
        std::memset(block, 0, g_mixBlock.size());
    }
    WAVEFORMATEX format;
    std::memcpy(&format, g_outputFormat.data(), sizeof format);
    snd::SampleType type = snd::SampleType::Int16;
    SampleTypeOfAsio(g_sampleType, type);
    const uint32_t width = snd::SampleWidth(type);
    const auto* samples = reinterpret_cast<const int16_t*>(block);
    // A mono format feeds both outputs; wider formats give their first two.
    const size_t stride = format.nChannels ? format.nChannels : 1;
    for (int32_t c = 0; c < 2; ++c)
    {
        if (auto* out = static_cast<uint8_t*>(g_channels[c].buffers[index]))
        {
            const size_t first = stride > 1 ? size_t(c) : 0;
            snd::ConvertFrom16(samples + first, frames, stride, type, out, width);
        }
    }
    return nullptr;
}

void AsioSampleRateDidChange(double) {}

int32_t AsioMessage(int32_t selector, int32_t value, void*, double*)
{
    switch (selector)
    {
    case 1:
        return value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 ||
               value == 10;
    case 2:
        return 2;
    case 3:
    case 5:
    case 6:
    case 7:
        return 1;
    default:
        return 0;
    }
}

} // namespace SoundPath
