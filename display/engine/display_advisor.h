// The display's advisor modules: their definitions for the advisor, and the
// listeners that inspect the objects of run-time events (durations against
// the refresh, syncs of non-visual objects, legacy and stretching
// properties, large onset delays, blank waits while flipping, direct canvas
// drawing, feedback of pending input, unmapped media, how the display was
// shown and whether its frames' times were measured) and file findings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/advisor/advisor_module.h"

class CDisplayDevice;
class CExperimentAdvisor;
class CRteObject;
namespace tessaly::xml
{
class XmlNode;
}

// What the listeners ask of the stimulus objects, installed by the code
// that defines them; a missing entry answers "no" (or none).
struct DisplayAdvisorQueries
{
    bool (*isStimDisplay)(CRteObject* object) = nullptr;
    // The display device of a stimulus display's visual part; no reference.
    CDisplayDevice* (*displayOf)(CRteObject* object) = nullptr;
    bool (*clearAfter)(CRteObject* object) = nullptr;
    // An image or movie display, or the active state of a slide, stretches.
    bool (*stretchUsed)(CRteObject* object) = nullptr;
    // A feedback display's InputObject text; none for other objects.
    std::optional<std::string> (*feedbackInputObject)(CRteObject* object) = nullptr;
    // A movie display or the active state of a slide plays media that is
    // not mapped.
    bool (*mediaNotMapped)(CRteObject* object) = nullptr;
    // Canvas commands that drew straight onto the display's screen.
    int32_t (*directCanvasCommands)(CDisplayDevice* device) = nullptr;
};
void SetDisplayAdvisorQueries(const DisplayAdvisorQueries& queries);

// The definitions appended to node; their number or a negative code.
int32_t GetDisplayAdvisorDefinitions(tessaly::xml::XmlNode* node);
// Registers the eleven listeners; -1 for a null advisor, else 0.
int32_t RegisterDisplayAdvisorListeners(CExperimentAdvisor* advisor);

// A listener of one advisor module and one run-time event: it files its
// findings under its module (a null module when the advisor lacks it).
class CDisplayAdvisorModuleListener : public CAdvisorModuleListener
{
public:
    void OnEvent(CRteEvent* event, CEventData* data) final;
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const final;

protected:
    CDisplayAdvisorModuleListener(const GUID& module, const GUID& event);
    virtual void Check(CRteObject* object) = 0;
    void Report(AdvisorModuleFindingCategoryEnum category, const std::string& message);

private:
    ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY m_mappings[2];
};

#define DISPLAY_ADVISOR_LISTENER(Name)                                                                       \
    class Name final : public CDisplayAdvisorModuleListener                                                  \
    {                                                                                                        \
    public:                                                                                                  \
        Name();                                                                                              \
                                                                                                             \
    protected:                                                                                               \
        void Check(CRteObject* object) override;                                                             \
    };
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerDurationDivisibleByRefresh)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerNonVisualUsingSync)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerClearAfterUsed)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerStretchUsed)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerLargeOnsetDelay)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerDirectCanvasCommands)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise)
DISPLAY_ADVISOR_LISTENER(CDisplayAdvisorModuleListenerDisplayPresentation)
#undef DISPLAY_ADVISOR_LISTENER
