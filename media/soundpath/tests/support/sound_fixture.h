// Shared set-up of SoundPath's tests: a private settings folder for the
// driver registry, a configuration folder, and 16-bit stereo formats.
#pragma once

#include "media/soundpath/direct_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace soundtest
{

dsound::WAVEFORMATEX Stereo16(uint32_t rate = 48000, uint16_t channels = 2);
dsound::DSBUFFERDESC PrimaryDesc();
dsound::DSBUFFERDESC SecondaryDesc(dsound::WAVEFORMATEX* format, uint32_t bytes, uint32_t flags = 0);
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples);

class SoundFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers a callback driver in the machine's settings.
    void RegisterDriver(const std::string& name, const std::string& classId,
                        const std::vector<std::pair<std::string, std::string>>& values = {});
    // Writes a settings file into the configuration folder.
    void WriteConfig(const std::string& file, const std::string& text);
    std::u16string Folder16() const;
    // A device from the creating export, its configuration folder set to
    // this test's, with its primary buffer.
    void OpenDevice(dsound::HRESULT (*create)(void*, dsound::IDirectSound**, void*),
                    dsound::IDirectSound** device, dsound::IDirectSoundBuffer** primary);

    std::filesystem::path m_root;
    std::filesystem::path m_config;
    std::filesystem::path m_settings;
};

} // namespace soundtest
