// The callback-driver interface: drivers registered by name in the machine's
// settings (never in an experiment's folder), opened by class identifier,
// that call back once per half-buffer. `IAsioDriver` is what a driver
// implements, `IASIO` the COM-style interface SoundPath hands out.
#pragma once

#include "platform/sound/sound_output.h"

#include "common/com_unknown.h"
#include "media/soundpath/direct_sound.h"
#include "platform/sound/sample_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace SoundPath
{

using ASIOBool = int32_t;
using ASIOError = int32_t;
using ASIOSampleType = int32_t;

constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3F4847A0;
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

// Sample types of a channel.
constexpr ASIOSampleType ASIOSTInt16MSB = 0;
constexpr ASIOSampleType ASIOSTInt24MSB = 1;
constexpr ASIOSampleType ASIOSTInt32MSB = 2;
constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt24LSB = 17;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
constexpr ASIOSampleType ASIOSTFloat64LSB = 20;

// The sound outputs' sample type of a channel type; false for the types
// that are not converted (64-bit floats, samples aligned inside wider words).
bool SampleTypeOfAsio(ASIOSampleType asio, tessaly::sound::SampleType& type);
ASIOSampleType AsioSampleTypeOf(tessaly::sound::SampleType type);

struct ASIOClockSource
{
    int32_t index;
    int32_t associatedChannel;
    int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo
{
    int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput;
    int32_t channelNum;
    void* buffers[2];
};

struct ASIOTime
{
    int64_t samplePosition;
    int64_t systemTime;
    double sampleRate;
    uint32_t flags;
};

struct ASIOCallbacks
{
    void (*bufferSwitch)(int32_t index, ASIOBool processNow);
    void (*sampleRateDidChange)(double rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* time, int32_t index, ASIOBool processNow);
};

// A driver object, with the driver interface's operations in their order.
class IAsioDriver
{
public:
    virtual ~IAsioDriver() = default;
    virtual ASIOBool init(void* systemHandle) = 0;
    virtual void getDriverName(char* name) = 0;
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* text) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual ASIOError getLatencies(int32_t* input, int32_t* output) = 0;
    virtual ASIOError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                    int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(double rate) = 0;
    virtual ASIOError getSampleRate(double* rate) = 0;
    virtual ASIOError setSampleRate(double rate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource* clocks, int32_t* count) = 0;
    virtual ASIOError setClockSource(int32_t reference) = 0;
    virtual ASIOError getSamplePosition(int64_t* position, int64_t* timeStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
};

// {6FC071D6-4066-4771-A19E-B269B999364B}
constexpr dsound::IID IID_IASIO = {
    0x6FC071D6, 0x4066, 0x4771, {0xA1, 0x9E, 0xB2, 0x69, 0xB9, 0x99, 0x36, 0x4B}};

class IASIO : public dsound::IUnknown
{
public:
    virtual dsound::HRESULT getDriverName(char* name) = 0;
    virtual dsound::HRESULT getDriverVersion(int32_t* version) = 0;
    virtual dsound::HRESULT getErrorMessage(char* text) = 0;
    virtual dsound::HRESULT start() = 0;
    virtual dsound::HRESULT stop() = 0;
    virtual dsound::HRESULT getChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual dsound::HRESULT getLatencies(int32_t* input, int32_t* output) = 0;
    virtual dsound::HRESULT getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                          int32_t* granularity) = 0;
    virtual dsound::HRESULT canSampleRate(double rate) = 0;
    virtual dsound::HRESULT setSampleRate(double rate) = 0;
    virtual dsound::HRESULT getSampleRate(double* rate) = 0;
    virtual dsound::HRESULT getClockSources(ASIOClockSource* clocks, int32_t* count) = 0;
    virtual dsound::HRESULT setClockSource(int32_t reference) = 0;
    virtual dsound::HRESULT getSamplePosition(int64_t* position, int64_t* timeStamp) = 0;
    virtual dsound::HRESULT getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual dsound::HRESULT createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                                          const ASIOCallbacks* callbacks) = 0;
    virtual dsound::HRESULT disposeBuffers() = 0;
    virtual dsound::HRESULT controlPanel() = 0;

protected:
    ~IASIO() = default;
};

dsound::HRESULT AsioResult(ASIOError error);

class CASIOComWrapper : public CComUnknown, public IASIO
{
public:
    explicit CASIOComWrapper(std::unique_ptr<IAsioDriver> driver) : m_driver(std::move(driver)) {}
    TESSALY_COM_IUNKNOWN_FORWARD

    dsound::HRESULT getDriverName(char* name) override;
    dsound::HRESULT getDriverVersion(int32_t* version) override;
    dsound::HRESULT getErrorMessage(char* text) override;
    dsound::HRESULT start() override;
    dsound::HRESULT stop() override;
    dsound::HRESULT getChannels(int32_t* inputs, int32_t* outputs) override;
    dsound::HRESULT getLatencies(int32_t* input, int32_t* output) override;
    dsound::HRESULT getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                  int32_t* granularity) override;
    dsound::HRESULT canSampleRate(double rate) override;
    dsound::HRESULT setSampleRate(double rate) override;
    dsound::HRESULT getSampleRate(double* rate) override;
    dsound::HRESULT getClockSources(ASIOClockSource* clocks, int32_t* count) override;
    dsound::HRESULT setClockSource(int32_t reference) override;
    dsound::HRESULT getSamplePosition(int64_t* position, int64_t* timeStamp) override;
    dsound::HRESULT getChannelInfo(ASIOChannelInfo* info) override;
    dsound::HRESULT createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                                  const ASIOCallbacks* callbacks) override;
    dsound::HRESULT disposeBuffers() override;
    dsound::HRESULT controlPanel() override;
    // Calls the driver's init with the window handle: S_OK when it agrees.
    virtual dsound::HRESULT Init(void* window);

private:
    ~CASIOComWrapper() override = default;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;

    std::unique_ptr<IAsioDriver> m_driver;
};

// True when the text is a class identifier by the registry's rule: 36
// characters dashed, or 38 in braces or parentheses dashed, and 32 hex digits
// once the brackets and dashes are gone.
bool IsClassIdText(std::string_view text);

// The registry key that lists the drivers, in the machine's settings store.
constexpr const char* kAsioKey = "Software\\ASIO";

// Finds and opens a registered driver by key name (null or empty: the first
// with a valid class identifier) and wraps it.
dsound::HRESULT AsioCreate(const char16_t* name, IASIO** out);

// A driver on one sound output, not on a registered one: the output the
// environment chose for the run (TESSALY_SOUND_OUTPUT).
dsound::HRESULT AsioCreateOnOutput(tessaly::sound::Backend backend, const std::string& device, IASIO** out);

// The driver classes this library can create, by class identifier; the
// driver's registry key gives it further values ("Device", "File",
// "SampleType").
std::unique_ptr<IAsioDriver> CreateAsioDriverInstance(const dsound::GUID& classId,
                                                      const std::string& keyName);

// {2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A10}: PortAudio over JACK.
constexpr dsound::GUID CLSID_JackDriver = {
    0x2F3B6E61, 0x5D2C, 0x4B8E, {0x9E, 0x51, 0x6A, 0x1F, 0x0C, 0x3D, 0x7A, 0x10}};
// {2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A11}: the virtual clock.
constexpr dsound::GUID CLSID_VirtualDriver = {
    0x2F3B6E61, 0x5D2C, 0x4B8E, {0x9E, 0x51, 0x6A, 0x1F, 0x0C, 0x3D, 0x7A, 0x11}};
// {2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A12}: a WAV file ("File").
constexpr dsound::GUID CLSID_WavDriver = {
    0x2F3B6E61, 0x5D2C, 0x4B8E, {0x9E, 0x51, 0x6A, 0x1F, 0x0C, 0x3D, 0x7A, 0x12}};
// {2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A13}: real-time periods, discarded.
constexpr dsound::GUID CLSID_NullDriver = {
    0x2F3B6E61, 0x5D2C, 0x4B8E, {0x9E, 0x51, 0x6A, 0x1F, 0x0C, 0x3D, 0x7A, 0x13}};

} // namespace SoundPath
