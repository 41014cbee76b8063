// The sound sub-objects of a slide: sound out plays and sound in records
// with the slide. Each keeps a collection of the sound module's buffers of
// which the active one does the work: every run step the state hands on
// goes to the active buffer's step of the same name.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/runtime/device_manager.h"
#include "display/stimuli/slide_stim.h"
#include "sound/sound_buffer.h"
#include "sound/sound_capture.h"
#include "sound/sound_device.h"

// The first device of the run's device manager that is a T, with a
// reference, or null.
template <class T> CRtePtr<T> FirstDeviceOf()
{
    CRtePtr<T> found;
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    if (!manager)
        return found;
    const uint32_t count = manager->GetDeviceCount();
    for (uint32_t i = 1; i <= count && !found; ++i)
    {
        CRtePtr<CRteObject> device;
        device.Attach(manager->GetDevice(i));
        found = device.Get();
    }
    return found;
}

class CSlideSoundStim : public CSlideStim
{
public:
    // The run steps that only sound sub-objects take; each, like DoAction,
    // DoPostAction and DoNextOnset, raises 18006 without an active buffer.
    virtual void DoSetup();
    virtual void DoPreAction();
    virtual void DoFinish();
    void DoAction() override;
    void DoPostAction() override;
    void DoNextOnset() override;

    // With a reference added, or null after Shutdown.
    CRteCollection* GetBuffers() const;
    int32_t GetActiveBuffer() const { return m_nActiveBuffer; }

    // Releases the buffers, then the sub-object's end of life.
    void Shutdown() override;

protected:
    explicit CSlideSoundStim(CRteCollection* buffers);
    ~CSlideSoundStim() override = default;

    enum class Step
    {
        Setup,
        PreAction,
        Action,
        PostAction,
        Finish,
        NextOnset
    };
    // Hands the step to the active buffer; 18006 when there is none.
    virtual void HandOn(Step step) = 0;
    template <class T> void HandOnTo(Step step)
    {
        CRtePtr<T> buffer = RequireActiveAs<T>();
        switch (step)
        {
        case Step::Setup:
            buffer->DoSetup();
            break;
        case Step::PreAction:
            buffer->DoPreAction();
            break;
        case Step::Action:
            buffer->DoAction();
            break;
        case Step::PostAction:
            buffer->DoPostAction();
            break;
        case Step::Finish:
            buffer->DoFinish();
            break;
        case Step::NextOnset:
            buffer->DoNextOnset();
            break;
        }
    }
    // The item at the active position, type-tested as T.
    template <class T> CRtePtr<T> ActiveAs() const
    {
        CRtePtr<T> typed;
        if (m_pBuffers && m_nActiveBuffer >= 1)
        {
            CRtePtr<CRteObject> held;
            held.Attach(m_pBuffers->RequestItem(static_cast<uint32_t>(m_nActiveBuffer)));
            typed = held.Get();
        }
        return typed;
    }
    template <class T> CRtePtr<T> RequireActiveAs() const
    {
        CRtePtr<T> buffer = ActiveAs<T>();
        if (!buffer)
            ThrowNoActiveBuffer();
        return buffer;
    }
    [[noreturn]] static void ThrowNoActiveBuffer();
    // Appends a buffer the sub-object made (its reference handed over).
    void AdoptBuffer(CRteObject* buffer);

    CRtePtr<CRteCollection> m_pBuffers;
    int32_t m_nActiveBuffer = 1;
};

class CSlideSoundOut : public CSlideSoundStim
{
public:
    CSlideSoundOut();

    // The active buffer's load time; -999999 without one.
    int64_t GetLoadTimeMicro() const override;
    // Into the active buffer; nothing without one.
    void SetLoadTimeMicro(int64_t time) override;
    // Name, then one buffer made by the first sound device of the run; 18043
    // when the run has none.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;

    // 1 to the number of buffers, else 18007 (the value stays).
    void SetActiveBuffer(int32_t index);
    void Play();
    void Stop();

protected:
    ~CSlideSoundOut() override = default;
    void HandOn(Step step) override { HandOnTo<CSoundBuffer>(step); }
};

class CSlideSoundIn : public CSlideSoundStim
{
public:
    CSlideSoundIn();

    // Saves a recording that was not saved yet; nothing without an active
    // buffer.
    void EndOfProcedure() override;
    // Name, then one capture buffer made by the first sound capture device
    // of the run; 11096 when the run has none.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;

    void Record();
    void Stop();

protected:
    ~CSlideSoundIn() override = default;
    void HandOn(Step step) override { HandOnTo<CSoundCaptureBuffer>(step); }
};
