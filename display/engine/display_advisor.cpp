// The display's advisor modules and listeners.
#include "display/engine/display_advisor.h"

#include <cmath>
#include <string_view>

#include "common/guid_text.h"
#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/experiment_advisor.h"
#include "core/runtime/event.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/summation.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "platform/text/format.h"

namespace
{
// Each listener's constructor pairs one of these module identifiers with an event identifier.
// Report later looks the module up by this value in the advisor's module manager. If the advisor
// knows no module with this value, the finding is still filed, but under a null module.
constexpr GUID kDurationModule = GuidLiteral("{4AD2EB1F-8E4A-4b24-A38C-1E0EE032A9EC}");
constexpr GUID kNonVisualSyncModule = GuidLiteral("{E1AF242F-4142-48ec-9FEE-2A47AF3176FD}");
constexpr GUID kFeedbackModule = GuidLiteral("{98D03C97-997C-4eca-A748-47AD567B286B}");
constexpr GUID kClearAfterModule = GuidLiteral("{802B9EB1-1D9C-4b1d-A36C-05748B9F93C9}");
constexpr GUID kStretchModule = GuidLiteral("{9FA8794D-625C-49a0-BF1B-C1244A18FB28}");
constexpr GUID kLargeOnsetDelayModule = GuidLiteral("{F2B71F0D-E54F-447a-A362-FA8188103FD0}");
constexpr GUID kWfvbModule = GuidLiteral("{5762C01F-C62A-4dee-A697-D59AF3626A6D}");
constexpr GUID kCanvasModule = GuidLiteral("{E940F3DA-590B-4bd2-A7CA-B40803826403}");
constexpr GUID kSliderModule = GuidLiteral("{B5BD4D2C-FF28-4457-8560-4081F8DAE11C}");
constexpr GUID kMediaModule = GuidLiteral("{72A59214-3F45-4B98-84BC-4E63903B8374}");
// This identifier is written as a brace-initialised GUID rather than through GuidLiteral. It is
// used the same way as the others: the presentation listener's constructor passes it, and Report
// looks it up.
constexpr GUID kPresentationModule = {
    0xDC91CCF6, 0x6ADD, 0x4FCC, {0xAA, 0x1E, 0x84, 0x3E, 0x02, 0x2F, 0xA5, 0xF5}};

// The queries every Check consults. Each entry starts null. Each use tests its entry before
// calling it, so a query that was never installed makes its check answer "no" or stay silent
// rather than crash.
DisplayAdvisorQueries g_queries;

// Builds one module-definition element by adjacent string-literal concatenation. Every argument
// must therefore be a string literal, or an empty "" when a module has no events of that kind.
#define ADVISOR_DEFINITION(guid, caption, description, runtime, composa)                                     \
    "  <ExperimentAdvisorModuleDefinition>\n    <Guid>" guid "</Guid>\n    <Caption>" caption                \
    "</Caption>\n    <Description>" description "</Description>\n    <RuntimeEvents>" runtime                \
    "</RuntimeEvents>\n    <ComposaEvents>" composa                                                          \
    "</ComposaEvents>\n  </ExperimentAdvisorModuleDefinition>\n"
// Wraps a GUID literal in a RuntimeEvent element; CE below does the same for a ComposaEvent
// element.
#define RT(guid) "<RuntimeEvent><Guid>" guid "</Guid></RuntimeEvent>"
#define CE(guid) "<ComposaEvent><Guid>" guid "</Guid></ComposaEvent>"
// Shorthands for the event elements used in the definitions. The first five expand to runtime
// events and EV_G to the one composa event.
#define EV_S RT("{F72894DB-E5E4-44A3-8330-4FA95A7EE850}")
#define EV_F RT("{CA79CE0A-0986-4B71-A026-CE164E517D78}")
#define EV_B RT("{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}")
#define EV_X RT("{8979AB53-D481-4D27-945F-C74FDF00DF39}")
#define EV_C RT("{0CA323E1-C88C-40FC-B0C7-EA8FC384F2A1}")
#define EV_G CE("{64824987-9E27-45D3-A7E7-A553067D3214}")

// Each identifier stays on one line, as published, so it can be searched for.
// clang-format off
constexpr std::string_view kDefinitions =
    "<?xml version=\"1.0\"?>\n<ExperimentAdvisorModuleDefinitions>\n" ADVISOR_DEFINITION(
        "{4AD2EB1F-8E4A-4b24-A38C-1E0EE032A9EC}", "Duration not divisible by refresh rate",
        "An object with its OnsetSync property set to (vertical blank) has a Duration value that is not "
        "divisible by the DisplayDevice calulated refresh rate, which can lead to larger OnsetDelay and "
        "other "
        "timing issues.",
        EV_S,
        "") ADVISOR_DEFINITION("{E1AF242F-4142-48ec-9FEE-2A47AF3176FD}",
                               "Non-Visual object using OnsetSync or OffsetSync",
                               "A non-visual object (SoundOut, SoundIn, Wait) has either of its OnsetSync or "
                               "OffsetSync "
                               "properties set to (vertical blank) which is usually unnecessary unless "
                               "syncing with "
                               "external equipment.",
                               EV_S,
                               EV_G) ADVISOR_DEFINITION("{6C660ACC-674E-4e8f-9CEF-B5D1E6799E17}",
                                                        "Text object has matching BackColor and ForeColor",
                                                        "A TextDisplay or SlideText object has BackStyle set "
                                                        "to opaque with identical values "
                                                        "for BackColor and ForeColor, which can lead to an "
                                                        "object not being visible during an "
                                                        "experiment.",
                                                        EV_S, EV_G)
        ADVISOR_DEFINITION(
            "{98D03C97-997C-4eca-A748-47AD567B286B}", "FeedbackDisplay may report invalid stats",
            "A FeedbackDisplay can potentially show invalid accuracy and RT stats because its InputObject is "
            "still Pending.  This typically will occur when the object prior to the FeedbackDisplay is using "
            "PreRelease and the FeedbackDisplay does not have the ProcessInputObjectPendingInputMasks "
            "property set to Yes.",
            // Its listener hears StartTime: a definition without that event
            // would leave the listener unregistered and the check silent.
            EV_S, EV_G) ADVISOR_DEFINITION("{802B9EB1-1D9C-4b1d-A36C-05748B9F93C9}", "Use of ClearAfter",
                                         "An object has its ClearAfter property set to Yes. ClearAfter is a "
                                         "deprecated "
                                         "property.",
                                         EV_F, EV_G)
            ADVISOR_DEFINITION(
                "{9FA8794D-625C-49a0-BF1B-C1244A18FB28}", "Use of Stretch",
                "A visual object has its Stretch property set to Yes, which can cause display timing "
                "anomalies.  Instead of using Stretch, consider editing the source material to match the "
                "size and proportions you want to display during the experiment.",
                EV_F, EV_G)
                ADVISOR_DEFINITION(
                    "{08B7EA85-6E98-407f-BB95-BEEC0254B9D1}", "Display adapter set to clone mode",
                    "The display adapter of the machine is set to clone or mirror mode. Mirroring can "
                    "cause timing issues since vertical blank synchronization is not accurate between "
                    "multiple displays, and determining which display is considered primary can cause "
                    "confusion and may not be consistent between computer configurations.",
                    EV_C, EV_G)
                    ADVISOR_DEFINITION(
                        "{F2B71F0D-E54F-447a-A362-FA8188103FD0}", "Large OnsetDelay",
                        "An object is collecting OnsetDelay Stats and has an OnsetDelay that is larger "
                        "than a single refresh. Setting the Duration property to a value divisible by the "
                        "refresh rate and the PreRelease property to (same as duration) will typically "
                        "reduce OnsetDelay values.",
                        EV_F, "")
                        ADVISOR_DEFINITION(
                            "{5762C01F-C62A-4dee-A697-D59AF3626A6D}",
                            "Use of WaitForVerticalBlank when FlippingEnabled",
                            "The DisplayDevice.WaitForVerticalBlank Quill command is used when the "
                            "DisplayDevice.FlippingEnabled property is set to Yes/True.  Calling "
                            "WaitForVerticalBlank while flipping is enabled can cause timing concerns.",
                            EV_B, "")
                            ADVISOR_DEFINITION(
                                "{DC91CCF6-6ADD-4fcc-AA1E-843E022FA5F5}", "Display presentation",
                                "How a display was shown on its monitor (in the monitor's own mode, in a "
                                "mode switched to the display's size, or at its own size in the middle of "
                                "a larger mode), and whether the times its frames came on screen were "
                                "measured or only estimated.",
                                EV_B, "")
                                ADVISOR_DEFINITION(
                                    "{E940F3DA-590B-4bd2-A7CA-B40803826403}", "Direct Canvas Commands",
                                    "Detects when a Canvas command other than Copy is invoked that would "
                                    "directly alter the screen contents.  It is recommended to perform all "
                                    "Canvas drawing on an offscreen Canvas and then use the Copy method to "
                                    "display the contents to the screen.",
                                    EV_B, "")
                                    ADVISOR_DEFINITION(
                                        "{B5BD4D2C-FF28-4457-8560-4081F8DAE11C}",
                                        "Value Default is not evenly divisible by Number of Decimals",
                                        "A SlideSlider sub-object Value Default property is not evenly "
                                        "divisible by the Number of Decimals property.",
                                        EV_X,
                                        EV_G) "  <FutureConsideration>\n" ADVISOR_DEFINITION("{053E8365-7ABD-4676-AFA8-7B51E5F36E17}",
                                                           "Use of OffsetSync with PreRelease",
                                                           "An object uses OffsetSync together with PreRelease.",
                                                           EV_F,
                                                           EV_G)
                                        ADVISOR_DEFINITION("{08969F9B-233D-4d65-B185-2671AC1243F6}",
                                                           "Use of OffsetSignal with PreRelease",
                                                           "An object uses OffsetSignal together with "
                                                           "PreRelease.",
                                                           EV_F,
                                                           EV_G) "  </FutureConsideration>\n"
                                                                 "</ExperimentAdvisorModuleDefinitions>\n";
// clang-format on

// The finding texts.
constexpr const char* kText151 = "The '%s' object has its ClearAfter property set to Yes. ClearAfter is a "
                                 "legacy property that should be set "
                                 "to No. Consider using a blank TextDisplay object to clear the screen.";
// Each format string's conversions must match, in order, the arguments its Report call passes to
// tessaly::Format. Here the single '%s' takes the display device's name.
constexpr const char* kText152 =
    "Quill script for '%s' has called Canvas operations that directly alter the screen.  Consider using an "
    "offscreen Canvas to perform drawing and the one Canvas.Copy operation to update the screen.";
// The arguments are the object name, the duration, then the requested rate, the calculated rate
// and the refresh period in milliseconds, and finally the suggested low and high durations.
constexpr const char* kText153 =
    "The '%s' object has its OnsetSync property set to (vertical blank) and a Duration value (%i) that is "
    "not "
    "divisible by the DisplayDevice calculated refresh rate, which can lead to larger OnsetDelay and other "
    "timing "
    "issues.  (Requested: %0.2fHz, Calculated: %0.2fHz/%0.2fms, Suggested: low=%i, high=%i)";
// The first '%s' is the input object's name and the second is the feedback object's name, in that
// order.
constexpr const char* kText154 = "The '%s' object is still collecting responses when '%s' runs. This "
                                 "typically occurs when the object prior "
                                 "to the FeedbackDisplay is using PreRelease and/or an extended TimeLimit "
                                 "and the FeedbackDisplay does not "
                                 "have the ProcessInputObjectPendingInputMasks property set to Yes. When the "
                                 "ProcessInputObjectPendingInputMasks property is set to No, the data file "
                                 "will reflect the proper accuracy "
                                 "and RT values, but the FeedbackDisplay may show inaccurate results.";
constexpr const char* kText156 =
    "The '%s' object has encountered an OnsetDelay value that is larger than a single refresh. Setting the "
    "Duration property to a value divisible by the refresh rate and the PreRelease property to (same as "
    "duration) will typically reduce OnsetDelay values.";
constexpr const char* kText157 =
    "Object '%s' has a movie or audio stimuli that is not mapped with Mapwright.";
// The second '%s' receives "OnsetSync" or "OffsetSync", whichever the check chose.
constexpr const char* kText158 =
    "The '%s' object has its %s property set to (vertical blank) which is usually "
    "unnecessary for objects that do not display contents to the screen.";
constexpr const char* kText159 = "The '%s' object has its Stretch property set to Yes, which can cause "
                                 "display timing anomalies.  Instead of "
                                 "using Stretch, consider editing the source material to match the size and "
                                 "proportions you want to display "
                                 "during the experiment.";
// The '%i' is the wait count, and the trailing '%s' is the plural suffix: "" for one wait, "s"
// otherwise.
constexpr const char* kText160 =
    "Quill script for the '%s' device has called WaitForVerticalBlank %i time%s while its FlippingEnabled "
    "property is set to Yes. Drawing operations will wait for the vertical blank when flipping is enabled. "
    "Waiting for an additional refresh cycle may introduce timing concerns.";
// Formatted with the object name alone, because it is filed when there is no usable rate to print.
// The string begins with a space, and that space is kept in the finding.
constexpr const char* kText161 =
    " The '%s' object has its OnsetSync property set to (vertical blank), but the calculated refresh rate is "
    "zero.  A calculated refresh rate of zero is most often caused by drivers that emulate the system's "
    "display.";
// The '%i' receives the device's count of flips whose shown time was estimated.
constexpr const char* kTextEstimatedShownTimes =
    "The '%s' device's display stamps no vertical-blank time on its frames: the times %i of its frames "
    "came on screen are estimates (the blank after the present call), and so are the OnsetTime, "
    "OnsetDelay and DurationError values of this run that come from them.";
// The arguments are the device name, the device's XRes and YRes as the switched-to mode, and then
// the width and height reported by GetScanOutPlacement as the monitor's own mode.
constexpr const char* kTextModeSwitched =
    "The monitor of the '%s' device was switched to a %ix%i mode, the display's own size (its own mode is "
    "%ix%i): the display is shown pixel for pixel.";
constexpr const char* kTextCentred =
    "The '%s' device (%ix%i) is shown pixel for pixel in the middle of its monitor's %ix%i mode, with its "
    "background colour around it: the monitor offers no mode of the display's size.";
// This is the same text as kText153 without the requested rate. It is used when the device reports
// a requested refresh rate below 1.
constexpr const char* kText162 =
    "The '%s' object has its OnsetSync property set to (vertical blank) and a Duration value (%i) that is "
    "not "
    "divisible by the DisplayDevice calculated refresh rate, which can lead to larger OnsetDelay and other "
    "timing "
    "issues.  (Requested: (unspecified), Calculated: %0.2fHz/%0.2fms, Suggested: low=%i, high=%i)";

// Returns false whenever no isStimDisplay query is installed. Every object then counts as not a
// stimulus display.
bool IsStimDisplay(CRteObject* object)
{
    return g_queries.isStimDisplay && g_queries.isStimDisplay(object);
}

// The object's display: its visual part's for a stimulus display, else the
// default display (the first of the list).
CRtePtr<CDisplayDevice> DisplayOf(CRteObject* object)
{
    // displayOf returns no reference, so its result is assigned to the smart pointer, while
    // GetFirstDevice's result is attached.
    CRtePtr<CDisplayDevice> device;
    if (IsStimDisplay(object) && g_queries.displayOf)
        device = g_queries.displayOf(object);
    // The default display is used when the object is not a stimulus display, when no displayOf
    // query is installed, or when that query returns null. The result stays null if there is no
    // device list or the list has no first device.
    if (!device)
        if (CDisplayDeviceList* list = PeekDisplayDeviceList())
            device.Attach(list->GetFirstDevice());
    return device;
}
} // namespace

// Replaces every entry at once. Any entry left null in the passed struct disables the checks that
// depend on it, even if an earlier call had installed it.
void SetDisplayAdvisorQueries(const DisplayAdvisorQueries& queries)
{
    g_queries = queries;
}

// Passes through the result of AppendAdvisorModuleDefinitions unchanged, whether that is the
// number of definitions appended or a negative code. Both future-consideration entries are part of
// the same text.
int32_t GetDisplayAdvisorDefinitions(tessaly::xml::XmlNode* node)
{
    return AppendAdvisorModuleDefinitions(node, kDefinitions);
}

int32_t RegisterDisplayAdvisorListeners(CExperimentAdvisor* advisor)
{
    // A null advisor registers nothing and returns -1.
    if (!advisor)
        return -1;
    // Each listener is created with new and holds one reference from its creation.
    CAdvisorModuleListener* listeners[] = {
        new CDisplayAdvisorModuleListenerDurationDivisibleByRefresh(),
        new CDisplayAdvisorModuleListenerNonVisualUsingSync(),
        new CDisplayAdvisorModuleListenerClearAfterUsed(),
        new CDisplayAdvisorModuleListenerStretchUsed(),
        new CDisplayAdvisorModuleListenerLargeOnsetDelay(),
        new CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled(),
        new CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats(),
        new CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped(),
        new CDisplayAdvisorModuleListenerDirectCanvasCommands(),
        new CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise(),
        new CDisplayAdvisorModuleListenerDisplayPresentation()};
    // Listeners are registered in array order. Registration happens before the creation reference
    // is dropped, so each listener lives on only through whatever reference the advisor's
    // registration holds.
    for (CAdvisorModuleListener* listener : listeners)
    {
        RegisterAdvisorListenerMappings(advisor, listener);
        CReferencedObject::DropReference(listener);
    }
    return 0;
}

// ---- the listener base

CDisplayAdvisorModuleListener::CDisplayAdvisorModuleListener(const GUID& module, const GUID& event)
    : m_mappings{{&module, &event}, {nullptr, nullptr}}
{
}

// The table holds two entries: the module/event pair, then a null pair that ends it. The pair
// stores addresses, not copies, so the GUIDs given to the constructor must outlive the listener.
// The namespace constants satisfy this.
const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* CDisplayAdvisorModuleListener::GetRegisterMappings() const
{
    return m_mappings;
}

// Event data is ignored. Only the event's parent object is checked, and a null event or a null
// parent files nothing.
void CDisplayAdvisorModuleListener::OnEvent(CRteEvent* event, CEventData*)
{
    if (!event)
        return;
    CRtePtr<CRteObject> object;
    object.Attach(event->GetParent());
    if (object)
        Check(object.Get());
}

// The advisor is fetched again on each report. With no advisor, the finding is silently dropped.
void CDisplayAdvisorModuleListener::Report(AdvisorModuleFindingCategoryEnum category,
                                           const std::string& message)
{
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(qzxGetExperimentAdvisor());
    if (!advisor)
        return;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    CRtePtr<CAdvisorModule> module;
    // The module stays null if there is no manager or the manager lacks this listener's module,
    // and the finding is still added with that null module.
    if (manager)
        module.Attach(manager->GetAdvisorModule(*m_mappings[0].definition));
    auto* finding = new CAdvisorModuleFinding(module.Get(), category, message);
    advisor->AddFinding(finding);
    // Releases the reference held since new, after AddFinding has been given the finding.
    CReferencedObject::DropReference(finding);
}

// ---- the listeners

CDisplayAdvisorModuleListenerDurationDivisibleByRefresh::
    CDisplayAdvisorModuleListenerDurationDivisibleByRefresh()
    : CDisplayAdvisorModuleListener(kDurationModule, kStartTimeEventGuid)
{
}

// Only runnable objects with a positive duration and an OnsetSync of 1 are checked, against the
// object's own display or the default one.
void CDisplayAdvisorModuleListenerDurationDivisibleByRefresh::Check(CRteObject* object)
{
    auto* runnable = dynamic_cast<CRteRunnableInputObject*>(object);
    if (!runnable || runnable->GetDuration() <= 0 || runnable->GetOnsetSync() != 1)
        return;
    CRtePtr<CDisplayDevice> device = DisplayOf(object);
    if (!device)
        return;
    const std::string name = object->GetName();
    const int32_t duration = runnable->GetDuration();
    // A calculated rate below 1 cannot yield a period, so the zero-rate text is filed instead of
    // the divisibility text.
    if (device->GetCalculatedRefreshRate() < 1)
    {
        Report(AdvisorModuleFindingCategoryTiming, tessaly::Format(kText161, name));
        return;
    }
    const double period = device->GetCalculatedRefreshDuration();
    const double rest = std::fmod(static_cast<double>(duration), period);
    // left is how far the duration falls short of the next multiple of the refresh period. A
    // shortfall of 1 ms or less is let pass. With a 16.667 ms period, a duration of 16 gives a
    // rest of 16 and a left of 0.667, so nothing is filed.
    const double left = period - rest;
    if (left <= 1)
        return;
    // Traced for a 16.667 ms period and a duration of 17: the rest is 0.333 and left is 16.333.
    // That gives high = floor(33.333) = 33 and low = floor(33 - 16.667) = 16.
    const int32_t high = static_cast<int32_t>(std::floor(duration + left));
    const int32_t low = static_cast<int32_t>(std::floor(high - period));
    // A requested refresh rate below 1 selects the text without a requested value; otherwise that
    // rate is widened to double for its %0.2f.
    if (device->GetRequestedRefreshRate() < 1)
        Report(
            AdvisorModuleFindingCategoryTiming,
            tessaly::Format(kText162, name, duration, device->GetCalculatedRefreshRate(), period, low, high));
    else
        Report(AdvisorModuleFindingCategoryTiming,
               tessaly::Format(kText153, name, duration,
                               static_cast<double>(device->GetRequestedRefreshRate()),
                               device->GetCalculatedRefreshRate(), period, low, high));
}

CDisplayAdvisorModuleListenerNonVisualUsingSync::CDisplayAdvisorModuleListenerNonVisualUsingSync()
    : CDisplayAdvisorModuleListener(kNonVisualSyncModule, kStartTimeEventGuid)
{
}

// A runnable object that is not a stimulus display, and whose onset or offset sync is 1, is
// reported. When no isStimDisplay query is installed, every runnable object qualifies.
void CDisplayAdvisorModuleListenerNonVisualUsingSync::Check(CRteObject* object)
{
    auto* runnable = dynamic_cast<CRteRunnableInputObject*>(object);
    if (!runnable || IsStimDisplay(object))
        return;
    if (runnable->GetOnsetSync() != 1 && runnable->GetOffsetSync() != 1)
        return;
    // Only one property is named. OnsetSync wins when both are 1.
    Report(AdvisorModuleFindingCategoryMisc,
           tessaly::Format(kText158, object->GetName(),
                           runnable->GetOnsetSync() == 1 ? "OnsetSync" : "OffsetSync"));
}

CDisplayAdvisorModuleListenerClearAfterUsed::CDisplayAdvisorModuleListenerClearAfterUsed()
    : CDisplayAdvisorModuleListener(kClearAfterModule, kFinishTimeEventGuid)
{
}

void CDisplayAdvisorModuleListenerClearAfterUsed::Check(CRteObject* object)
{
    // The ClearAfter check fires only for stimulus displays, and only if both the isStimDisplay
    // and clearAfter queries are installed.
    if (IsStimDisplay(object) && g_queries.clearAfter && g_queries.clearAfter(object))
        Report(AdvisorModuleFindingCategoryBestPractice, tessaly::Format(kText151, object->GetName()));
}

CDisplayAdvisorModuleListenerStretchUsed::CDisplayAdvisorModuleListenerStretchUsed()
    : CDisplayAdvisorModuleListener(kStretchModule, kFinishTimeEventGuid)
{
}

void CDisplayAdvisorModuleListenerStretchUsed::Check(CRteObject* object)
{
    // There is no stimulus-display or runnable test here. Which objects qualify is left entirely
    // to the stretchUsed query.
    if (g_queries.stretchUsed && g_queries.stretchUsed(object))
        Report(AdvisorModuleFindingCategoryBestPractice, tessaly::Format(kText159, object->GetName()));
}

CDisplayAdvisorModuleListenerLargeOnsetDelay::CDisplayAdvisorModuleListenerLargeOnsetDelay()
    : CDisplayAdvisorModuleListener(kLargeOnsetDelayModule, kFinishTimeEventGuid)
{
}

// Checked only when the runnable object's OnsetDelay stats exist and have logging enabled.
void CDisplayAdvisorModuleListenerLargeOnsetDelay::Check(CRteObject* object)
{
    auto* runnable = dynamic_cast<CRteRunnableInputObject*>(object);
    if (!runnable)
        return;
    CRtePtr<CDisplayDevice> device = DisplayOf(object);
    if (!device)
        return;
    CRtePtr<CLoggableSummation> stats;
    stats.Attach(runnable->GetOnsetDelayStats());
    if (!stats || !stats->GetLogEnabled())
        return;
    double period = device->GetCalculatedRefreshDuration();
    // A calculated period below 1 ms falls back to the period of a 60 Hz refresh, about 16.667 ms.
    if (period < 1)
        period = 1000.0 / 60.0;
    // Negative onset delays count as 0.
    const int32_t delay = std::max(0, runnable->GetOnsetDelay());
    // The period is truncated before comparing. With the 16.667 ms fallback, a delay of 17 reports
    // and a delay of 16 does not.
    if (static_cast<int32_t>(period) < delay)
        Report(AdvisorModuleFindingCategoryTiming, tessaly::Format(kText156, object->GetName()));
}

CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled::CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled()
    : CDisplayAdvisorModuleListener(kWfvbModule, kBeforeDeviceCloseEventGuid)
{
}

// Only display devices whose wait count while flipping is non-zero are reported.
void CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled::Check(CRteObject* object)
{
    auto* device = dynamic_cast<CDisplayDevice*>(object);
    if (!device || device->GetWaitsWhileFlipping() == 0)
        return;
    const int32_t count = device->GetWaitsWhileFlipping();
    // Formats "1 time" for a single wait and, for example, "3 times" otherwise.
    Report(AdvisorModuleFindingCategoryTiming,
           tessaly::Format(kText160, device->GetName(), count, count == 1 ? "" : "s"));
}

CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats::
    CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats()
    : CDisplayAdvisorModuleListener(kFeedbackModule, kStartTimeEventGuid)
{
}

// The feedback object's InputObject text is resolved to an object by name. A missing query, no
// text, an unknown name or a non-runnable object files nothing.
void CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats::Check(CRteObject* object)
{
    if (!g_queries.feedbackInputObject)
        return;
    const std::optional<std::string> inputName = g_queries.feedbackInputObject(object);
    if (!inputName)
        return;
    CRtePtr<CRteObject> input;
    input.Attach(CRteObject::GetRteObject(*inputName));
    auto* runnable = dynamic_cast<CRteRunnableInputObject*>(input.Get());
    if (!runnable)
        return;
    CInputMaskManager* masks = runnable->GetInputMaskManager();
    // A finding is filed only when the input object's mask manager exists and is still pending
    // while the feedback object starts.
    if (masks && masks->IsPending())
        Report(AdvisorModuleFindingCategoryTiming,
               tessaly::Format(kText154, input->GetName(), object->GetName()));
}

CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped::
    CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped()
    : CDisplayAdvisorModuleListener(kMediaModule, kStartTimeEventGuid)
{
}

void CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped::Check(CRteObject* object)
{
    // Whether the object qualifies is decided entirely by the mediaNotMapped query.
    if (g_queries.mediaNotMapped && g_queries.mediaNotMapped(object))
        Report(AdvisorModuleFindingCategoryTiming, tessaly::Format(kText157, object->GetName()));
}

CDisplayAdvisorModuleListenerDirectCanvasCommands::CDisplayAdvisorModuleListenerDirectCanvasCommands()
    : CDisplayAdvisorModuleListener(kCanvasModule, kBeforeDeviceCloseEventGuid)
{
}

void CDisplayAdvisorModuleListenerDirectCanvasCommands::Check(CRteObject* object)
{
    auto* device = dynamic_cast<CDisplayDevice*>(object);
    // Any non-zero count of direct canvas commands files one finding. The count itself does not
    // appear in the text.
    if (device && g_queries.directCanvasCommands && g_queries.directCanvasCommands(device) != 0)
        Report(AdvisorModuleFindingCategoryTiming, tessaly::Format(kText152, device->GetName()));
}

CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise::
    CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise()
    : CDisplayAdvisorModuleListener(kSliderModule, kExperimentFinishEventGuid)
{
}

void CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise::Check(CRteObject*) {}

CDisplayAdvisorModuleListenerDisplayPresentation::CDisplayAdvisorModuleListenerDisplayPresentation()
    : CDisplayAdvisorModuleListener(kPresentationModule, kBeforeDeviceCloseEventGuid)
{
}

// One device can file up to two findings: first the estimated-times note, then one placement note.
void CDisplayAdvisorModuleListenerDisplayPresentation::Check(CRteObject* object)
{
    auto* device = dynamic_cast<CDisplayDevice*>(object);
    if (!device)
        return;
    // A zero count of estimated shown flips files nothing here. The placement is still examined
    // afterwards.
    if (const int32_t estimated = device->GetEstimatedShownFlips())
        Report(AdvisorModuleFindingCategoryTiming,
               tessaly::Format(kTextEstimatedShownTimes, device->GetName(), estimated));
    tessaly::display::ScanOutPlacement placement;
    int32_t width = 0, height = 0;
    // When the device reports no placement, only the estimated-times finding, if any, is filed.
    if (!device->GetScanOutPlacement(placement, width, height))
        return;
    // Only the ModeSwitched and Centred placements file a finding; any other placement is silent.
    // The two texts take the same arguments in the same order, but give the two pairs opposite
    // meanings.
    if (placement == tessaly::display::ScanOutPlacement::ModeSwitched)
        Report(AdvisorModuleFindingCategoryMisc,
               tessaly::Format(kTextModeSwitched, device->GetName(), device->GetXRes(), device->GetYRes(),
                               width, height));
    else if (placement == tessaly::display::ScanOutPlacement::Centred)
        Report(AdvisorModuleFindingCategoryMisc,
               tessaly::Format(kTextCentred, device->GetName(), device->GetXRes(), device->GetYRes(), width,
                               height));
}
