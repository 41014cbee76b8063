// The sound stimulus of a procedure (script class SoundOut): a runnable
// input object whose run steps are forwarded to its active sound buffer,
// which does the playing. Its object definition creates the buffer on the
// run's first sound device.
#pragma once

#include <cstdint>

#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_stimulus.h"

class TESSALY_EXPORT CSoundOut : public TSoundStimulus<CSoundBuffer, CSoundBufferCollection>
{
public:
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // The load time is kept in the active sound buffer.
    void SetLoadTimeMicro(int64_t micro) override;
    int64_t GetLoadTimeMicro() const override;

    void Play() { Active()->Play(); }
    void Stop() { Active()->Stop(); }

protected:
    ~CSoundOut() override = default;
};
