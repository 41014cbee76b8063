// The recording stimulus of a procedure (script class SoundIn): a runnable
// input object whose run steps are forwarded to its active capture buffer,
// which records; a recording not yet saved is saved when the procedure
// ends. Its object definition creates the buffer on the run's first
// capture device.
#pragma once

#include <cstdint>

#include "sound/sound_capture.h"
#include "sound/sound_stimulus.h"

class TESSALY_EXPORT CSoundIn : public TSoundStimulus<CSoundCaptureBuffer, CSoundCaptureBufferCollection>
{
public:
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void EndOfProcedure() override;

    void Record() { Active()->Record(); }
    void Stop() { Active()->Stop(); }

protected:
    ~CSoundIn() override = default;
};
