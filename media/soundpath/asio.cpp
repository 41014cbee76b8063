// The callback-driver wrapper, the driver registry and the drivers that
// stand on the sound outputs.
#include "media/soundpath/asio.h"

#include "platform/sound/output_choice.h"

#include "common/guid.h"
#include "platform/settings/settings_store.h"
#include "platform/sound/sound_output.h"
#include "platform/text/utf.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

namespace SoundPath
{

using namespace dsound;
namespace snd = tessaly::sound;

// Codes with no case here, including any positive code other than ASE_SUCCESS, become E_FAIL.
// ASE_SUCCESS maps to a success value that is not S_OK, so a caller can tell it apart from ASE_OK.
HRESULT AsioResult(ASIOError error)
{
    switch (error)
    {
    case ASE_OK:
        return S_OK;
    case ASE_SUCCESS:
        return 0x00040501;
    case ASE_NotPresent:
        return E_NOT_FOUND;
    case ASE_HWMalfunction:
        return static_cast<HRESULT>(0x80040501u);
    case ASE_InvalidParameter:
        return E_INVALIDARG;
    case ASE_InvalidMode:
        return static_cast<HRESULT>(0x80040502u);
    case ASE_SPNotAdvancing:
        return static_cast<HRESULT>(0x80040503u);
    case ASE_NoClock:
        return static_cast<HRESULT>(0x80040504u);
    case ASE_NoMemory:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

::HRESULT CASIOComWrapper::InternalQueryInterface(const GUID& iid, void** out)
{
    // Only IID_IASIO and IID_IUnknown are answered here; any other identifier goes to CComUnknown.
    // The IUnknown pointer is taken through the IASIO base, so both queries give a pointer into
    // the same base.
    if (iid == IID_IASIO)
    {
        return ReturnInterface(static_cast<IASIO*>(this), out);
    }
    if (iid == IID_IUnknown)
    {
        return ReturnInterface(static_cast<IUnknown*>(static_cast<IASIO*>(this)), out);
    }
    return CComUnknown::InternalQueryInterface(iid, out);
}

// A null buffer is skipped and still gives S_OK; otherwise the buffer must be large enough for the
// driver's name, which is 32 bytes for the drivers in this library.
HRESULT CASIOComWrapper::getDriverName(char* name)
{
    if (name)
    {
        m_driver->getDriverName(name);
    }
    return S_OK;
}

// Unlike the name and the error text, a null version pointer is refused with E_POINTER.
HRESULT CASIOComWrapper::getDriverVersion(int32_t* version)
{
    if (!version)
    {
        return E_POINTER;
    }
    *version = m_driver->getDriverVersion();
    return S_OK;
}

HRESULT CASIOComWrapper::getErrorMessage(char* text)
{
    if (text)
    {
        m_driver->getErrorMessage(text);
    }
    return S_OK;
}

// Each method from here to controlPanel forwards to the driver and turns its ASIOError into an
// HRESULT through AsioResult.
HRESULT CASIOComWrapper::start()
{
    return AsioResult(m_driver->start());
}
HRESULT CASIOComWrapper::stop()
{
    return AsioResult(m_driver->stop());
}
HRESULT CASIOComWrapper::getChannels(int32_t* inputs, int32_t* outputs)
{
    return AsioResult(m_driver->getChannels(inputs, outputs));
}
HRESULT CASIOComWrapper::getLatencies(int32_t* input, int32_t* output)
{
    return AsioResult(m_driver->getLatencies(input, output));
}
HRESULT CASIOComWrapper::getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                       int32_t* granularity)
{
    return AsioResult(m_driver->getBufferSize(minimum, maximum, preferred, granularity));
}
HRESULT CASIOComWrapper::canSampleRate(double rate)
{
    return AsioResult(m_driver->canSampleRate(rate));
}
HRESULT CASIOComWrapper::setSampleRate(double rate)
{
    return AsioResult(m_driver->setSampleRate(rate));
}
HRESULT CASIOComWrapper::getSampleRate(double* rate)
{
    return AsioResult(m_driver->getSampleRate(rate));
}
HRESULT CASIOComWrapper::getClockSources(ASIOClockSource* clocks, int32_t* count)
{
    return AsioResult(m_driver->getClockSources(clocks, count));
}
HRESULT CASIOComWrapper::setClockSource(int32_t reference)
{
    return AsioResult(m_driver->setClockSource(reference));
}
HRESULT CASIOComWrapper::getSamplePosition(int64_t* position, int64_t* timeStamp)
{
    return AsioResult(m_driver->getSamplePosition(position, timeStamp));
}
HRESULT CASIOComWrapper::getChannelInfo(ASIOChannelInfo* info)
{
    return AsioResult(m_driver->getChannelInfo(info));
}
HRESULT CASIOComWrapper::createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                                       const ASIOCallbacks* callbacks)
{
    return AsioResult(m_driver->createBuffers(infos, count, bufferSize, callbacks));
}
HRESULT CASIOComWrapper::disposeBuffers()
{
    return AsioResult(m_driver->disposeBuffers());
}
HRESULT CASIOComWrapper::controlPanel()
{
    return AsioResult(m_driver->controlPanel());
}
HRESULT CASIOComWrapper::Init(void* window)
{
    // The driver's init returns an ASIOBool: any value above zero is S_OK, and zero or a negative
    // value is E_FAIL.
    return m_driver->init(window) > 0 ? S_OK : E_FAIL;
}

namespace
{

// Both lookups below scan this table in order. ASIOSTFloat64LSB has no entry, so SampleTypeOfAsio
// returns false for it.
const std::pair<ASIOSampleType, snd::SampleType> kSampleTypes[] = {
    {ASIOSTInt16LSB, snd::SampleType::Int16},          {ASIOSTInt24LSB, snd::SampleType::Int24},
    {ASIOSTInt32LSB, snd::SampleType::Int32},          {ASIOSTFloat32LSB, snd::SampleType::Float32},
    {ASIOSTInt16MSB, snd::SampleType::Int16BigEndian}, {ASIOSTInt24MSB, snd::SampleType::Int24BigEndian},
    {ASIOSTInt32MSB, snd::SampleType::Int32BigEndian}, {ASIOSTFloat32MSB, snd::SampleType::Float32BigEndian},
};

} // namespace

// On false, type keeps whatever value it had.
bool SampleTypeOfAsio(ASIOSampleType asio, snd::SampleType& type)
{
    for (const auto& [a, t] : kSampleTypes)
    {
        if (a == asio)
        {
            type = t;
            return true;
        }
    }
    return false;
}

ASIOSampleType AsioSampleTypeOf(snd::SampleType type)
{
    for (const auto& [a, t] : kSampleTypes)
    {
        if (t == type)
        {
            return a;
        }
    }
    // A sound type with no entry in the table falls back to ASIOSTInt16LSB.
    return ASIOSTInt16LSB;
}

// Brackets and dashes are skipped wherever they stand, so any text passes that has exactly 32 hex
// digits and nothing else. Dash positions are checked only at 36 characters, and at 38 characters
// when the text is enclosed in braces or parentheses.
bool IsClassIdText(std::string_view text)
{
    // The lambda indexes the text without bounds checks; it is only called after the length has
    // been checked.
    auto dashesAt = [&](std::initializer_list<size_t> at)
    {
        for (size_t i : at)
        {
            if (text[i] != '-')
            {
                return false;
            }
        }
        return true;
    };
    // Dashes at 8, 13, 18 and 23 split the 32 digits into groups of 8, 4, 4, 4 and 12.
    if (text.size() == 36 && !dashesAt({8, 13, 18, 23}))
    {
        return false;
    }
    if (text.size() == 38)
    {
        const bool braced =
            (text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')');
        // The opening bracket moves each dash one place to the right.
        if (braced && !dashesAt({9, 14, 19, 24}))
        {
            return false;
        }
    }
    size_t digits = 0;
    for (char c : text)
    {
        if (c == '{' || c == '}' || c == '(' || c == ')' || c == '-')
        {
            continue;
        }
        // The char is cast to unsigned char because std::isxdigit is undefined for negative values
        // other than EOF.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
        {
            return false;
        }
        ++digits;
    }
    return digits == 32;
}

namespace
{

// Names match regardless of case, so "INT24BE" is accepted; a name not in the list gives Int16.
snd::SampleType ParseSampleType(const std::string& text)
{
    static const std::pair<const char*, snd::SampleType> names[] = {
        {"int16", snd::SampleType::Int16},
        {"int24", snd::SampleType::Int24},
        {"int32", snd::SampleType::Int32},
        {"float32", snd::SampleType::Float32},
        {"int16be", snd::SampleType::Int16BigEndian},
        {"int24be", snd::SampleType::Int24BigEndian},
        {"int32be", snd::SampleType::Int32BigEndian},
        {"float32be", snd::SampleType::Float32BigEndian},
    };
    for (const auto& [name, type] : names)
    {
        if (tessaly::EqualsIgnoreCase(text, name))
        {
            return type;
        }
    }
    return snd::SampleType::Int16;
}

void CopyName(char* to, const std::string& name)
{
    // Copies at most 31 characters, and strncpy pads the rest with zeros when the name is shorter;
    // the destination must hold 32 bytes, like the name fields of the channel and clock structs.
    std::strncpy(to, name.c_str(), 31);
    to[31] = 0;
}

// A driver whose half-buffers go to one of the sound outputs: each period
// the output asks for, the driver calls the buffer switch for the next half
// and hands that half on.
class CSoundOutputDriver final : public IAsioDriver, private snd::IRenderClient
{
public:
    // Reads the driver's subkey under kAsioKey: "File" for a WAV file and "Device" for any other
    // backend. PortAudioJack always uses Float32, and its SampleType value is not read.
    CSoundOutputDriver(snd::Backend backend, std::string keyName)
        : m_backend(backend), m_name(std::move(keyName))
    {
        tessaly::SettingsStore store;
        const std::string key = std::string(kAsioKey) + "\\" + m_name;
        m_device = store.GetString(key, backend == snd::Backend::WavFile ? "File" : "Device", "");
        // A WAV file is written on the virtual clock unless the driver's key
        // asks for real time, as a whole run through the host needs.
        m_realTime = store.GetString(key, "RealTime", "0") == "1";
        m_type = backend == snd::Backend::PortAudioJack
                     ? snd::SampleType::Float32
                     : ParseSampleType(store.GetString(key, "SampleType", "int16"));
    }
    // On an output named directly; a file is written in the run's time.
    CSoundOutputDriver(snd::Backend backend, std::string name, std::string device)
        : m_backend(backend), m_name(std::move(name)), m_device(std::move(device)), m_realTime(true),
          m_type(backend == snd::Backend::PortAudioJack ? snd::SampleType::Float32 : snd::SampleType::Int16)
    {
    }
    // disposeBuffers stops the output first, so no period is rendered into halves that are being
    // destroyed.
    ~CSoundOutputDriver() override { disposeBuffers(); }

    // Always agrees, so WrapDriver never fails at init for this driver.
    ASIOBool init(void*) override { return 1; }
    void getDriverName(char* name) override { CopyName(name, m_name); }
    int32_t getDriverVersion() override { return 1; }
    // While an output exists, its own last error is shown; otherwise the error that start stored.
    void getErrorMessage(char* text) override { CopyName(text, m_output ? m_output->LastError() : m_error); }

    ASIOError start() override
    {
        // createBuffers must come first, because it sets the callbacks; a second start while
        // running is refused as well.
        if (!m_callbacks || m_running)
        {
            return ASE_InvalidMode;
        }
        m_output = snd::CreateSoundOutput(m_backend);
        snd::OutputParams params;
        params.sampleRate = static_cast<uint32_t>(m_rate);
        params.channels = kChannels;
        params.framesPerPeriod = static_cast<uint32_t>(m_bufferSize);
        params.sampleType = m_type;
        params.device = m_device;
        params.realTime = m_realTime;
        // Open is treated as failed unless the output took exactly the requested sample type and
        // period, because RenderPeriod copies m_bufferSize frames of m_type's width.
        if (!m_output->Open(params) || m_output->Info().sampleType != m_type ||
            m_output->Info().framesPerPeriod != static_cast<uint32_t>(m_bufferSize))
        {
            // Read before the output is reset: a missing device gives ASE_NotPresent, any other
            // failure ASE_HWMalfunction.
            const bool missing = m_output->DeviceMissing();
            m_error = "Tried " + snd::DescribeOutput(m_backend, m_device) + ": " + m_output->LastError();
            m_output.reset();
            return missing ? ASE_NotPresent : ASE_HWMalfunction;
        }
        // Reset so that the first period asks the host for half 0.
        m_index = 0;
        if (!m_output->Start(this))
        {
            m_error = m_output->LastError();
            m_output.reset();
            return ASE_HWMalfunction;
        }
        m_running = true;
        return ASE_OK;
    }

    // Can be called when nothing runs: it then only clears m_running and returns ASE_OK.
    ASIOError stop() override
    {
        if (m_output)
        {
            // Returns once no buffer switch runs.
            m_output->Close();
            m_output.reset();
        }
        m_running = false;
        return ASE_OK;
    }

    ASIOError getChannels(int32_t* inputs, int32_t* outputs) override
    {
        if (!inputs || !outputs)
        {
            return ASE_InvalidParameter;
        }
        *inputs = 0;
        *outputs = kChannels;
        return ASE_OK;
    }

    ASIOError getLatencies(int32_t* input, int32_t* output) override
    {
        if (!input || !output)
        {
            return ASE_InvalidParameter;
        }
        *input = 0;
        *output = m_bufferSize + static_cast<int32_t>(m_output ? m_output->Info().outputLatency : 0);
        return ASE_OK;
    }

    ASIOError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                            int32_t* granularity) override
    {
        if (!minimum || !maximum || !preferred || !granularity)
        {
            return ASE_InvalidParameter;
        }
        *minimum = 16;
        *maximum = 8192;
        *preferred = 256;
        *granularity = -1;
        return ASE_OK;
    }

    ASIOError canSampleRate(double rate) override
    {
        // The range is inclusive: 8000 and 192000 pass, while 4000 gives ASE_NoClock.
        return rate >= 8000 && rate <= 192000 ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(double* rate) override
    {
        if (!rate)
        {
            return ASE_InvalidParameter;
        }
        *rate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(double rate) override
    {
        if (canSampleRate(rate) != ASE_OK)
        {
            return ASE_NoClock;
        }
        // A running stream keeps its rate until it is started again.
        m_rate = rate;
        return ASE_OK;
    }

    ASIOError getClockSources(ASIOClockSource* clocks, int32_t* count) override
    {
        // count must ask for at least one entry on entry; a single internal source is always
        // written, and count is set to 1.
        if (!clocks || !count || *count < 1)
        {
            return ASE_InvalidParameter;
        }
        // Index 0, with no associated channel or group (-1), and marked as the current source.
        clocks[0] = ASIOClockSource{0, -1, -1, 1, {}};
        CopyName(clocks[0].name, "Internal");
        *count = 1;
        return ASE_OK;
    }
    ASIOError setClockSource(int32_t reference) override
    {
        // Only the one internal source, reference 0, is accepted.
        return reference == 0 ? ASE_OK : ASE_InvalidParameter;
    }

    ASIOError getSamplePosition(int64_t* position, int64_t* timeStamp) override
    {
        if (!position || !timeStamp)
        {
            return ASE_InvalidParameter;
        }
        // The position is given only while running. The time stamp is steady-clock nanoseconds,
        // which has no link to the wall clock.
        if (!m_running)
        {
            return ASE_SPNotAdvancing;
        }
        *position = m_position.load();
        *timeStamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
        return ASE_OK;
    }

    ASIOError getChannelInfo(ASIOChannelInfo* info) override
    {
        // Only output channels 0 and 1 exist; any input channel is refused.
        if (!info || info->isInput || info->channel < 0 || info->channel >= kChannels)
        {
            return ASE_InvalidParameter;
        }
        // A channel is reported active whenever any buffers exist, even when createBuffers did not
        // request it.
        info->isActive = m_halves.empty() ? 0 : 1;
        info->channelGroup = 0;
        info->type = AsioSampleTypeOf(m_type);
        CopyName(info->name, "Out " + std::to_string(info->channel + 1));
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                            const ASIOCallbacks* callbacks) override
    {
        // Between 1 and 2 channels, each an output numbered 0 or 1, and between 1 and 65536 frames
        // per half.
        if (!infos || !callbacks || count < 1 || count > kChannels || bufferSize <= 0 || bufferSize > 65536)
        {
            return ASE_InvalidParameter;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum >= kChannels)
            {
                return ASE_InvalidParameter;
            }
        }
        // Stops a running stream and drops the old halves, so buffer pointers handed out by an
        // earlier call are no longer valid.
        disposeBuffers();
        // If SampleWidth gives 4 for Float32, then 256 frames take 1024 bytes per half.
        const size_t halfBytes = size_t(bufferSize) * snd::SampleWidth(m_type);
        try
        {
            // Zeroed: a half that is handed on before it was filled is silence.
            m_halves.assign(size_t(kChannels) * 2, std::vector<uint8_t>(halfBytes, 0));
        }
        catch (...)
        {
            return ASE_NoMemory;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            // Half h of channel c is at index c*2+h; for example channel 1, half 1 is index 3.
            infos[i].buffers[0] = m_halves[size_t(infos[i].channelNum) * 2].data();
            infos[i].buffers[1] = m_halves[size_t(infos[i].channelNum) * 2 + 1].data();
        }
        m_bufferSize = bufferSize;
        // The callbacks are not owned and must stay valid until disposeBuffers or destruction.
        m_callbacks = callbacks;
        return ASE_OK;
    }

    ASIOError disposeBuffers() override
    {
        // Stopping first means that no period reads the halves while they are cleared.
        stop();
        m_halves.clear();
        m_callbacks = nullptr;
        return ASE_OK;
    }

    ASIOError controlPanel() override { return ASE_NotPresent; }

private:
    static constexpr int32_t kChannels = 2;

    // Asks the host to fill the current half through bufferSwitch, then interleaves that half into
    // the period: frame f of channel c goes to byte (f*2+c)*width, so frame 3 of channel 1 at
    // width 2 lands at byte 14. For 300 frames with a 256-frame buffer, 256 frames are copied and
    // the other 44 frames of both channels are zeroed.
    void RenderPeriod(uint8_t* data, uint32_t frames) override
    {
        const int32_t index = m_index;
        m_callbacks->bufferSwitch(index, 1);
        const uint32_t width = snd::SampleWidth(m_type);
        const uint32_t count = frames < uint32_t(m_bufferSize) ? frames : uint32_t(m_bufferSize);
        for (uint32_t f = 0; f < count; ++f)
        {
            for (int32_t c = 0; c < kChannels; ++c)
            {
                std::memcpy(data + (size_t(f) * kChannels + c) * width,
                            m_halves[size_t(c) * 2 + size_t(index)].data() + size_t(f) * width, width);
            }
        }
        if (count < frames)
        {
            std::memset(data + size_t(count) * kChannels * width, 0,
                        size_t(frames - count) * kChannels * width);
        }
        // Alternates 0 and 1, so the host fills one half while the other is played.
        m_index = index ^ 1;
        // Counts every frame handed on, zero-filled ones included.
        m_position += frames;
    }

    const snd::Backend m_backend;
    const std::string m_name;
    std::string m_device;
    bool m_realTime = false;
    snd::SampleType m_type;
    std::string m_error;
    // Used until setSampleRate changes it; takes effect at the next start.
    double m_rate = 48000;
    // Zero until createBuffers sets it.
    int32_t m_bufferSize = 0;
    const ASIOCallbacks* m_callbacks = nullptr;
    // Four byte vectors, two halves for each of the two channels, laid out as in createBuffers.
    std::vector<std::vector<uint8_t>> m_halves;
    std::unique_ptr<snd::SoundOutput> m_output;
    bool m_running = false;
    // The half the next period asks for.
    int32_t m_index = 0;
    // Frames handed on since the driver was created; start does not reset it.
    std::atomic<int64_t> m_position{0};
};

} // namespace

std::unique_ptr<IAsioDriver> CreateAsioDriverInstance(const dsound::GUID& classId, const std::string& keyName)
{
    // Class identifiers not in this table give nullptr, and keyName then goes unused.
    static const std::pair<dsound::GUID, snd::Backend> classes[] = {
        {CLSID_JackDriver, snd::Backend::PortAudioJack},
        {CLSID_VirtualDriver, snd::Backend::Virtual},
        {CLSID_WavDriver, snd::Backend::WavFile},
        {CLSID_NullDriver, snd::Backend::Null},
    };
    for (const auto& [id, backend] : classes)
    {
        if (id == classId)
        {
            return std::make_unique<CSoundOutputDriver>(backend, keyName);
        }
    }
    return nullptr;
}

namespace
{

// Initialises the driver and hands it out through its COM wrapper.
HRESULT WrapDriver(std::unique_ptr<IAsioDriver> driver, IASIO** out)
{
    // A driver whose init fails is dropped without a wrapper.
    if (!driver->init(nullptr))
    {
        return E_FAIL;
    }
    auto* wrapper = new (std::nothrow) CASIOComWrapper(std::move(driver));
    if (!wrapper)
    {
        return E_FAIL;
    }
    // On success *out holds the IASIO interface; the wrapper's local reference is released either
    // way, and any failure is returned as E_FAIL.
    const HRESULT hr = wrapper->QueryInterface(IID_IASIO, reinterpret_cast<void**>(out));
    wrapper->Release();
    return Failed(hr) ? E_FAIL : S_OK;
}

} // namespace

HRESULT AsioCreate(const char16_t* name, IASIO** out)
{
    if (!out)
    {
        return E_POINTER;
    }
    // A null name becomes an empty string, which accepts the first key that has a valid class
    // identifier.
    const std::string wanted = name ? tessaly::Utf16ToUtf8(name) : std::string();
    tessaly::SettingsStore store;
    dsound::GUID classId{};
    std::string keyName;
    for (const std::string& key : store.GetSubkeyNames(kAsioKey))
    {
        // Keys are taken in the order the store lists them. A name over 1023 characters is
        // skipped, and so is one that does not match the wanted name, compared without regard to
        // case.
        if (key.size() > 1023 || (!wanted.empty() && !tessaly::EqualsIgnoreCase(wanted, key)))
        {
            continue;
        }
        const std::string text = store.GetString(std::string(kAsioKey) + "\\" + key, "CLSID", "");
        // A key whose CLSID is 2048 characters or longer, or invalid, is skipped, and the search
        // goes on to the next key.
        if (text.size() < 2048 && IsClassIdText(text))
        {
            // Parsed as CGuid's GUID type and copied byte by byte into the dsound GUID, which the
            // static_assert requires to be the same size.
            const ::GUID parsed = CGuid(text).GetValue();
            static_assert(sizeof parsed == sizeof classId);
            std::memcpy(&classId, &parsed, sizeof classId);
            keyName = key;
            break;
        }
    }
    // When no key matched, classId is still as initialised, and the result is E_NOINTERFACE.
    if (classId == dsound::GUID{})
    {
        return E_NOINTERFACE;
    }
    std::unique_ptr<IAsioDriver> driver = CreateAsioDriverInstance(classId, keyName);
    if (!driver)
    {
        // No driver class of that identifier exists in this library.
        return static_cast<HRESULT>(0x80040154u);
    }
    return WrapDriver(std::move(driver), out);
}

HRESULT AsioCreateOnOutput(snd::Backend backend, const std::string& device, IASIO** out)
{
    if (!out)
    {
        return E_POINTER;
    }
    // No settings are read here: the name is kSoundOutputVariable, the device is used as given,
    // real time is on, and the sample type is Int16, or Float32 for JACK.
    return WrapDriver(std::make_unique<CSoundOutputDriver>(backend, snd::kSoundOutputVariable, device), out);
}

} // namespace SoundPath
