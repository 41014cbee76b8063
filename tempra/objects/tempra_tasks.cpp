/*
 * Runs the box's scheduled work in two kinds of task. CTempraFixedTask stands for one of three
 * framework events (experiment start, context log, experiment finish) and syncs the box's clock,
 * ends recordings at each logged frame and sets lamps and lines at the finish. CTempraTask is a
 * task a script makes, whose action name picks a row of kActions at Create; Perform wraps the
 * event in a TempraTaskRun, whose helpers check data, device and features and read the parameter,
 * then calls that row's operation and records its timing on the device. Custom parameter lists are
 * split by SplitTaskParameterList, where an empty item means not given.
 */
#include "tempra/objects/tempra_tasks.h"

#include <array>
#include <cstdlib>
#include <optional>

#include "common/integer.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event_data.h"
#include "core/runtime/module_singletons.h"
#include "platform/text/utf.h"
#include "tempra/objects/tempra_bindings.h"
#include "tempra/objects/tempra_features.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

const char* const kLong[] = {"Long"};
const EVENT_PARAMETER kStart{"Start", 1, kLong};
const EVENT_PARAMETER kSync{"Sync", 1, kLong};
const EVENT_PARAMETER kFinish{"Finish", 1, kLong};
const EVENT_PARAMETER* const kStartActions[] = {&kStart, nullptr};
const EVENT_PARAMETER* const kSyncActions[] = {&kSync, nullptr};
const EVENT_PARAMETER* const kFinishActions[] = {&kFinish, nullptr};
// Indexed by Kind in GetParameterMap, like the arrays in EventOf and ActionOf, so the rows keep
// the Start, Sync, Finish order; each row declares one Long parameter.
const EVENT_PARAMETER_MAP kMaps[] = {{&CTask::GetThisParameterMap, kStartActions},
                                     {&CTask::GetThisParameterMap, kSyncActions},
                                     {&CTask::GetThisParameterMap, kFinishActions}};

} // namespace

CTempraFixedTask::CTempraFixedTask(CRteObject* device, Kind kind) : m_kind(kind)
{
    m_pDevice = device;
}

const char* CTempraFixedTask::EventOf(Kind kind)
{
    static constexpr const char* kEvents[] = {".ExperimentStart", ".ContextLog", ".ExperimentFinish"};
    // kind indexes the array directly and has to be 0, 1 or 2.
    return kEvents[kind];
}

const char* CTempraFixedTask::ActionOf(Kind kind)
{
    static constexpr const char* kActions[] = {"Start", "Sync", "Finish"};
    return kActions[kind];
}

const EVENT_PARAMETER_MAP* CTempraFixedTask::GetParameterMap() const
{
    return &kMaps[m_kind];
}

void CTempraFixedTask::Shutdown()
{
    // Afterwards Perform finds no device and returns at once.
    m_pDevice = nullptr;
    CTask::Shutdown();
}

void CTempraFixedTask::Perform(CEventData*)
{
    // The pointer keeps its own reference to the device for the whole of Perform.
    CRtePtr<CTempraInputDevice> device = m_pDevice;
    if (!device)
        return;
    // This part runs before the enabled check, so a disabled sync task still ends the recordings
    // at every context log.
    if (m_kind == Sync && device->GetState() == CDevice::StateOpen)
    {
        // Recordings begun in the logged frame end with it, also when the
        // clock sync is switched off.
        CRtePtr<CTempraAnalogIn> analogIn;
        analogIn = device->AnalogIn();
        if (analogIn)
            analogIn->OnContextLog();
        CRtePtr<CTempraAudioIn> audioIn;
        audioIn = device->AudioIn();
        if (audioIn)
            audioIn->ContextLog();
    }
    if (!GetEnabled() || device->GetState() != CDevice::StateOpen)
        return;
    switch (m_kind)
    {
    case Start:
    case Sync:
        // Start and Sync do the same clock sync, with argument 1.
        device->Sync(1);
        break;
    case Finish:
    {
        // What the box shows after the run: lamps off unless the script
        // kept them, the lines at their finishing value unless it is -2.
        CRtePtr<CTempraLED> led;
        led.Attach(device->GetLED());
        if (led && led->ResetAtFinish())
            led->SetStateAll(false);
        CRtePtr<CTempraDigitalOut> lines;
        lines.Attach(device->GetDigitalOut());
        // A finishing value of -2 leaves the lines as the run left them.
        if (lines && lines->ValueAtFinish() != -2)
            lines->WriteInteger(lines->ValueAtFinish());
        break;
    }
    }
}

// ---------------------------------------------------------------- tasks a script makes

namespace temprakit
{

// Splits on commas outside quotes. A quote opens or closes quoting only while quoting is on or as
// one of an item's first two characters, and is dropped; elsewhere it stays as text, and \" always
// gives a literal quote. One space after a comma is skipped, but not when two spaces follow.
// Example: a, "b,c", d gives a, b,c and d; an empty text gives no items, and "a," gives a and an
// empty item.
std::vector<std::string> SplitTaskParameterList(std::string_view text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::string item;
    // Counts escapes, quotes and the skipped space too, not only the characters kept in item.
    size_t position = 0; // characters of the current item read so far
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"')
        {
            item += '"';
            ++i;
            position += 2;
            continue;
        }
        // The limit of 2 lets an item open quoting right after the single skipped space.
        if (c == '"' && (quoted || position < 2))
        {
            quoted = !quoted;
            ++position;
            continue;
        }
        if (c == ',' && !quoted)
        {
            items.push_back(std::move(item));
            item.clear();
            position = 0;
            // Position becomes 1 after the skip, so a quote right behind it still opens quoting.
            if (i + 1 < text.size() && text[i + 1] == ' ' && (i + 2 >= text.size() || text[i + 2] != ' '))
            {
                ++i;
                ++position;
            }
            continue;
        }
        item += c;
        ++position;
    }
    items.push_back(std::move(item));
    return items;
}

} // namespace temprakit

namespace
{

// The data types each action accepts, as the framework checks them at
// Create and as the parameter map lists them.
const char* const kTypesList[] = {"ParameterList"};
const char* const kTypesListIntLong[] = {"ParameterList", "Integer", "Long"};
const char* const kTypesIntLong[] = {"Integer", "Long"};
const char* const kTypesLongInt[] = {"Long", "Integer"};
const char* const kTypesByte[] = {"String", "Byte", "Integer", "Long"};
const char* const kTypesInteger[] = {"Long", "String", "Integer", "Byte"};
const char* const kTypesColor[] = {"Color", "Long", "ParameterList"};
const char* const kTypesState[] = {"Boolean", "String", "ParameterList", "Logical"};

// The count comes from the array's length, so a row's count always matches its type list.
template <size_t N> constexpr EVENT_PARAMETER Row(const char* name, const char* const (&types)[N])
{
    return {name, static_cast<int32_t>(N), types};
}

} // namespace

struct TempraTaskRun;
using TempraTaskOperation = void (*)(TempraTaskRun&);

// One row of kActions: parameter carries the action name and accepted data types, category names
// the action in 19027 and 19038 messages.
struct CTempraTask::Action
{
    EVENT_PARAMETER parameter;
    const char* category;
    // Null for an action this build cannot perform.
    TempraTaskOperation operation;
};

// One performance of a task: the task, the event's data and the checks
// every action makes first.
struct TempraTaskRun
{
    CTempraTask& task;
    CEventData* data;
    const CTempraTask::Action& action;

    // Throws 19027 with the action's category and a marker that tells which check failed.
    [[noreturn]] void Internal(int32_t marker) const
    {
        ThrowTempraError(kInternalMarker, std::string(action.category), marker);
    }
    // Event data and device present (markers 1 and 2).
    CTempraInputDevice& Device() const
    {
        if (data == nullptr)
            Internal(1);
        if (!task.m_pDevice)
            Internal(2);
        return *task.m_pDevice;
    }
    // Throws 19027 with the given marker when the device lacks the feature.
    template <class T> T& Need(T* feature, int32_t marker) const
    {
        if (feature == nullptr)
            Internal(marker);
        return *feature;
    }
    std::string Name() const { return action.parameter.name; }
    std::string DataType() const { return task.GetParameterDataType(); }
    bool Custom() const { return task.IsCustomParameter(); }
    int32_t Integer() const { return task.GetParameterInteger(data); }
    // The parameter as text: the custom value itself for a custom source.
    std::string Text() const
    {
        return Custom() ? task.GetParameterCustomValue() : task.GetParameterString(data);
    }
    bool IsType(const char* type) const { return tessaly::EqualsIgnoreCase(DataType(), type); }
    // 19048 unless the source is "(custom)".
    void RequireCustom() const
    {
        if (!Custom())
            ThrowTempraError(19048, Name(), DataType());
    }
    // The custom value's items; more than the list may hold is refused as
    // a count no action has.
    std::vector<std::string> Items() const
    {
        // kMaxTaskParameters bounds the count here; each action may check its own count further.
        std::vector<std::string> items = SplitTaskParameterList(task.GetParameterCustomValue());
        if (items.size() > kMaxTaskParameters)
            ThrowTempraError(19049, Name(), DataType(), static_cast<int32_t>(items.size()));
        return items;
    }
};

namespace
{

// A reference of our own on a feature, so that an action that closes the
// device does not pull the object from under it.
template <class T> CRtePtr<T> Held(T& feature)
{
    CRtePtr<T> held;
    held = &feature;
    return held;
}

bool Given(const std::vector<std::string>& items, size_t n)
{
    // An empty item counts as not given, so in "2, , 50%" item 1 reads as absent.
    return items.size() > n && !items[n].empty();
}

int32_t ItemInteger(const std::string& item)
{
    return CInteger32(item, 0).m_nValue;
}

// Text that is not a number reads as 0.0, and characters after the number are ignored.
double ItemNumber(const std::string& item)
{
    // strtod reads the "C" numeric locale, which the run time never changes.
    return std::strtod(item.c_str(), nullptr);
}

std::optional<double> OptionalNumber(const std::vector<std::string>& items, size_t n)
{
    return Given(items, n) ? std::optional<double>(ItemNumber(items[n])) : std::nullopt;
}

std::optional<double> OptionalPercent(const std::vector<std::string>& items, size_t n)
{
    return Given(items, n) ? std::optional<double>(PercentTextToNumber(items[n])) : std::nullopt;
}

// The pointer points into the optional itself, so callers keep their optionals as named locals
// until the call reading them returns.
template <class T> const T* Pointer(const std::optional<T>& value)
{
    return value ? &*value : nullptr;
}

int32_t CheckOutChannel(int32_t channel)
{
    // Refused with 19033 outside 1 to kTempraAnalogOutChannels.
    if (channel < 1 || channel > kTempraAnalogOutChannels)
        ThrowTempraError(kInvalidOutChannel, channel);
    return channel;
}

// Items in order: channel, sample rate, file name, onset and offset thresholds as percent texts,
// scaled minimum and maximum; every item after the channel may be empty or left out and is then
// passed as null. E.g. "3, 1000, , 40%" records channel 3 at rate 1000 with an onset threshold
// from "40%" and no other setting given.
void AnalogInRecord(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    const int32_t channel = items.empty() ? 0 : ItemInteger(items[0]);
    // An empty list reads as channel 0 and is refused with 19028.
    if (channel < 1 || channel > 5)
        ThrowTempraError(kInvalidChannel, channel);
    CTempraAnalogIn& analogIn = run.Need(device.AnalogIn(), 3);
    CRteTempraAnalogInChannel& target = run.Need(analogIn.Channel(channel), 3);
    const std::optional<double> rate = OptionalNumber(items, 1);
    const std::optional<std::string> filename =
        Given(items, 2) ? std::optional<std::string>(items[2]) : std::nullopt;
    const std::optional<double> onset = OptionalPercent(items, 3);
    const std::optional<double> offset = OptionalPercent(items, 4);
    const std::optional<double> scaledMin = OptionalNumber(items, 5);
    const std::optional<double> scaledMax = OptionalNumber(items, 6);
    // Taken just before recording, after every item has been read.
    CRtePtr<CRteTempraAnalogInChannel> hold = Held(target);
    target.RecordWithSettings(filename ? &*filename : nullptr, Pointer(rate), Pointer(onset), Pointer(offset),
                              Pointer(scaledMin), Pointer(scaledMax));
}

// Takes a Long or Integer parameter (19046 for another type), or a custom list of exactly one item
// (19038 otherwise); either way the channel has to lie from 1 to 4 (19047).
void AnalogInStop(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    int32_t channel = 0;
    if (!run.Custom())
    {
        if (!run.IsType("Long") && !run.IsType("Integer"))
            ThrowTempraError(19046, run.DataType(), std::string("AnalogIn.Stop"));
        channel = run.Integer();
    }
    else
    {
        const std::vector<std::string> items = run.Items();
        if (items.size() != 1)
            ThrowTempraError(19038, std::string(run.action.category), 1, 1,
                             static_cast<int32_t>(items.size()));
        channel = ItemInteger(items[0]);
    }
    if (channel < 1 || channel > 4)
        ThrowTempraError(19047, channel);
    // Marker 2 means no analog input, marker 3 no such channel.
    CTempraAnalogIn& analogIn = run.Need(device.AnalogIn(), 2);
    CRtePtr<CRteTempraAnalogInChannel> target = Held(run.Need(analogIn.Channel(channel), 3));
    target->Stop();
}

// The caller picks the markers, so a 19027 message tells which lookup failed in which action.
CTempraAnalogOutChannel& OutChannel(const TempraTaskRun& run, CTempraInputDevice& device, int32_t channel,
                                    int32_t missingOut, int32_t missingChannel)
{
    CTempraAnalogOut& analogOut = run.Need(device.AnalogOut(), missingOut);
    return run.Need(analogOut.Channel(channel), missingChannel);
}

// Items: channel, waveform type passed on as text, frequency, then optional amplitude and offset;
// three to five items, else 19049. An empty frequency becomes 0.0.
void AnalogOutLoadWaveform(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    if (items.size() < 3 || items.size() > 5)
        ThrowTempraError(19049, run.Name(), run.DataType(), static_cast<int32_t>(items.size()));
    // The channel is checked before the analog output is looked up.
    const int32_t channel = CheckOutChannel(ItemInteger(items[0]));
    const double frequency = items[2].empty() ? 0.0 : ItemNumber(items[2]);
    const std::optional<double> amplitude = OptionalNumber(items, 3);
    const std::optional<double> offset = OptionalNumber(items, 4);
    CRtePtr<CTempraAnalogOutChannel> target = Held(OutChannel(run, device, channel, 2, 3));
    target->LoadGeneratedWaveform(items[1], frequency, Pointer(amplitude), Pointer(offset));
}

void AnalogOutPlay(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    // The channel is the event parameter read as an integer; this action takes no custom list.
    const int32_t channel = CheckOutChannel(run.Integer());
    CRtePtr<CTempraAnalogOutChannel> target = Held(OutChannel(run, device, channel, 3, 4));
    target->Play();
}

// A custom list holds the channel and an optional stop value as a percent text; without that value
// the channel stops at 0.
void AnalogOutStop(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    int32_t channel = 0;
    double stopValue = 0;
    if (!run.Custom())
    {
        if (!run.IsType("Long") && !run.IsType("Integer"))
            ThrowTempraError(19046, run.DataType(), run.Name());
        channel = run.Integer();
    }
    else
    {
        const std::vector<std::string> items = run.Items();
        if (items.empty() || items.size() > 2)
            ThrowTempraError(19049, run.Name(), run.DataType(), static_cast<int32_t>(items.size()));
        channel = ItemInteger(items[0]);
        if (Given(items, 1))
            stopValue = PercentTextToNumber(items[1]);
    }
    // Checked once for both paths, after the channel has been read.
    CheckOutChannel(channel);
    CRtePtr<CTempraAnalogOutChannel> target = Held(OutChannel(run, device, channel, 3, 4));
    target->Stop(stopValue);
}

// Exactly two items, channel and value, else 19049; an empty value writes 0.0.
void AnalogOutWriteValue(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    if (items.size() != 2)
        ThrowTempraError(19049, run.Name(), run.DataType(), static_cast<int32_t>(items.size()));
    const int32_t channel = CheckOutChannel(ItemInteger(items[0]));
    const double value = items[1].empty() ? 0.0 : ItemNumber(items[1]);
    CRtePtr<CTempraAnalogOutChannel> target = Held(OutChannel(run, device, channel, 3, 4));
    target->WriteValue(value);
}

// One template behind the five digital-output actions: each reads the parameter as an integer and
// hands it to the chosen member.
template <void (CTempraDigitalOut::*Operation)(int32_t)> void DigitalOut(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    CRtePtr<CTempraDigitalOut> lines = Held(run.Need(device.DigitalOut(), 3));
    const int32_t value = run.Integer();
    (lines.Get()->*Operation)(value);
}

CRtePtr<CTempraLED> Lamps(const TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    CRtePtr<CTempraLED> led = Held(run.Need(device.LED(), 3));
    return led;
}

int32_t Color(const std::string& text)
{
    return static_cast<int32_t>(qzxGetColor(text));
}

// "@name, press, release": the event parameter's response text names the
// lamps, a character 1 to 5 (or "{n}") for the press colour, "{-n}" for
// the release colour; other lamps keep theirs.
void ColorsFromResponse(TempraTaskRun& run, CTempraLED& led, const std::vector<std::string>& items)
{
    // Dropping the leading '@' gives the event parameter's name; when the event lacks it, 19050 is
    // thrown.
    const std::string name = items[0].substr(1);
    std::string text;
    if (run.data == nullptr || !run.data->GetParameter(name, "String", text))
        ThrowTempraError(19050, name, run.Name());
    const int32_t press = Color(items[1]);
    // Without a third item the release colour is 0.
    const int32_t release = items.size() > 2 ? Color(items[2]) : 0;
    // Two slots per lamp, lamp number then colour, at index 2 × (lamp − 1); -1 marks a lamp not
    // named.
    std::array<int32_t, 10> pairs;
    pairs.fill(-1);
    auto name_lamp = [&](int lamp, int32_t color)
    {
        pairs[static_cast<size_t>(2 * (lamp - 1))] = lamp;
        pairs[static_cast<size_t>(2 * (lamp - 1) + 1)] = color;
    };
    // With press red, release blue and the text "2{-4}", lamp 2 gets red and lamp 4 blue; a lamp
    // named twice keeps its last colour, and characters outside 1-5 and braces are skipped.
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '1' && c <= '5')
        {
            name_lamp(c - '0', press);
            continue;
        }
        if (c != '{')
            continue;
        const bool released = i + 1 < text.size() && text[i + 1] == '-';
        const size_t at = i + (released ? 2 : 1);
        if (at < text.size() && text[at] >= '1' && text[at] <= '5')
            name_lamp(text[at] - '0', released ? release : press);
        // The scan jumps to the closing brace; an unclosed brace ends it.
        const size_t close = text.find('}', i);
        if (close == std::string::npos)
            break;
        i = close;
    }
    // Pairs in lamp order, unnamed ones moved out so the first five values
    // are never read as five colours.
    std::array<int32_t, 10> packed;
    packed.fill(-1);
    size_t n = 0;
    // For the example, packed becomes 2, red, 4, blue, then -1s.
    for (size_t i = 0; i < 10; i += 2)
        if (pairs[i] != -1)
        {
            packed[n++] = pairs[i];
            packed[n++] = pairs[i + 1];
        }
    // A text naming no lamp changes nothing.
    if (n > 0)
        led.SetColors(packed);
}

void LEDColor(TempraTaskRun& run)
{
    CRtePtr<CTempraLED> led = Lamps(run);
    // The data type decides: String or Color sets every lamp from a colour text, Long or Integer
    // from a number, and ParameterList has to be a custom list (19048 otherwise); any other type
    // is 19046.
    if (run.IsType("String") || run.IsType("Color"))
        return led->SetColorAll(Color(run.Text()));
    if (run.IsType("Long") || run.IsType("Integer"))
        return led->SetColorAll(run.Integer());
    if (!run.IsType("ParameterList"))
        ThrowTempraError(19046, run.DataType(), run.Name());
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    // Two or three items beginning with '@' take their lamps from the event's response; a single
    // item colours every lamp.
    if ((items.size() == 2 || items.size() == 3) && items[0].starts_with("@"))
        return ColorsFromResponse(run, *led, items);
    if (items.size() == 1)
        return led->SetColorAll(Color(items[0]));
    std::array<int32_t, 10> values;
    values.fill(-1);
    if (items.size() == 5)
    {
        // Colours of lamps 1 to 5 in order, whatever the colours are.
        for (int i = 0; i < 5; ++i)
            values[static_cast<size_t>(i)] = Color(items[static_cast<size_t>(i)]);
        return led->SetColors(values);
    }
    // Any other count: each non-empty item goes through Color in order into at most ten slots, the
    // rest staying -1.
    size_t n = 0;
    for (const std::string& item : items)
        if (!item.empty() && n < values.size())
            values[n++] = Color(item);
    led->SetColors(values);
}

void LEDState(TempraTaskRun& run)
{
    CRtePtr<CTempraLED> led = Lamps(run);
    // Logical or Boolean text sets every lamp, a String goes whole to SetStateMask, and a number
    // turns every lamp on when it is nonzero.
    if (run.IsType("Logical") || run.IsType("Boolean"))
        return led->SetStateAll(qzxGetLogical(run.Text()));
    if (run.IsType("String"))
        return led->SetStateMask(run.Text());
    if (run.IsType("Long") || run.IsType("Integer"))
        return led->SetStateAll(run.Integer() != 0);
    if (!run.IsType("ParameterList"))
        ThrowTempraError(19046, run.DataType(), run.Name());
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    // Five items give the states of lamps 1 to 5 in order.
    if (items.size() == 5)
    {
        std::array<bool, 5> states;
        for (size_t i = 0; i < 5; ++i)
            states[i] = qzxGetLogical(items[i]);
        return led->SetStates(states);
    }
    if (items.size() == 1)
        return led->SetStateAll(qzxGetLogical(items[0]));
    // Other counts read lamp and state pairs: an empty lamp item skips its pair and an absent
    // state is false, so "2, true, 4" gives lamps 2 and 4 with states true and false. At most five
    // pairs are read.
    std::array<int32_t, 5> lamps;
    lamps.fill(-1);
    std::array<bool, 5> states{};
    size_t n = 0;
    for (size_t i = 0; i < items.size() && n < 5; i += 2)
    {
        if (items[i].empty())
            continue;
        lamps[n] = ItemInteger(items[i]);
        states[n] = i + 1 < items.size() && qzxGetLogical(items[i + 1]);
        ++n;
    }
    led->SetStatePairs(lamps, states);
}

// Items: rate, then the idle state as logical text; both optional and passed as null when absent.
void PulseGeneratorPlay(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    CRtePtr<CTempraPulseGenerator> pulse = Held(run.Need(device.PulseGenerator(), 3));
    const std::optional<double> rate = OptionalNumber(items, 0);
    const std::optional<bool> idle =
        Given(items, 1) ? std::optional<bool>(qzxGetLogical(items[1])) : std::nullopt;
    pulse->PlayWith(Pointer(rate), idle ? &*idle : nullptr);
}

void PulseGeneratorStop(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    CRtePtr<CTempraPulseGenerator> pulse = Held(run.Need(device.PulseGenerator(), 3));
    pulse->Stop();
}

std::optional<int32_t> OptionalInteger(const std::vector<std::string>& items, size_t n)
{
    return Given(items, n) ? std::optional<int32_t>(ItemInteger(items[n])) : std::nullopt;
}

// Items in order: duration, start mode, stop mode, file name, onset and offset thresholds as
// percents, pre-onset and post-offset intervals; each empty or absent one is passed as null.
void AudioInRecord(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    CRtePtr<CTempraAudioIn> audioIn = Held(run.Need(device.AudioIn(), 3));
    auto text = [&](size_t n)
    { return Given(items, n) ? std::optional<std::string>(items[n]) : std::nullopt; };
    const std::optional<int32_t> duration = OptionalInteger(items, 0);
    const std::optional<std::string> startMode = text(1), stopMode = text(2), filename = text(3);
    const std::optional<double> onset = OptionalPercent(items, 4), offset = OptionalPercent(items, 5);
    const std::optional<int32_t> preOnset = OptionalInteger(items, 6), postOffset = OptionalInteger(items, 7);
    audioIn->RecordWithSettings(Pointer(duration), Pointer(startMode), Pointer(stopMode), Pointer(filename),
                                Pointer(onset), Pointer(offset), Pointer(preOnset), Pointer(postOffset));
}

void AudioInStop(TempraTaskRun& run)
{
    CTempraInputDevice& device = run.Device();
    CRtePtr<CTempraAudioIn> audioIn = Held(run.Need(device.AudioIn(), 3));
    audioIn->Stop();
}

// The audio output's active buffer (marker 3 without the output). Without
// a buffer the box's sound is the sound module's, which the message says.
CRtePtr<CTempraAudioOutBuffer> ActiveAudioBuffer(TempraTaskRun& run)
{
    CTempraAudioOut& audioOut = run.Need(run.Device().AudioOut(), 3);
    CRtePtr<CTempraAudioOutBuffer> buffer;
    // Attach keeps the object the getter returns without a further reference of its own.
    buffer.Attach(audioOut.GetActiveBufferObject());
    if (!buffer)
        throw CRteException(
            -999,
            "Audio Out Buffer Not Available.  To perform this task, the Sound.API cannot be set "
            "to Tempra.",
            false);
    return buffer;
}

void AudioOutLoad(TempraTaskRun& run)
{
    // Called only for its data and device checks; the buffer lookup follows.
    run.Device();
    run.RequireCustom();
    const std::vector<std::string> items = run.Items();
    // Exactly one item, the file name; any other count is error -999.
    if (items.size() != 1)
        throw CRteException(-999, "Unexpected number of parameters specified", false);
    CRtePtr<CTempraAudioOutBuffer> buffer = ActiveAudioBuffer(run);
    // The file name is set before Load, which takes it from the buffer.
    buffer->SetFilename(items[0]);
    buffer->Load();
}

void AudioOutPlay(TempraTaskRun& run)
{
    run.Device();
    ActiveAudioBuffer(run)->Play();
}

void AudioOutStop(TempraTaskRun& run)
{
    run.Device();
    ActiveAudioBuffer(run)->Stop();
}

// The names are what Create matches, case-insensitively, and the row order is the order the
// parameter map lists them in.
const CTempraTask::Action kActions[] = {
    {Row("AnalogInRecord", kTypesList), "Task.AnalogIn.Record", &AnalogInRecord},
    {Row("AnalogInStop", kTypesListIntLong), "Task.AnalogIn.Stop", &AnalogInStop},
    {Row("AnalogOutLoadWaveform", kTypesList), "Task.AnalogOut.LoadWaveform", &AnalogOutLoadWaveform},
    {Row("AnalogOutPlay", kTypesIntLong), "Task.AnalogOut.Play", &AnalogOutPlay},
    {Row("AnalogOutStop", kTypesListIntLong), "Task.AnalogOut.Stop", &AnalogOutStop},
    {Row("AnalogOutWriteValue", kTypesList), "Task.AnalogOut.WriteValue", &AnalogOutWriteValue},
    {Row("AudioInRecord", kTypesList), "Task.AudioIn.Record", &AudioInRecord},
    {Row("AudioInStop", kTypesList), "Task.AudioIn.Stop", &AudioInStop},
    {Row("AudioOutLoad", kTypesList), "Task.AudioOut.Play", &AudioOutLoad},
    {Row("AudioOutPlay", kTypesList), "Task.AudioOut.Play", &AudioOutPlay},
    {Row("AudioOutStop", kTypesList), "Task.AudioOut.Play", &AudioOutStop},
    {Row("DigitalOutResetBit", kTypesLongInt), "Task.DigitalOut.ResetBit",
     &DigitalOut<&CTempraDigitalOut::ResetBit>},
    {Row("DigitalOutSetBit", kTypesLongInt), "Task.DigitalOut.SetBit",
     &DigitalOut<&CTempraDigitalOut::SetBit>},
    {Row("DigitalOutToggleBit", kTypesIntLong), "Task.DigitalOut.ToggleBit",
     &DigitalOut<&CTempraDigitalOut::ToggleBit>},
    {Row("DigitalOutWriteByte", kTypesByte), "Task.DigitalOut.WriteByte",
     &DigitalOut<&CTempraDigitalOut::WriteByte>},
    {Row("DigitalOutWriteInteger", kTypesInteger), "Task.DigitalOut.WriteInteger",
     &DigitalOut<&CTempraDigitalOut::WriteInteger>},
    {Row("LEDColor", kTypesColor), "Task.LED.Color", &LEDColor},
    {Row("LEDState", kTypesState), "Task.LED.State", &LEDState},
    {Row("PulseGeneratorPlay", kTypesList), "Task.PulseGenerator.Play", &PulseGeneratorPlay},
    {Row("PulseGeneratorStop", kTypesList), "Task.PulseGenerator.Stop", &PulseGeneratorStop},
};
constexpr size_t kActionCount = std::size(kActions);

// One slot more than there are actions; the value-initialised last entry stays null and ends the
// list, as the fixed maps' lists end with nullptr.
const std::array<const EVENT_PARAMETER*, kActionCount + 1> kActionParameters = []
{
    std::array<const EVENT_PARAMETER*, kActionCount + 1> list{};
    for (size_t i = 0; i < kActionCount; ++i)
        list[i] = &kActions[i].parameter;
    return list;
}();
const EVENT_PARAMETER_MAP kTempraTaskMap = {&CTask::GetThisParameterMap, kActionParameters.data()};

// Linear scan in table order; the first case-insensitive match wins, and null means no row
// matched.
const CTempraTask::Action* FindAction(std::string_view name)
{
    for (const CTempraTask::Action& action : kActions)
        if (tessaly::EqualsIgnoreCase(name, action.parameter.name))
            return &action;
    return nullptr;
}

} // namespace

const EVENT_PARAMETER_MAP* CTempraTask::GetParameterMap() const
{
    return &kTempraTaskMap;
}

// The base creates first; its 10080 is rethrown as 19037 with the action name, any other error
// unchanged. A device that is not a Tempra closes the task and returns false rather than throwing.
// Device and action are stored only after the action is found and has an operation.
bool CTempraTask::Create(CRteObject* device, std::string_view eventName, int32_t delay,
                         std::string_view action, std::string_view parameterSource,
                         std::string_view parameterCustomValue, std::string_view parameterDataType,
                         bool enabled)
{
    try
    {
        if (!CTask::Create(device, eventName, delay, action, parameterSource, parameterCustomValue,
                           parameterDataType, enabled))
            return false;
    }
    catch (const CRteException& e)
    {
        // The framework's "unknown action" is the box's own message.
        if (e.ErrNum() == 10080)
            ThrowTempraError(19037, std::string(action), 1);
        throw;
    }
    auto* tempra = dynamic_cast<CTempraInputDevice*>(device);
    if (tempra == nullptr)
    {
        Close();
        return false;
    }
    const Action* found = FindAction(action);
    if (found == nullptr)
        ThrowTempraError(19037, std::string(action), 1);
    if (found->operation == nullptr)
        ThrowTempraError(kNotSupported);
    m_pDevice = tempra;
    m_pAction = found;
    return true;
}

void CTempraTask::Close()
{
    // Cleared before the base closes, so a Perform reached afterwards finds no device and returns.
    m_pAction = nullptr;
    m_pDevice = nullptr;
    CTask::Close();
}

void CTempraTask::Perform(CEventData* data)
{
    // An unarmed task or one without a device does nothing.
    if (!IsArmed() || !m_pDevice)
        return;
    CClock* clock = GetClock();
    if (clock == nullptr)
        return;
    // Reports 19027 with category "PerformTask" and marker 1.
    if (m_pAction == nullptr || m_pAction->operation == nullptr)
        ThrowTempraError(kInternalMarker, std::string("PerformTask"), 1);
    // The device may close inside the action; the statistics go to it still.
    CRtePtr<CTempraInputDevice> device = m_pDevice;
    // Microseconds on the task's clock around the action alone; an action that throws leaves no
    // statistic.
    const uint64_t start = clock->GetTimeMicrosec();
    TempraTaskRun run{*this, data, *m_pAction};
    m_pAction->operation(run);
    const uint64_t finish = clock->GetTimeMicrosec();
    // Keyed by the action's name and the task's custom value.
    device->AddTaskStatistic(m_pAction->parameter.name, GetParameterCustomValue(), start, finish);
}
