/*
 * Keeps the load time in the active sound buffer. Loading an object definition creates a buffer on
 * the run's first sound device with the definition's size and control settings, loads it and adds
 * it to the stimulus.
 */
#include "sound/sound_out.h"

#include "common/persist_xml.h"
#include "core/runtime/context_values.h"

void CSoundOut::SetLoadTimeMicro(int64_t micro)
{
    Active()->SetLoadTimeMicro(micro);
}

int64_t CSoundOut::GetLoadTimeMicro() const
{
    const CRtePtr<CSoundBuffer> buffer = RequestActive();
    // Without an active buffer the load time reads -999999.
    return buffer ? buffer->GetLoadTimeMicro() : -999999;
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
    // Not required, so a missing device gives null here and this method raises 18043 itself.
    device.Attach(qzxFindSoundDevice(nullptr, false));
    if (!device)
        throw tonekit::SoundError(18043);
    _SOUNDBUFFERINFO info{};
    // Defaults: BufferSize 5000, and no volume or pan control.
    info.MaxLength = PersistXML_GetLong(data, "BufferSize", 5000);
    info.VolumeControl = qzxGetLogical(PersistXML_GetText(data, "VolumeControl", "No")) ? 1 : 0;
    info.PanControl = qzxGetLogical(PersistXML_GetText(data, "PanControl", "No")) ? 1 : 0;
    CSoundBuffer* created = nullptr;
    device->CreateBuffer(&info, &created);
    // When the device gives no buffer, nothing is added and no error is raised.
    if (!created)
        return;
    CRtePtr<CSoundBuffer> buffer;
    buffer.Attach(created);
    buffer->LoadXml(&data, value);
    AddBuffer(buffer.Get());
}
