/*
 * Forwards the end of a procedure to the active capture buffer, which saves an unsaved recording.
 * Loading an object definition creates a capture buffer on the first capture device the device
 * manager lists, then loads that buffer and adds it to the stimulus.
 */
#include "sound/sound_in.h"

#include "core/runtime/device_manager.h"

void CSoundIn::EndOfProcedure()
{
    CRteRunnableInputObject::EndOfProcedure();
    // RequestActive gives null instead of an error when there is no active buffer.
    const CRtePtr<CSoundCaptureBuffer> buffer = RequestActive();
    if (buffer && buffer->GetRecordingNeedsSaved())
        buffer->SaveToFile();
}

void CSoundIn::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    CRteRunnableInputObject::LoadXml(node, value);
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    CRtePtr<CSoundCaptureDevice> device;
    if (CDeviceManager* manager = CDevice::GetDeviceManager())
    {
        // Devices are numbered from 1. A device of another kind leaves device null, so the search
        // goes on.
        for (uint32_t i = 1; i <= manager->GetDeviceCount() && !device; ++i)
        {
            CDevice* candidate = manager->GetDevice(i);
            device = candidate;
            if (candidate)
                candidate->Release();
        }
        manager->Release();
    }
    if (!device)
        throw tonekit::SoundError(18042);
    CRtePtr<CSoundCaptureBuffer> buffer;
    // Attach takes over the creation reference.
    buffer.Attach(device->CreateCaptureBuffer());
    buffer->LoadXml(&data, value);
    AddBuffer(buffer.Get());
}
