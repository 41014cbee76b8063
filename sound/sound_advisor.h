// ToneKit's advisor checks: its module definition "Evaluate SoundDevice.API"
// and two listeners, one warning of sound devices on the plain DirectSound
// API (the system's shared output, whose latency is high), one warning of a
// SoundOut whose sound a media graph rendered without codec mappings.
#pragma once

#include <cstdint>

#include "core/advisor/advisor_module.h"

class CExperimentAdvisor;
namespace tessaly::xml
{
class XmlNode;
}

namespace tonekit
{
// The definitions appended to node; their number or a negative code.
int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node);
// -1 without an advisor; otherwise registers both listeners and answers 1,
// so that the advisor keeps the module loaded while it holds them, whose
// code lives here.
int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor);
} // namespace tonekit

class CSoundAdvisorModuleListenerPoorSoundLatency final : public CAdvisorModuleListener
{
public:
    void OnEvent(CRteEvent* event, CEventData* data) override;
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;
};

class CSoundAdvisorModuleListenerMovieAndAudioStimuliNotMapped final : public CAdvisorModuleListener
{
public:
    void OnEvent(CRteEvent* event, CEventData* data) override;
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;
};
