// Sound files as the sound objects and the Tempra audio-out buffer read
// them. The first byte chooses the reader, the second the positions and the
// loop; the rest is the file: 0 the plain WAVE reader (the path without
// FFmpeg), played through a bounded number of reads; 1 the Tempra audio-out
// buffer's WAVE reader; 2 the cached-sound loader, which decodes the file
// through FFmpeg into at most a quarter second of the device's format.
#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "sound/cached_sound.h"
#include "sound/wave_presenter.h"
#include "tempra/driver/tempra_wav.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

// The loader the cached sounds use, reached as a derived class would.
struct SoundFuzzCachedSound : CCachedSound
{
    using CCachedSound::LoadWaveform;
};

void PlayWave(const std::string& path, uint8_t how)
{
    CSoundPresenterWave presenter(100, 250);
    presenter.Load(path);
    dsound::WAVEFORMATEX format{};
    presenter.GetFormat(&format);
    presenter.SetLoop(how & 1);
    const int64_t duration = presenter.GetDuration();
    if (how & 2)
        presenter.SetPositions(duration / (2 + (how >> 4)), how & 4 ? duration - 1 : 0);
    presenter.Start();
    (void)presenter.GetLength();
    (void)presenter.GetThreshold();
    (void)presenter.GetBufferSize();
    std::vector<uint8_t> buffer(4096);
    // A looping sound never ends: a bounded number of reads plays it.
    for (int i = 0; i < 64 && presenter.HasPendingData(); ++i)
    {
        (void)presenter.GetAvailable();
        if (presenter.Read(buffer.data(), static_cast<int32_t>(buffer.size()) - (how >> 5)) <= 0)
            break;
    }
    (void)presenter.GetPresentedBytes();
    presenter.Stop(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string path = fuzz::WriteInput("sound.wav", data + 2, size - 2);
    try
    {
        switch (data[0] % 3)
        {
        case 0:
            PlayWave(path, data[1]);
            break;
        case 1:
        {
            std::vector<uint8_t> samples;
            (void)TempraReadWavData(path, samples);
            break;
        }
        default:
        {
            std::vector<uint8_t> samples;
            dsound::WAVEFORMATEX format{};
            (void)SoundFuzzCachedSound::LoadWaveform(nullptr, path, 100 + data[1], samples, &format);
            break;
        }
        }
    }
    catch (const CRteException&)
    {
        // A refused file: the error the script would see.
    }
    return 0;
}
