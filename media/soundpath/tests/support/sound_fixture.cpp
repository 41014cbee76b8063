// Shared set-up of SoundPath's tests.
#include "media/soundpath/tests/support/sound_fixture.h"

#include "media/soundpath/runtime_direct_sound.h"
#include "platform/settings/settings_store.h"
#include "platform/text/utf.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace soundtest
{

dsound::WAVEFORMATEX Stereo16(uint32_t rate, uint16_t channels)
{
    // Bytes per frame for 16-bit samples. With the defaults (48000 Hz, 2 channels), align is 4 and
    // the byte rate is 192000.
    const uint16_t align = static_cast<uint16_t>(2 * channels);
    // Fields in order: format tag, channels, rate, bytes per second, block align, bits per sample,
    // and no extra bytes.
    return dsound::WAVEFORMATEX{dsound::WAVE_FORMAT_PCM, channels, rate, rate * align, align, 16, 0};
}

dsound::DSBUFFERDESC PrimaryDesc()
{
    // A primary description carries no size and no format; a test gives the format later through
    // SetFormat.
    dsound::DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = dsound::DSBCAPS_PRIMARYBUFFER | dsound::DSBCAPS_CTRLPAN | dsound::DSBCAPS_CTRLVOLUME;
    return desc;
}

dsound::DSBUFFERDESC SecondaryDesc(dsound::WAVEFORMATEX* format, uint32_t bytes, uint32_t flags)
{
    dsound::DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    return desc;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out(bytes.size() / 2);
    // An odd trailing byte is dropped: 5 bytes give 2 samples, and only 4 bytes are copied.
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

void SoundFixture::SetUp()
{
    std::random_device random;
    // The process id and a random number keep folders apart across parallel test processes and
    // repeated runs in one process.
    m_root = std::filesystem::temp_directory_path() /
             ("soundpath-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    m_config = m_root / "experiments";
    std::filesystem::create_directories(m_config);
    std::filesystem::create_directories(m_root / "xdg" / "Tessaly");
    // Points XDG_CONFIG_HOME at this test's xdg folder, the one that holds m_settings; the
    // variable stays set for the rest of the process.
    setenv("XDG_CONFIG_HOME", (m_root / "xdg").c_str(), 1);
    // Enumerating ALSA devices loads its JACK plugin, which would otherwise
    // start a default JACK server of its own that no test stops.
    setenv("JACK_NO_START_SERVER", "1", 1);
    m_settings = m_root / "xdg" / "Tessaly" / "settings.ini";
}

void SoundFixture::TearDown()
{
    std::error_code ignored;
    // The error_code overload keeps TearDown from throwing when the folder is missing or cannot be
    // removed completely.
    std::filesystem::remove_all(m_root, ignored);
}

void SoundFixture::RegisterDriver(const std::string& name, const std::string& classId,
                                  const std::vector<std::pair<std::string, std::string>>& values)
{
    tessaly::SettingsStore store(m_settings);
    // Every value goes under Software\ASIO\<name>, CLSID first. A failing ASSERT returns only from
    // this helper, not from the calling test.
    const std::string key = "Software\\ASIO\\" + name;
    ASSERT_TRUE(store.SetString(key, "CLSID", classId));
    for (const auto& [value, text] : values)
    {
        ASSERT_TRUE(store.SetString(key, value, text));
    }
}

void SoundFixture::WriteConfig(const std::string& file, const std::string& text)
{
    // The temporary stream truncates an existing file, and it is flushed and closed at the end of
    // the statement, so the file is complete when the next line runs.
    std::ofstream(m_config / file) << text;
}

std::u16string SoundFixture::Folder16() const
{
    return tessaly::Utf8ToUtf16(m_config.string());
}

void SoundFixture::OpenDevice(dsound::HRESULT (*create)(void*, dsound::IDirectSound**, void*),
                              dsound::IDirectSound** device, dsound::IDirectSoundBuffer** primary)
{
    ASSERT_EQ(dsound::S_OK, create(nullptr, device, nullptr));
    SoundPath::IRuntimeDirectSound* runtime = nullptr;
    // The runtime interface is obtained only to set the folder and is released at once. The
    // temporary UTF-16 string from Folder16 lives until the end of the call.
    ASSERT_EQ(dsound::S_OK, (*device)->QueryInterface(SoundPath::IID_IRuntimeDirectSound,
                                                      reinterpret_cast<void**>(&runtime)));
    runtime->SetConfigurationFolder(Folder16().c_str());
    runtime->Release();
    dsound::DSBUFFERDESC p = PrimaryDesc();
    // The primary buffer is created only after the configuration folder has been set.
    ASSERT_EQ(dsound::S_OK, (*device)->CreateSoundBuffer(&p, primary, nullptr));
}

} // namespace soundtest
