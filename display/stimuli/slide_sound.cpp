// Slide sound out and sound in.
#include "display/stimuli/slide_sound.h"

#include "common/persist_xml.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device_manager.h"
#include "display/engine/display_strings.h"

// Attach takes over the reference of the collection that the derived constructor made, without
// adding one of its own.
CSlideSoundStim::CSlideSoundStim(CRteCollection* buffers)
{
    m_pBuffers.Attach(buffers);
}

void CSlideSoundStim::ThrowNoActiveBuffer()
{
    ThrowDisplayError(18006);
}

void CSlideSoundStim::DoSetup()
{
    // Every Do step goes through HandOn, and the derived class picks the buffer type there.
    // Without an active buffer of that type, 18006 is raised and no buffer step runs.
    HandOn(Step::Setup);
}

void CSlideSoundStim::DoPreAction()
{
    HandOn(Step::PreAction);
}

void CSlideSoundStim::DoFinish()
{
    HandOn(Step::Finish);
}

void CSlideSoundStim::DoAction()
{
    HandOn(Step::Action);
}

void CSlideSoundStim::DoPostAction()
{
    HandOn(Step::PostAction);
}

void CSlideSoundStim::DoNextOnset()
{
    HandOn(Step::NextOnset);
}

CRteCollection* CSlideSoundStim::GetBuffers() const
{
    CRteCollection* buffers = m_pBuffers;
    // The caller gets its own reference and must release it. The result is null once Shutdown has
    // dropped the collection.
    if (buffers)
        buffers->AddRef();
    return buffers;
}

void CSlideSoundStim::Shutdown()
{
    // With the collection gone, every later step, Play, Record or Stop finds no active buffer and
    // raises 18006.
    m_pBuffers = nullptr;
    CSlideStim::Shutdown();
}

void CSlideSoundStim::AdoptBuffer(CRteObject* buffer)
{
    CRtePtr<CRteObject> held;
    // held takes over the handed-in reference and drops it on return. That also happens when there
    // is no collection or when InternalAdd throws.
    held.Attach(buffer);
    if (m_pBuffers)
        m_pBuffers->InternalAdd(buffer, "");
}

CSlideSoundOut::CSlideSoundOut() : CSlideSoundStim(new CSoundBufferCollection()) {}

int64_t CSlideSoundOut::GetLoadTimeMicro() const
{
    CRtePtr<CSoundBuffer> buffer = ActiveAs<CSoundBuffer>();
    return buffer ? buffer->GetLoadTimeMicro() : kSlideLoadTimeUnknown;
}

void CSlideSoundOut::SetLoadTimeMicro(int64_t time)
{
    if (CRtePtr<CSoundBuffer> buffer = ActiveAs<CSoundBuffer>())
        buffer->SetLoadTimeMicro(time);
}

void CSlideSoundOut::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    // A null or empty node loads nothing, not even the name.
    if (!node || !*node)
        return;
    LoadName(*node);
    CRtePtr<CSoundDevice> device = FirstDeviceOf<CSoundDevice>();
    // The error comes before any buffer is asked for, so the name loaded above stays.
    if (!device)
        ThrowDisplayError(18043);
    _SOUNDBUFFERINFO info{};
    // Settings that are missing give a buffer size of 5000 and no volume or pan control.
    info.MaxLength = PersistXML_GetLong(*node, "BufferSize", 5000);
    info.VolumeControl = qzxGetLogical(PersistXML_GetText(*node, "VolumeControl", "No")) ? 1 : 0;
    info.PanControl = qzxGetLogical(PersistXML_GetText(*node, "PanControl", "No")) ? 1 : 0;
    CSoundBuffer* created = nullptr;
    device->CreateBuffer(&info, &created);
    CRtePtr<CSoundBuffer> buffer;
    buffer.Attach(created);
    // A device that makes no buffer ends the load quietly, with the name set and no buffer added.
    if (!buffer)
        return;
    buffer->LoadXml(node, value);
    AdoptBuffer(buffer.Detach());
}

void CSlideSoundOut::SetActiveBuffer(int32_t index)
{
    // With three buffers, 1 to 3 are accepted, while 0 or 4 raise 18007 and the active index keeps
    // its value. A missing collection also raises 18007. index is at least 1 before the unsigned
    // comparison runs.
    if (!m_pBuffers || index < 1 || static_cast<uint32_t>(index) > m_pBuffers->GetCount())
        ThrowDisplayError(18007);
    m_nActiveBuffer = index;
}

void CSlideSoundOut::Play()
{
    RequireActiveAs<CSoundBuffer>()->Play();
}

void CSlideSoundOut::Stop()
{
    RequireActiveAs<CSoundBuffer>()->Stop();
}

CSlideSoundIn::CSlideSoundIn() : CSlideSoundStim(new CSoundCaptureBufferCollection()) {}

void CSlideSoundIn::EndOfProcedure()
{
    CRtePtr<CSoundCaptureBuffer> buffer = ActiveAs<CSoundCaptureBuffer>();
    // Only a recording that still needs saving is written. Without an active capture buffer
    // nothing happens and nothing is raised.
    if (buffer && buffer->GetRecordingNeedsSaved())
        buffer->SaveToFile();
}

void CSlideSoundIn::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    if (!node || !*node)
        return;
    LoadName(*node);
    CRtePtr<CSoundCaptureDevice> device = FirstDeviceOf<CSoundCaptureDevice>();
    // The name loaded above stays when this error is raised.
    if (!device)
        ThrowDisplayError(11096);
    CRtePtr<CSoundCaptureBuffer> buffer;
    buffer.Attach(device->CreateCaptureBuffer());
    if (!buffer)
        return;
    buffer->LoadXml(node, value);
    AdoptBuffer(buffer.Detach());
}

void CSlideSoundIn::Record()
{
    RequireActiveAs<CSoundCaptureBuffer>()->Record();
}

void CSlideSoundIn::Stop()
{
    RequireActiveAs<CSoundCaptureBuffer>()->Stop();
}
