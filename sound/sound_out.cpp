#include "sound/sound_out.h"

#include "common/persist_xml.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device_manager.h"
#include "sound/sound_buffer.h"
#include "sound/tonekit_strings.h"

CSoundOut::CSoundOut()
{
    m_pBuffers.Attach(new CSoundBufferCollection());
}

void CSoundOut::Shutdown()
{
    m_pBuffers = nullptr;
    CRteRunnableInputObject::Shutdown();
}

CSoundBufferCollection* CSoundOut::GetBuffers()
{
    CSoundBufferCollection* buffers = m_pBuffers.Get();
    if (buffers)
        buffers->AddRef();
    return buffers;
}

void CSoundOut::SetActiveBuffer(int32_t index)
{
    const uint32_t count = m_pBuffers ? m_pBuffers->GetCount() : 0;
    if (index < 1 || static_cast<uint32_t>(index) > count)
        throw tonekit::SoundError(18007);
    m_nActiveBuffer = index;
}

CRtePtr<CSoundBuffer> CSoundOut::Active() const
{
    if (!m_pBuffers || m_nActiveBuffer < 1)
        throw tonekit::SoundError(10041);
    CRteObject* item = m_pBuffers->GetItem(static_cast<uint32_t>(m_nActiveBuffer));
    CRtePtr<CSoundBuffer> buffer;
    buffer = item;
    item->Release();
    if (!buffer)
        throw tonekit::SoundError(18006);
    return buffer;
}

void CSoundOut::Play()
{
    Active()->Play();
}

void CSoundOut::Stop()
{
    Active()->Stop();
}

void CSoundOut::DoSetup()
{
    Active()->DoSetup();
}

void CSoundOut::DoPreAction()
{
    Active()->DoPreAction();
}

void CSoundOut::DoAction()
{
    Active()->DoAction();
}

void CSoundOut::DoPostAction()
{
    Active()->DoPostAction();
}

void CSoundOut::DoFinish()
{
    Active()->DoFinish();
}

void CSoundOut::DoNextOnset()
{
    Active()->DoNextOnset();
    CRteRunnableInputObject::DoNextOnset();
}

void CSoundOut::SetLoadTimeMicro(int64_t micro)
{
    Active()->SetLoadTimeMicro(micro);
}

int64_t CSoundOut::GetLoadTimeMicro() const
{
    if (!m_pBuffers || m_nActiveBuffer < 1)
        return -999999;
    CRteObject* item = m_pBuffers->RequestItem(static_cast<uint32_t>(m_nActiveBuffer));
    auto* buffer = dynamic_cast<CSoundBuffer*>(item);
    const int64_t micro = buffer ? buffer->GetLoadTimeMicro() : -999999;
    if (item)
        item->Release();
    return micro;
}

void CSoundOut::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    CRteRunnableInputObject::LoadXml(node, value);
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    CRtePtr<CSoundDevice> device;
    device.Attach(qzxFindSoundDevice(nullptr, false));
    if (!device)
        throw tonekit::SoundError(18043);
    _SOUNDBUFFERINFO info{};
    info.MaxLength = PersistXML_GetLong(data, "BufferSize", 5000);
    info.VolumeControl = qzxGetLogical(PersistXML_GetText(data, "VolumeControl", "No")) ? 1 : 0;
    info.PanControl = qzxGetLogical(PersistXML_GetText(data, "PanControl", "No")) ? 1 : 0;
    CSoundBuffer* buffer = nullptr;
    device->CreateBuffer(&info, &buffer);
    if (!buffer)
        return;
    CRtePtr<CSoundBuffer> held;
    held.Attach(buffer);
    buffer->LoadXml(&data, value);
    m_pBuffers->Add(buffer, "");
}
