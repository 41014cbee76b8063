// The emulation whose sound goes to the first two outputs of one callback
// driver, chosen in "asio.ini" in the configuration folder from the drivers
// the machine's settings register.
#pragma once

#include "media/soundpath/asio.h"
#include "media/soundpath/emulated_direct_sound.h"

namespace SoundPath
{

class CDirectSoundAsio : public CEmulatedDirectSound
{
public:
    CDirectSoundAsio();

    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;
    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    dsound::HRESULT Stop() override;

private:
    ~CDirectSoundAsio() override;
    // Opens the driver that asio.ini names; the failure's HRESULT, or S_OK.
    dsound::HRESULT OpenAsioDriver();
    void WriteLog();
};

// The driver callbacks (they carry no context and mix for the emulation
// constructed last).
void AsioBufferSwitch(int32_t index, ASIOBool processNow);
ASIOTime* AsioBufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool processNow);
void AsioSampleRateDidChange(double rate);
int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);

} // namespace SoundPath
