// The sound stimulus of a procedure (script class SoundOut): a runnable
// input object whose run steps are forwarded to its active sound buffer,
// which does the playing. Its object definition creates the buffer on the
// run's first sound device.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/runtime/runnable_input.h"
#include "sound/sound_device.h"

class TESSALY_EXPORT CSoundOut : public CRteRunnableInputObject
{
public:
    CSoundOut();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void DoSetup() override;
    void DoPreAction() override;
    void DoAction() override;
    void DoPostAction() override;
    void DoFinish() override;
    void DoNextOnset() override;
    void SetLoadTimeMicro(int64_t micro) override;
    int64_t GetLoadTimeMicro() const override;

    // The collection with a reference added (null when there is none).
    CSoundBufferCollection* GetBuffers();
    int32_t GetActiveBuffer() const { return m_nActiveBuffer; }
    // 18007 outside 1 to the collection's count.
    void SetActiveBuffer(int32_t index);
    void Play();
    void Stop();

protected:
    ~CSoundOut() override = default;
    void Shutdown() override;

private:
    // The active buffer with a reference (10041 outside the collection,
    // 18006 when it is no sound buffer).
    CRtePtr<CSoundBuffer> Active() const;

    int32_t m_nActiveBuffer = 1;
    CRtePtr<CSoundBufferCollection> m_pBuffers;
};
