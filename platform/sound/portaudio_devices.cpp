// Finding PortAudio's hosts and devices for the outputs and the inputs.
#include "platform/sound/portaudio_devices.h"

#include <cstring>

namespace tessaly::sound
{

namespace
{

PaHostApiTypeId HostType(Backend backend)
{
    return backend == Backend::PortAudioJack ? paJACK : paALSA;
}

} // namespace

// The host API index of the back-end, or -1 when PortAudio has none.
PaHostApiIndex HostIndex(Backend backend)
{
    if (backend == Backend::PortAudioDefault)
    {
        return Pa_GetDefaultHostApi();
    }
    return Pa_HostApiTypeIdToHostApiIndex(HostType(backend));
}

bool IsHardwareName(const char* name)
{
    return name && std::strstr(name, "(hw:") != nullptr;
}

// The device to open (an output, or with `input` a capture device): the one named (exactly, or for ALSA
// hardware also by its "hw:X,Y" part), else the host's default; ALSA hardware needs a "hw:" device.
PaDeviceIndex FindDevice(Backend backend, const std::string& name, bool input)
{
    const PaHostApiIndex host = HostIndex(backend);
    if (host < 0)
    {
        return paNoDevice;
    }
    const PaHostApiInfo* hostInfo = Pa_GetHostApiInfo(host);
    PaDeviceIndex firstHardware = paNoDevice;
    for (int i = 0; i < hostInfo->deviceCount; ++i)
    {
        const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(host, i);
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (!info || (input ? info->maxInputChannels : info->maxOutputChannels) <= 0)
        {
            continue;
        }
        const bool hardware = IsHardwareName(info->name);
        if (backend == Backend::PortAudioAlsaHardware && !hardware)
        {
            continue;
        }
        if (!name.empty() && (name == info->name || std::strstr(info->name, ("(" + name + ")").c_str())))
        {
            return device;
        }
        if (hardware && firstHardware == paNoDevice)
        {
            firstHardware = device;
        }
    }
    if (!name.empty())
    {
        return paNoDevice;
    }
    return backend == Backend::PortAudioAlsaHardware ? firstHardware
           : input                                   ? hostInfo->defaultInputDevice
                                                     : hostInfo->defaultOutputDevice;
}

} // namespace tessaly::sound
