/*
 * Turns driver result codes into what the script sees: zero is ignored, positive codes become
 * advisor findings through Warn, and negative codes are thrown as errors numbered kResultBase
 * minus the code. The typed variants format their value as text (integers in decimal, doubles with
 * six decimals, booleans as True or False) and funnel into ReportResultWithValue, which alone
 * appends a line from ResultHint's table of valid values.
 */
#include "tempra/objects/tempra_results.h"

#include <cstdio>

#include "common/rte_ptr.h"
#include "core/advisor/advisor_module.h"
#include "core/advisor/experiment_advisor.h"
#include "platform/text/format.h"
#include "tempra/objects/tempra_strings.h"

namespace temprakit
{
namespace
{

constexpr const char* kWarningModule = "{28A231B9-6880-4603-96C3-7DB3CFC41699}";

// A warning goes to the advisor module that collects them, when the run has
// it and it is enabled; otherwise it is dropped.
void Warn(const std::string& text)
{
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(qzxGetExperimentAdvisor());
    if (!advisor)
        return;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    if (!manager || !manager->HasAdvisorModule(kWarningModule))
        return;
    CRtePtr<CAdvisorModule> module;
    module.Attach(manager->GetAdvisorModule(std::string_view(kWarningModule)));
    if (!module || !module->GetEnabled())
        return;
    CRef<CAdvisorModuleFinding> finding;
    finding.Attach(
        new CAdvisorModuleFinding(module.Get(), static_cast<AdvisorModuleFindingCategoryEnum>(1), text));
    advisor->AddFinding(finding.Get());
}

// One row of valid values, keyed by the operation name exactly as the callers pass it.
struct Hint
{
    const char* operation;
    const char* low; // a range from low to high; low null: high is a list
    const char* high;
};

// clang-format off
constexpr Hint kHints[] = {
    {"AnalogIn.StreamPumpInterval", "0", "255"},
    {"AnalogInChannel.OnsetThreshold", "0%", "100%"},
    {"AnalogInChannel.OffsetThreshold", "0%", "100%"},
    {"AudioIn.OnsetThreshold", "0%", "100%"},
    {"AudioIn.OffsetThreshold", "0%", "100%"},
    {"AudioOut.OnsetThresholdLeft", "0%", "100%"},
    {"AudioOut.OffsetThresholdLeft", "0%", "100%"},
    {"AudioOut.OnsetThresholdRight", "0%", "100%"},
    {"AudioOut.OffsetThresholdRight", "0%", "100%"},
    {"PhotoSensorGain", "0%", "100%"},
    {"AnalogInChannel.SampleRate", "0", "166666.6667"},
    {"AnalogInChannel.ScaledMin", "-999999998", "(double max)"},
    {"AnalogInChannel.ScaledMax", "-999999998", "(double max)"},
    {"AnalogOutChannel.PlaybackRate", "3906.25", "500000"},
    {"AudioIn.PreOnsetInterval", "0", "5000"},
    // 0 is accepted: it releases the voice key.
    {"AudioIn.PostOffsetInterval", "0", "30000"},
    {"AudioIn.Duration", "-1 (infinite)", "65534"},
    {"AudioIn.StartMode", nullptr, "immediate, onset"},
    {"AudioIn.StopMode", nullptr, "normal, offset"},
    {"AudioIn.PreAmpGain", nullptr, "auto, low, high"},
    {"AudioIn.Format", nullptr, "0 (Mono 16-bit 8000 Hz), 1 (Mono 16-bit 48000 Hz)"},
    {"AudioOut.MixSize", "6", "500"},
    {"AudioOut.BufferSize", "4", "10"},
    {"AudioOut.PostOffsetIntervalLeft", "0", "42.5"},
    {"AudioOut.PostOffsetIntervalRight", "0", "42.5"},
    {"AudioOut.DigitalGain", "-73", "6"},
    {"AudioOut.MixMode", nullptr, "1, 2"},
    {"Debounce", nullptr, "Response 1-16, Debounce 0-255"},
    {"DigitalIn.ReadBit", "0", "15"},
    {"DigitalOut.SetBit", "0", "15"},
    {"DigitalOut.ResetBit", "0", "15"},
    {"DigitalOut.ToggleBit", "0", "15"},
    {"PulseGenerator.PlaybackRate", "1", "500000"},
    {"LED.GetState", "1", "5"},
    {"LED.GetColor", "1", "5"},
    {"LED.SetState", nullptr, "LED 1-5, State True/False"},
    {"PseudoButtonEnabled", nullptr, "6,9,10,11,12,13,14"},
};
// clang-format on

std::string HintText(const Hint& hint)
{
    // A list row reads, for example, "Valid values for this operation are: 1, 2"; a range row
    // fills both ends into the range sentence.
    if (hint.low == nullptr)
        return std::string("Valid values for this operation are: ") + hint.high;
    return tessaly::Format("Valid values for this operation range from %s to %s", std::string(hint.low),
                           std::string(hint.high));
}

} // namespace

std::string CFixed(double value, int decimals)
{
    // snprintf formats with the "C" numeric locale unless the program
    // changed it, which nothing in the run time does.
    char text[512];
    // The precision comes from decimals, so CFixed(2.5, 6) gives "2.500000"; snprintf truncates to
    // the buffer rather than overrunning it.
    std::snprintf(text, sizeof text, "%0.*f", decimals, value);
    return text;
}

std::string ResultHint(int32_t result, std::string_view operation)
{
    // -43 gets its text for every operation, before any table lookup.
    if (result == -43)
        return "Not supported for Aggregate";
    // Only -33, or -42 for PseudoButtonEnabled, reaches the table; (-33, "DigitalOut.SetBit")
    // returns "Valid values for this operation range from 0 to 15". The match is exact and
    // case-sensitive, and the first matching row wins.
    if (result != -33 && !(result == -42 && operation == "PseudoButtonEnabled"))
        return {};
    for (const Hint& hint : kHints)
        if (operation == hint.operation)
            return HintText(hint);
    return {};
}

void ReportResult(int32_t result, std::string_view operation)
{
    if (result == 0)
        return;
    const std::string op(operation);
    if (result > 0)
    {
        Warn(tessaly::Format("Unhandled warning %i while performing %s", result, op));
        return;
    }
    // A result of -33 becomes error 19533; this variant has no value and adds no hint.
    throw CRteException(kResultBase - result, tessaly::Format("Error while trying to perform %s", op), false);
}

void ReportResultWithValue(int32_t result, std::string_view operation, std::string_view value)
{
    if (result == 0)
        return;
    const std::string op(operation), text(value);
    if (result > 0)
    {
        Warn(tessaly::Format("Unhandled warning %i while performing %s with value of %s", result, op, text));
        return;
    }
    std::string message = tessaly::Format("Error while trying to perform %s with %s", op, text);
    // The hint is appended on its own line only when the table has a row for this result and
    // operation.
    const std::string hint = ResultHint(result, operation);
    if (!hint.empty())
        message += "\n" + hint;
    throw CRteException(kResultBase - result, message, false);
}

void ReportResultWithInteger(int32_t result, std::string_view operation, int32_t value)
{
    ReportResultWithValue(result, operation, std::to_string(value));
}

void ReportResultWithDouble(int32_t result, std::string_view operation, double value)
{
    // Six decimals in the "C" locale, so 0.25 is reported as "0.250000" whatever the user's
    // locale.
    ReportResultWithValue(result, operation, CFixed(value, 6));
}

void ReportResultWithBool(int32_t result, std::string_view operation, bool value)
{
    // Booleans are reported as the script spells them, True or False.
    ReportResultWithValue(result, operation, value ? "True" : "False");
}

} // namespace temprakit
