// The sound device through its creator seam: which output each API text asks
// for, what the open makes of a creator or a primary buffer that refuses,
// and the device's buffer collection.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "media/soundpath/emulated_direct_sound.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/tests/support/sound_test_support.h"

namespace
{

// What the scripted output does, set by each test.
struct Script
{
    std::vector<std::string> entries;
    dsound::HRESULT created = dsound::S_OK;
    std::vector<uint32_t> refusedRates;
    dsound::HRESULT refusal = dsound::E_FAIL;
    std::vector<uint32_t> asked;
};
Script g_script;

// An output whose primary buffer refuses the rates the script names.
class ScriptedDevice final : public SoundPath::CEmulatedDirectSound
{
public:
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override
    {
        g_script.asked.push_back(format->nSamplesPerSec);
        for (uint32_t rate : g_script.refusedRates)
            if (rate == format->nSamplesPerSec)
                return g_script.refusal;
        return StoreFormat(format);
    }
    dsound::HRESULT Play(uint32_t, uint32_t, uint32_t) override { return dsound::S_OK; }
    dsound::HRESULT Stop() override { return dsound::S_OK; }
};

dsound::HRESULT CreateScripted(const char* entry, dsound::IDirectSound** out)
{
    g_script.entries.emplace_back(entry);
    if (g_script.created != dsound::S_OK)
        return g_script.created;
    auto* device = new ScriptedDevice();
    return SoundPath::CreateEmulation(device, static_cast<dsound::IDirectSound*>(device), out);
}

uint32_t DeviceErrorOf(const std::function<void()>& call, std::string* message = nullptr)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        if (message)
            *message = e.ErrMsg();
        return e.ErrNum();
    }
    return 0;
}

class SoundDeviceTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        tonetest::SoundTest::SetUp();
        g_script = Script{};
        CSoundDevice::SetCreatorForTests(&CreateScripted);
    }
    CRtePtr<CSoundDevice> NewDevice(const std::string& api)
    {
        CRtePtr<CSoundDevice> device;
        device.Attach(new CSoundDevice());
        device->SetName("Sound");
        device->SetApi(api);
        return device;
    }
};

} // namespace

// Each API text, in any letter case, asks for its own output (sounds keep
// their own format on the system's alone); a text that
// names none (a trailing blank is another text) fails the open with 901 and
// the creator's code, -104, in hexadecimal.
TEST_F(SoundDeviceTest, TheApiTextChoosesTheOutputAndAnUnknownOneFailsWith901)
{
    struct Case
    {
        const char* api;
        const char* entry;
        const char* failure;
    };
    const Case cases[] = {
        {"", "DirectSoundCreateDSound", nullptr},
        {"DirectSound", "DirectSoundCreateDSound", nullptr},
        {"dIRECTsOUND", "DirectSoundCreateDSound", nullptr},
        {"ASIO", "DirectSoundCreateAsio", nullptr},
        {"asio", "DirectSoundCreateAsio", nullptr},
        {"CoreAudio", "DirectSoundCreateExclusive", nullptr},
        {"COREAUDIO", "DirectSoundCreateExclusive", nullptr},
        {"ASIO ", nullptr, "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0xffffff98'"},
        {"Wasapi", nullptr, "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0xffffff98'"},
        {"Tempra", nullptr, "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0xffffff96'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.api + "\"");
        g_script.entries.clear();
        auto device = NewDevice(c.api);
        std::string message;
        const uint32_t error = DeviceErrorOf([&] { device->Open(); }, &message);
        if (c.entry)
        {
            EXPECT_EQ(error, 0u) << message;
            EXPECT_EQ(g_script.entries, std::vector<std::string>{c.entry});
            // Only the system's output mixes sounds of their own formats.
            EXPECT_EQ(device->GetEnforceFormat(), std::string(c.entry) != "DirectSoundCreateDSound");
            EXPECT_EQ(device->GetSamplesPerSecond(), 48000);
            EXPECT_EQ(device->GetChannels(), 2);
            EXPECT_EQ(device->GetBitsPerSample(), 16);
            device->Close();
        }
        else
        {
            EXPECT_EQ(error, 10051u);
            EXPECT_NE(message.find(c.failure), std::string::npos) << message;
            EXPECT_TRUE(g_script.entries.empty());
            EXPECT_EQ(device->GetSamplesPerSecond(), 0) << "no primary buffer";
        }
    }
}

// A creator that fails: the system's "no driver" is a device not present
// (18022); any failure of another API's creator is -102 in 901's text.
TEST_F(SoundDeviceTest, ACreatorsFailureBecomes18022Or901)
{
    struct Case
    {
        const char* api;
        dsound::HRESULT created;
        const char* failure;
    };
    const Case cases[] = {
        {"DirectSound", static_cast<dsound::HRESULT>(0x88780078u),
         "Error: 0x00004666\nMessage: 'Audio device not present'"},
        {"DirectSound", dsound::E_FAIL,
         "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0x80004005'"},
        {"ASIO", dsound::E_FAIL,
         "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0xffffff9a'"},
        {"CoreAudio", static_cast<dsound::HRESULT>(0x88780078u),
         "Error: 0x00000385\nMessage: 'Unable to create the DirectX object: 0xffffff9a'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.api) + " " + std::to_string(c.created));
        g_script.created = c.created;
        auto device = NewDevice(c.api);
        std::string message;
        EXPECT_EQ(DeviceErrorOf([&] { device->Open(); }, &message), 10051u);
        EXPECT_NE(message.find(c.failure), std::string::npos) << message;
    }
}

// The primary format: 48000 Hz, else 44100 Hz; a primary buffer that
// refuses both fails with 907 and the second refusal, and one that says the
// device is gone fails with 18022 without a second try.
TEST_F(SoundDeviceTest, APrimaryBufferThatRefuses48000IsSetTo44100)
{
    struct Case
    {
        std::vector<uint32_t> refused;
        dsound::HRESULT refusal;
        std::vector<uint32_t> asked;
        int32_t rate;
        const char* failure;
    };
    const Case cases[] = {
        {{}, dsound::E_FAIL, {48000}, 48000, nullptr},
        {{48000}, dsound::E_FAIL, {48000, 44100}, 44100, nullptr},
        {{48000, 44100},
         static_cast<dsound::HRESULT>(0x88780032u),
         {48000, 44100},
         0,
         "Error: 0x0000038b\nMessage: 'Unable to set the format: 0x88780032'"},
        {{48000},
         static_cast<dsound::HRESULT>(0x80070490u),
         {48000},
         0,
         "Error: 0x00004666\nMessage: 'Audio device not present'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked.size());
        g_script.refusedRates = c.refused;
        g_script.refusal = c.refusal;
        g_script.asked.clear();
        auto device = NewDevice("ASIO");
        std::string message;
        const uint32_t error = DeviceErrorOf([&] { device->Open(); }, &message);
        EXPECT_EQ(g_script.asked, c.asked);
        EXPECT_EQ(device->GetSamplesPerSecond(), c.rate);
        if (c.failure)
        {
            EXPECT_EQ(error, 10051u);
            EXPECT_NE(message.find(c.failure), std::string::npos) << message;
        }
        else
        {
            EXPECT_EQ(error, 0u) << message;
            device->Close();
        }
    }
}

// The device's buffers: created only while open, each under its own key,
// removed alone when shut down; a closed device reads no volume and no
// format.
TEST_F(SoundDeviceTest, BuffersAreKeptUnderTheirOwnKeysWhileTheDeviceIsOpen)
{
    auto device = NewDevice("DirectSound");
    EXPECT_EQ(device->GetVolume(), INT32_MIN);
    EXPECT_EQ(device->GetChannels(), 0);
    EXPECT_EQ(device->GetSamplesPerSecond(), 0);
    _SOUNDBUFFERINFO info{1000, 1, 1};
    CSoundBuffer* raw = nullptr;
    std::string message;
    EXPECT_EQ(DeviceErrorOf([&] { device->CreateBuffer(&info, &raw); }, &message), 10053u);
    EXPECT_NE(message.find("Method: CreateBuffer"), std::string::npos) << message;
    EXPECT_EQ(DeviceErrorOf([&] { device->CreateBuffer(nullptr, &raw); }), 18004u);

    ASSERT_EQ(device->Open(), 0u);
    EXPECT_NE(device->GetVolume(), INT32_MIN);
    info.MaxLength = 99;
    EXPECT_EQ(DeviceErrorOf([&] { device->CreateBuffer(&info, &raw); }), 18010u);
    EXPECT_EQ(device->GetBuffers()->GetCount(), 0u) << "a refused buffer is not kept";
    info.MaxLength = 1000;
    CRtePtr<CSoundBuffer> first, second;
    device->CreateBuffer(&info, &raw);
    first.Attach(raw);
    device->CreateBuffer(&info, &raw);
    second.Attach(raw);
    char key[16];
    std::snprintf(key, sizeof key, "%x", static_cast<uint32_t>(first->GetID()));
    const std::string firstKey = key;
    std::snprintf(key, sizeof key, "%x", static_cast<uint32_t>(second->GetID()));
    const std::string secondKey = key;
    EXPECT_NE(firstKey, secondKey);
    EXPECT_TRUE(device->GetBuffers()->HasItem(firstKey));
    EXPECT_TRUE(device->GetBuffers()->HasItem(secondKey));
    EXPECT_EQ(first->GetSoundDevice(), device.Get());

    // What a buffer's shutdown tells its device.
    device->OnSoundBufferShutdown(first.Get());
    EXPECT_FALSE(device->GetBuffers()->HasItem(firstKey));
    EXPECT_TRUE(device->GetBuffers()->HasItem(secondKey));
    // A buffer the collection no longer holds is removed silently.
    device->OnSoundBufferShutdown(first.Get());
    EXPECT_EQ(device->GetBuffers()->GetCount(), 1u);

    // Opening an open device fails with 10051.
    EXPECT_EQ(DeviceErrorOf([&] { device->Open(); }), 10051u);
    device->Close();
    EXPECT_EQ(device->GetVolume(), INT32_MIN);
}

TEST_F(SoundDeviceTest, FindingASoundDeviceWhereThereIsNone)
{
    EXPECT_EQ(qzxFindSoundDevice(nullptr, false), nullptr);
    EXPECT_EQ(qzxFindSoundDevice("Speakers", false), nullptr);
    EXPECT_EQ(DeviceErrorOf([] { qzxFindSoundDevice(nullptr, true); }), 18043u);
}
