// TempraKit's registration and dispatch: the constants, record types and
// the 22 classes with their members, numbered by one counter in
// registration order; the same declaration, run without a list, fills the
// dispatch table, so that an index and its binding can never drift apart.
#include "tempra/objects/tempra_module.h"

#include <array>
#include <atomic>
#include <string>

#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_module.h"
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/objects/tempra_analog_in.h"
#include "tempra/objects/tempra_analog_out.h"
#include "tempra/objects/tempra_bindings.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_member_bindings.h"
#include "tempra/objects/tempra_strings.h"

namespace temprakit
{
namespace
{

// The engine thread of the latest RuntimeCallback. It is stored on each call, cleared by Term and
// read through CurrentThread.
std::atomic<qzHTHREAD> g_thread{nullptr};

// Short names for the engine's type codes, so each declaration below fits on one line.
constexpr uint32_t I = QZVT_INTEGER;
constexpr uint32_t L = QZVT_LONG;
constexpr uint32_t D = QZVT_DOUBLE;
constexpr uint32_t S = QZVT_STRING;
constexpr uint32_t B = QZVT_BOOLEAN;
constexpr uint32_t O = QZVT_OBJECT;
constexpr uint32_t R = QZVT_RECORD;
// Composite codes made by or-ing a flag into a base code: a record array, a double array, and a
// double passed by reference as an out-argument.
constexpr uint32_t RecordArray = QZVT_RECORD | QZTW_ARRAY;
constexpr uint32_t DoubleArray = QZVT_DOUBLE | QZTW_ARRAY;
constexpr uint32_t DoubleOut = QZVT_DOUBLE | QZTW_BYREF;

// Numbers the declarations; with a list it also declares them to the engine.
class Registrar
{
public:
    // The table is held by reference, so the caller owns it and must keep it alive while the
    // Registrar runs.
    Registrar(qzHPROTOLIST list, std::array<DispatchEntry, kDispatchCount>& table)
        : list(list), m_table(table)
    {
    }
    // The counter is raised before use, so indices start at 1 and table slot 0 never gets a
    // binding. minCount and maxCount include the object in slot 1, and -1 switches the count check
    // off. An index at or past kDispatchCount is still returned but gets no table entry.
    int Add(devices::DeviceBinding binding, int minCount, int maxCount)
    {
        ++m_next;
        if (m_next < kDispatchCount)
            m_table[m_next] = {binding, static_cast<int16_t>(minCount), static_cast<int16_t>(maxCount)};
        return m_next;
    }
    // The last index handed out, which equals the number of Add calls so far.
    int Count() const { return m_next; }
    qzHPROTOLIST list;

private:
    std::array<DispatchEntry, kDispatchCount>& m_table;
    int m_next = 0;
};

// clang-format off
#define T_CLASS(name, base, life) \
    { const int i_ = r.Add(life, -1, -1); if (r.list) QzvmRegisterClassEx(r.list, 0, name, i_, base); }
// A read-only property takes one index for the getter, called with the object alone (count 1), and
// passes -1 in place of a setter index.
#define T_GET(name, type, cls, get) \
    { const int g_ = r.Add(get, 1, 1); if (r.list) QzvmRegisterProperty(r.list, 0, name, -1, g_, type, cls); }
// The same as T_GET, except that the caller's flags are passed instead of 0.
#define T_GET_FLAGS(flags, name, type, cls, get) \
    { const int g_ = r.Add(get, 1, 1); if (r.list) QzvmRegisterProperty(r.list, flags, name, -1, g_, type, cls); }
// A read-write property takes two consecutive indices, setter first. The setter is called with
// object and value (count 2), the getter with the object alone (count 1).
#define T_PROP(name, type, cls, set, get) \
    { const int s_ = r.Add(set, 2, 2); const int g_ = r.Add(get, 1, 1); \
      if (r.list) QzvmRegisterProperty(r.list, 0, name, s_, g_, type, cls); }
// mn and mx are the script's own argument counts; the dispatch entry adds 1 for the object.
// T_SUB("SetDebounce", ..., 2, 2, I, I) therefore tells the engine 2 to 2 but accepts only a count
// of 3.
#define T_SUB(name, fn, mn, mx, ...) \
    { const int i_ = r.Add(fn, 1 + (mn), 1 + (mx)); \
      if (r.list) QzvmRegisterMethodSub(r.list, 0, name, i_, mn, mx __VA_OPT__(,) __VA_ARGS__); }
// The same as T_SUB, plus the result type rt and, for an object result, its class name rc.
#define T_FUNC(name, fn, rt, rc, mn, mx, ...) \
    { const int i_ = r.Add(fn, 1 + (mn), 1 + (mx)); \
      if (r.list) QzvmRegisterMethodFunction(r.list, 0, name, i_, rt, rc, mn, mx __VA_OPT__(,) __VA_ARGS__); }
// The default member "Item" takes one long index and returns an object of class cls. It is counted
// as object plus index, 2 exactly.
#define T_ITEM(cls) \
    { const int i_ = r.Add(&BindItem, 2, 2); \
      if (r.list) QzvmRegisterMethodFunction(r.list, QZMF_DEFAULT, "Item", i_, O, cls, 1, 1, L); }
// A global conversion function named after the class with a leading C, built by literal
// concatenation ("TempraLED" becomes "CTempraLED"). It takes any BaseKit.RteObject, and its
// argument count is not checked.
#define T_CAST(name, fn) \
    { const int i_ = r.Add(fn, -1, -1); \
      if (r.list) QzvmRegisterFunction(r.list, 0, "C" name, i_, O, name, 1, 1, O, "BaseKit.RteObject"); }
// clang-format on

constexpr devices::DeviceBinding N = &BindNotBuilt;

// count is raised for every constant on both passes. The build pass with a null list therefore
// reaches the same total as the declaring pass; counted here, that total is 265.
void RegisterConstants(qzHPROTOLIST list, int& count)
{
    // A string constant; the engine is handed the address of the value's characters as its value.
    auto text = [&](const std::string& name, const std::string& value)
    {
        ++count;
        if (list)
            QzvmRegisterConstant(list, name.c_str(), S, nullptr, reinterpret_cast<intptr_t>(value.c_str()));
    };
    // A numeric constant registered with the given type code.
    auto number = [&](const char* name, uint32_t type, int32_t value)
    {
        ++count;
        if (list)
            QzvmRegisterConstant(list, name, type, nullptr, value);
    };
    // Each of these 16 names is made for channels 1 to 5, 80 constants in all. n = 3 with
    // "SampleRate" gives qzTempra_AnalogIn3_SampleRate with the value ".AnalogIn.3.SampleRate".
    static constexpr const char* kAnalogIn[] = {
        "ChannelIndex",   "Aggregate",       "AutoDefinition",  "ColumnHeadings",
        "Filename",       "HistoryMaxCount", "LogName",         "OffsetThreshold",
        "OnsetThreshold", "RowDefinition",   "SampleRate",      "ScaledMax",
        "ScaledMin",      "Filter",          "SubSamplingRate", "StopAfterLog"};
    for (int n = 1; n <= 5; ++n)
        for (const char* s : kAnalogIn)
            text("qzTempra_AnalogIn" + std::to_string(n) + "_" + s,
                 ".AnalogIn." + std::to_string(n) + "." + s);
    // In the same way, 11 names are made for output channels 1 to 4, 44 constants in all.
    static constexpr const char* kAnalogOut[] = {"ChannelIndex",      "BufferSize",     "BufferMode",
                                                 "Duration",          "LoopPosition",   "PlaybackRate",
                                                 "WaveformAmplitude", "WaveformOffset", "WaveformType",
                                                 "WaveformFrequency", "StopAfterLog"};
    for (int n = 1; n <= 4; ++n)
        for (const char* s : kAnalogOut)
            text("qzTempra_AnalogOut" + std::to_string(n) + "_" + s,
                 ".AnalogOut." + std::to_string(n) + "." + s);
    // Paths without a channel number. A value's spelling can differ from its name:
    // qzTempra_AudioOutBufferSize maps to ".AudioOut.BufferSize".
    static constexpr std::pair<const char*, const char*> kSingles[] = {
        {"qzTempra_CollectionMode", ".CollectionMode"},
        {"qzTempra_EmulateDeviceName", ".EmulateDeviceName"},
        {"qzTempra_DeviceIndex", ".DeviceIndex"},
        {"qzTempra_StartupSequenceEnabled", ".StartupSequenceEnabled"},
        {"qzTempra_AudioOutBufferSize", ".AudioOut.BufferSize"},
        {"qzTempra_AudioOutMixSize", ".AudioOut.MixSize"},
        {"qzTempra_AudioOutMixMode", ".AudioOut.MixMode"},
        {"qzTempra_Open", ".Open"},
        {"qzTempra_AutoSyncEnabled", ".AutoSyncEnabled"},
        {"qzTempra_CacheProperties", ".CacheProperties"},
        {"qzTempra_RTAdjustment", ".RTAdjustment"},
    };
    for (const auto& [name, value] : kSingles)
        text(name, value);
    for (const char* s : {"AutoDefinition", "Duration", "DigitalGain", "Filename", "LogName",
                          "OnsetThreshold", "OffsetThreshold", "PostOffsetInterval", "PreAmpGain",
                          "PreOnsetInterval", "StartMode", "StopMode", "StopAfterLog"})
        text(std::string("qzTempra_AudioIn_") + s, std::string(".AudioIn.") + s);
    for (const char* s :
         {"OnsetThresholdLeft", "OnsetThresholdRight", "OffsetThresholdLeft", "OffsetThresholdRight",
          "PostOffsetIntervalLeft", "PostOffsetIntervalRight", "DigitalGain"})
        text(std::string("qzTempra_AudioOut_") + s, std::string(".AudioOut.") + s);
    // Two constants per LED, State and Color, for LEDs 1 to 5.
    for (int n = 1; n <= 5; ++n)
    {
        text("qzTempra_LED" + std::to_string(n) + "_State", ".LED." + std::to_string(n) + ".State");
        text("qzTempra_LED" + std::to_string(n) + "_Color", ".LED." + std::to_string(n) + ".Color");
    }
    text("qzTempra_LED_ResetAtFinish", ".LED.ResetAtFinish");
    text("qzTempra_PulseGenerator_IdleValue", ".PulseGenerator.IdleValue");
    text("qzTempra_PulseGenerator_PlaybackRate", ".PulseGenerator.PlaybackRate");
    // The sixteen button letters: digits 1 to 9, then A to G. A button's position n in this string
    // picks its Debounce name here and its bit mask further down.
    static constexpr const char* kButtons = "123456789ABCDEFG";
    for (int n = 0; n < 16; ++n)
        text(std::string("qzTempra_Debounce") + kButtons[n], std::string(".Debounce") + kButtons[n]);
    // Pseudo-button names exist only for the seven letters in this string, not for all sixteen
    // buttons.
    for (char c : std::string("69ABCDE"))
        text(std::string("qzTempra_PseudoButtonEnabled") + c, std::string(".PseudoButtonEnabled") + c);
    text("qzTempra_PhotosensorGain", ".PhotosensorGain");
    text("qzTempra_AnalogIn_StreamPumpInterval", ".AnalogIn.StreamPumpInterval");
    text("qzTempra_AnalogIn_Unicode", ".AnalogIn.Unicode");
    text("qzTempra_DigitalOut_Init", ".DigitalOut.Init");
    text("qzTempra_DigitalOut_ValueAtFinish", ".DigitalOut.ValueAtFinish");
    text("qzTempra_Dash", "-");
    text("qzTempra_At", "@");

    // The button transition kinds, numbered 0 to 4.
    number("qzTempraButtonPressed", L, 0);
    number("qzTempraButtonPressing", L, 1);
    number("qzTempraButtonReleased", L, 2);
    number("qzTempraButtonReleasing", L, 3);
    number("qzTempraButtonChanging", L, 4);
    text("qzTempraPreAmpGainLow", "low");
    text("qzTempraPreAmpGainHigh", "high");
    text("qzTempraPreAmpGainAuto", "auto");
    text("qzTempraStartModeImmediate", "immediate");
    text("qzTempraStartModeOnset", "onset");
    text("qzTempraStopModeNormal", "normal");
    text("qzTempraStopModeOffset", "offset");
    // Error numbers registered with the integer type code. 19009 appears here and again below as
    // qzTempraErrorInvalidOperationWhenNotOpen with the long code.
    static constexpr std::pair<const char*, int32_t> kErrors[] = {
        {"qzTempraErrorNotAttached", 19501},
        {"qzTempraErrorUnknown", 19502},
        {"qzTempraErrorAllocFail", 19503},
        {"qzTempraErrorNotConnected", 19504},
        {"qzTempraErrorTransferFailed", 19505},
        {"qzTempraErrorMultipleDevices", 19506},
        {"qzTempraErrorInitFailed", 19507},
        {"qzTempraErrorAlreadyOpened", 19508},
        {"qzTempraErrorTimeout", 19509},
        {"qzTempraErrorCreateFileFailed", 19510},
        {"qzTempraErrorWinUSBMissing", 19511},
        {"qzTempraErrorDeviceRemoved", 19512},
        {"qzTempraErrorAbortFailed", 19513},
        {"qzTempraErrorSerialNotFound", 19514},
        {"qzTempraErrorNoClock", 19532},
        {"qzTempraErrorInvalidParameter", 19533},
        {"qzTempraErrorThreadFailed", 19534},
        {"qzTempraErrorLowRSQ", 19535},
        {"qzTempraErrorIniitializing", 19536},
        {"qzTempraErrorNoContext", 19537},
        {"qzTempraErrorAuthorizationFailed", 19538},
        {"qzTempraErrorInvalidOperationWhenOpen", 19008},
        {"qzTempraErrorInvalidOperationWhenClosed", 19009},
        {"qzTempraErrorInvalidAction", 19019},
        {"qzTempraErrorOperationFailed", 19020},
        {"qzTempraErrorTooManyElements", 19021},
        {"qzTempraErrorInvalidInputDevice", 19023},
        {"qzTempraErrorInvalidClientDriver", 19024},
        {"qzTempraErrorUnexpected", 19025},
        {"qzTempraErrorInvalidAttribute", 19026},
    };
    for (const auto& [name, value] : kErrors)
        number(name, I, value);
    // Bit masks of the sixteen buttons: qzTempraButton1 is 1 << 0 = 1, qzTempraButtonA (n = 9) is
    // 512, and qzTempraButtonG (n = 15) is 32768.
    for (int n = 0; n < 16; ++n)
    {
        const std::string name = std::string("qzTempraButton") + kButtons[n];
        number(name.c_str(), L, 1 << n);
    }
    // The format numbers do not follow the listing order: Float is 1 and Integer is 2.
    number("qzTempraFormatScaled", I, 0);
    number("qzTempraFormatInteger", I, 2);
    number("qzTempraFormatFloat", I, 1);
    number("qzTempraErrorSumOfSampleRateExceeded", I, 19539);
    number("qzTempraErrorAlreadyActive", I, 19540);
    number("qzTempraErrorInvalidOperationWhenNotOpen", L, 19009);
    number("qzTempraErrorNotSupported", L, 19542);
    number("qzTempraErrorAggregateNotSupported", L, 19543);
    number("qzTempraErrorNotImplemented", L, 19541);
}

// Records take no dispatch index and add nothing to the constant count, so the build pass with a
// null list skips them entirely.
void RegisterRecords(qzHPROTOLIST list)
{
    if (!list)
        return;
    // Declares the record type and then its fields in the given order; a field's position is part
    // of the record's layout.
    auto fields = [&](const char* type, std::initializer_list<std::pair<const char*, uint32_t>> f)
    {
        QzvmRegisterType(list, type);
        for (const auto& [name, code] : f)
            QzvmRegisterTypeField(list, name, code, nullptr);
    };
    // Same fields, order and types as the TempraDeviceInfo struct in the device header, which
    // holds a script's Open record: four 32-bit integers, a double, an integer, then the string.
    // The two must change together.
    fields("TempraDeviceInfo", {{"DeviceIndex", L},
                                {"CollectionMode", L},
                                {"AudioOutMixMode", L},
                                {"AudioOutMixSize", L},
                                {"AudioOutBufferSize", D},
                                {"StartupSequenceEnabled", L},
                                {"EmulateDeviceName", S}});
    // The Reserved fields have no constants among those above, but they still keep their places in
    // the record.
    fields("TempraAnalogInChannelInfo", {{"Aggregate", L},
                                         {"HistoryMaxCount", L},
                                         {"ChannelIndex", L},
                                         {"StopAfterLog", L},
                                         {"SubSamplingRate", L},
                                         {"ReservedA", L},
                                         {"OffsetThreshold", D},
                                         {"OnsetThreshold", D},
                                         {"SampleRate", D},
                                         {"ScaledMax", D},
                                         {"ScaledMin", D},
                                         {"Filter", D},
                                         {"AutoDefinition", S},
                                         {"ColumnHeadings", S},
                                         {"Filename", S},
                                         {"LogName", S},
                                         {"ReservedB", S},
                                         {"RowDefinition", S},
                                         {"ReservedC", L}});
    fields("TempraAnalogOutChannelInfo", {{"BufferMode", L},
                                          {"BufferSize", L},
                                          {"Duration", L},
                                          {"LoopPosition", L},
                                          {"ChannelIndex", L},
                                          {"StopAfterLog", L},
                                          {"PlaybackRate", D},
                                          {"WaveformAmplitude", D},
                                          {"WaveformFrequency", D},
                                          {"WaveformOffset", D},
                                          {"ReservedB", S},
                                          {"WaveformType", S},
                                          {"ReservedC", L}});
    fields("TempraLEDInfo", {{"Color", L}, {"State", L}});
}

// The 22 classes in registration order; indices follow from the counter.
void RegisterClasses(Registrar& r)
{
    // Base classes are named with their kit prefix, and the kit's own classes are referred to as
    // TempraKit.<name> below.
    const char* const kRte = "BaseKit.RteObject";
    const char* const kColl = "BaseKit.RteCollection";

    using Ai = CTempraAnalogIn;
    using Ch = CRteTempraAnalogInChannel;
    using Sm = CRteTempraAnalogInSample;
    using Hm = CTempraAnalogInSampleManager;
    // Every line from here takes the next index, so this order is the dispatch numbering.
    // TempraAnalogIn is 1, Unicode's setter and getter 2 and 3, StreamPumpInterval 4 and 5,
    // Configure 6, Item 7, the cast 8, and TempraAnalogInChannel starts at 9. Inserting a line
    // shifts every later index in the table and the declarations alike.
    T_CLASS("TempraAnalogIn", "TempraKit.TempraAnalogInChannelCollection", &BindAbstract);
    T_PROP("Unicode", B, nullptr, &BindSetter<&Ai::SetUnicode>, &BindGetter<&Ai::GetUnicode>);
    T_PROP("StreamPumpInterval", L, nullptr, &BindSetter<&Ai::SetStreamPumpInterval>,
           &BindGetter<&Ai::GetStreamPumpInterval>);
    // Takes one array of TempraAnalogInChannelInfo records, so it has its own binding; BindSetter
    // reads only scalar types.
    T_SUB("Configure", &BindAnalogInConfigure, 1, 1, RecordArray, "TempraKit.TempraAnalogInChannelInfo");
    T_ITEM("TempraKit.TempraAnalogInChannel");
    T_CAST("TempraAnalogIn", &devices::BindCast<Ai>);

    T_CLASS("TempraAnalogInChannel", kRte, &BindAbstract);
    // Each channel property takes two indices, setter then getter, per T_PROP.
    T_PROP("SampleRate", D, nullptr, &BindSetter<&Ch::SetSampleRate>, &BindGetter<&Ch::GetSampleRate>);
    T_PROP("OnsetThreshold", D, nullptr, &BindSetter<&Ch::SetOnsetThreshold>,
           &BindGetter<&Ch::GetOnsetThreshold>);
    T_PROP("OffsetThreshold", D, nullptr, &BindSetter<&Ch::SetOffsetThreshold>,
           &BindGetter<&Ch::GetOffsetThreshold>);
    T_GET("History", O, "TempraKit.TempraAnalogInSampleManager", &BindGetter<&Ch::GetHistory>);
    T_GET("ChannelIndex", L, nullptr, &BindGetter<&Ch::GetChannelIndex>);
    T_PROP("Filename", S, nullptr, &BindSetter<&Ch::SetFilename>, &BindGetter<&Ch::GetFilename>);
    T_PROP("ScaledMin", D, nullptr, &BindSetter<&Ch::SetScaledMin>, &BindGetter<&Ch::GetScaledMin>);
    T_PROP("ScaledMax", D, nullptr, &BindSetter<&Ch::SetScaledMax>, &BindGetter<&Ch::GetScaledMax>);
    T_PROP("Aggregate", B, nullptr, &BindSetter<&Ch::SetAggregate>, &BindGetter<&Ch::GetAggregate>);
    T_PROP("ColumnHeadings", S, nullptr, &BindSetter<&Ch::SetColumnHeadings>,
           &BindGetter<&Ch::GetColumnHeadings>);
    T_PROP("RowDefinition", S, nullptr, &BindSetter<&Ch::SetRowDefinition>,
           &BindGetter<&Ch::GetRowDefinition>);
    T_PROP("AutoDefinition", S, nullptr, &BindSetter<&Ch::SetAutoDefinition>,
           &BindGetter<&Ch::GetAutoDefinition>);
    T_PROP("LogName", S, nullptr, &BindSetter<&Ch::SetLogName>, &BindGetter<&Ch::GetLogName>);
    T_PROP("StopAfterLog", B, nullptr, &BindSetter<&Ch::SetStopAfterLog>, &BindGetter<&Ch::GetStopAfterLog>);
    T_PROP("Filter", D, nullptr, &BindSetter<&Ch::SetFilter>, &BindGetter<&Ch::GetFilter>);
    T_PROP("SubSamplingRate", L, nullptr, &BindSetter<&Ch::SetSubSamplingRate>,
           &BindGetter<&Ch::GetSubSamplingRate>);
    // A zero-argument member bound through BindCall; its dispatch entry accepts only a count of 1,
    // the object.
    T_SUB("Record", &BindCall<&Ch::Record>, 0, 0);
    T_SUB("Stop", &BindCall<&Ch::Stop>, 0, 0);
    // One required and one optional double, so dispatch counts 2 to 3.
    T_SUB("SetThresholdHysteresis", &BindChannelSetThresholdHysteresis, 1, 2, D, D);
    // Two by-reference doubles written back to the caller; the generic bindings handle no
    // out-arguments, hence a binding of its own.
    T_SUB("GetThresholdHysteresis", &BindChannelGetThresholdHysteresis, 2, 2, DoubleOut, DoubleOut);
    T_SUB("Flush", &BindCall<&Ch::Flush>, 0, 0);
    T_FUNC("GetCurrentSampleValue", &BindChannelGetCurrentSampleValue, D, nullptr, 0, 1, I);
    // A no-argument member with a result, declared as a function but bound through BindGetter,
    // which returns by the member's result type.
    T_FUNC("IsRecording", &BindGetter<&Ch::IsRecording>, B, nullptr, 0, 0);
    T_FUNC("GetCurrentSample", &BindGetter<&Ch::GetCurrentSample>, O, "TempraKit.TempraAnalogInSample", 0, 0);
    T_FUNC("GetPath", &BindGetPath<Ch>, S, nullptr, 0, 1, B);
    T_FUNC("Resolve", &BindResolve<Ch>, S, nullptr, 1, 2, S, L);
    T_FUNC("IsStreaming", &BindGetter<&Ch::IsStreaming>, B, nullptr, 0, 0);
    T_CAST("TempraAnalogInChannel", &devices::BindCast<Ch>);

    T_CLASS("TempraAnalogInChannelCollection", kColl, &BindAbstract);
    T_ITEM("TempraKit.TempraAnalogInChannel");
    // The collection's cast converts to CTempraAnalogIn, the same C++ class that TempraAnalogIn's
    // cast uses.
    T_CAST("TempraAnalogInChannelCollection", &devices::BindCast<Ai>);

    T_CLASS("TempraAnalogInSample", kRte, &BindAbstract);
    T_GET("RTTime", L, nullptr, &BindGetter<&Sm::GetRTTime>);
    T_GET("RTTimeMicro", L, nullptr, &BindGetter<&Sm::GetRTTimeMicro>);
    T_GET("Value", D, nullptr, &BindGetter<&Sm::GetValue>);
    T_GET("Channel", O, "TempraKit.TempraAnalogInChannel", &BindGetter<&Sm::GetChannel>);
    T_GET("Flags", L, nullptr, &BindGetter<&Sm::GetFlags>);
    T_GET("ValueFloat", D, nullptr, &BindGetter<&Sm::GetValueFloat>);
    T_GET("ValueInteger", I, nullptr, &BindSampleValueInteger);
    T_GET("SEQH", L, nullptr, &BindGetter<&Sm::GetSEQH>);
    T_FUNC("GetValue", &BindSampleGetValue, O, "TempraKit.TempraAnalogInSample", 1, 1, I);
    T_CAST("TempraAnalogInSample", &devices::BindCast<Sm>);

    T_CLASS("TempraAnalogInSampleCollection", kColl, &BindAbstract);
    T_ITEM("TempraKit.TempraAnalogInSample");
    T_CAST("TempraAnalogInSampleCollection", &devices::BindCast<Hm>);

    T_CLASS("TempraAnalogInSampleManager", "TempraKit.TempraAnalogInSampleCollection", &BindAbstract);
    T_GET("Channel", O, "TempraKit.TempraAnalogInChannel", &BindGetter<&Hm::GetChannel>);
    T_PROP("MaxCount", L, nullptr, &BindSetter<&Hm::SetMaxCount>, &BindGetter<&Hm::GetMaxCount>);
    T_CAST("TempraAnalogInSampleManager", &devices::BindCast<Hm>);

    using Ao = CTempraAnalogOut;
    using Oc = CTempraAnalogOutChannel;
    T_CLASS("TempraAnalogOut", "TempraKit.TempraAnalogOutChannelCollection", &BindAbstract);
    // A double array, a string, two doubles and an optional long, so dispatch counts 5 to 6.
    T_SUB("GenerateWaveform", &BindAnalogOutGenerateWaveform, 4, 5, DoubleArray, S, D, D, L);
    T_SUB("Configure", &BindAnalogOutConfigure, 1, 1, RecordArray, "TempraKit.TempraAnalogOutChannelInfo");
    T_ITEM("TempraKit.TempraAnalogOutChannel");
    T_CAST("TempraAnalogOut", &devices::BindCast<Ao>);

    T_CLASS("TempraAnalogOutChannel", kRte, &BindAbstract);
    T_GET("ChannelIndex", L, nullptr, &BindGetter<&Oc::GetChannelIndex>);
    T_PROP("PlaybackRate", D, nullptr, &BindSetter<&Oc::SetPlaybackRate>, &BindGetter<&Oc::GetPlaybackRate>);
    T_PROP("LoopPosition", L, nullptr, &BindSetter<&Oc::SetLoopPosition>, &BindGetter<&Oc::GetLoopPosition>);
    T_GET("CalculatedFrequency", D, nullptr, &BindGetter<&Oc::GetCalculatedFrequency>);
    T_PROP("CyclesPerLoop", L, nullptr, &BindSetter<&Oc::SetCyclesPerLoop>,
           &BindGetter<&Oc::GetCyclesPerLoop>);
    T_GET("BufferSize", L, nullptr, &BindGetter<&Oc::GetBufferSize>);
    // LoadWaveform is declared twice. This array form takes 1 to 4 arguments (counts 2 to 5); the
    // generated form below takes exactly 4 (count 5). Each form has its own index and binding.
    T_SUB("LoadWaveform", &BindOutChannelLoadArray, 1, 4, DoubleArray, L, L, B);
    // WriteValue is a method, but its member takes one double and returns void, so BindSetter fits
    // it; the call counts object plus value, 2.
    T_SUB("WriteValue", &BindSetter<&Oc::WriteValue>, 1, 1, D);
    T_SUB("Play", &BindCall<&Oc::Play>, 0, 0);
    // Stop with an optional double, so dispatch counts 1 to 2.
    T_SUB("Stop", &BindOutChannelStop, 0, 1, D);
    T_SUB("LoadWaveform", &BindOutChannelLoadGenerated, 4, 4, S, D, D, D);
    T_FUNC("IsPlaying", &BindGetter<&Oc::IsPlaying>, B, nullptr, 0, 0);
    T_CAST("TempraAnalogOutChannel", &devices::BindCast<Oc>);

    T_CLASS("TempraAnalogOutChannelCollection", kColl, &BindAbstract);
    T_ITEM("TempraKit.TempraAnalogOutChannel");
    T_CAST("TempraAnalogOutChannelCollection", &devices::BindCast<Ao>);

    using Ain = CTempraAudioIn;
    T_CLASS("TempraAudioIn", kRte, &BindAbstract);
    T_PROP("Duration", L, nullptr, &BindSetter<&Ain::SetDuration>, &BindGetter<&Ain::GetDuration>);
    T_PROP("DigitalGain", L, nullptr, &BindSetter<&Ain::SetDigitalGain>, &BindGetter<&Ain::GetDigitalGain>);
    T_PROP("Filename", S, nullptr, &BindSetter<&Ain::SetFilename>, &BindGetter<&Ain::GetFilename>);
    T_PROP("OffsetThreshold", D, nullptr, &BindSetter<&Ain::SetOffsetThreshold>,
           &BindGetter<&Ain::GetOffsetThreshold>);
    T_PROP("OnsetThreshold", D, nullptr, &BindSetter<&Ain::SetOnsetThreshold>,
           &BindGetter<&Ain::GetOnsetThreshold>);
    T_PROP("PostOffsetInterval", L, nullptr, &BindSetter<&Ain::SetPostOffsetInterval>,
           &BindGetter<&Ain::GetPostOffsetInterval>);
    T_PROP("PreAmpGain", S, nullptr, &BindSetter<&Ain::SetPreAmpGain>, &BindGetter<&Ain::GetPreAmpGain>);
    T_PROP("PreOnsetInterval", L, nullptr, &BindSetter<&Ain::SetPreOnsetInterval>,
           &BindGetter<&Ain::GetPreOnsetInterval>);
    T_PROP("StartMode", S, nullptr, &BindSetter<&Ain::SetStartMode>, &BindGetter<&Ain::GetStartMode>);
    T_PROP("StopMode", S, nullptr, &BindSetter<&Ain::SetStopMode>, &BindGetter<&Ain::GetStopMode>);
    T_PROP("AutoDefinition", S, nullptr, &BindSetter<&Ain::SetAutoDefinition>,
           &BindGetter<&Ain::GetAutoDefinition>);
    T_PROP("LogName", S, nullptr, &BindSetter<&Ain::SetLogName>, &BindGetter<&Ain::GetLogName>);
    T_PROP("Format", I, nullptr, &BindSetter<&Ain::SetFormat>, &BindGetter<&Ain::GetFormat>);
    T_GET("Channels", I, nullptr, &BindGetter<&Ain::GetChannels>);
    T_GET("BitsPerSample", I, nullptr, &BindGetter<&Ain::GetBitsPerSample>);
    T_GET("SamplesPerSecond", L, nullptr, &BindGetter<&Ain::GetSamplesPerSecond>);
    T_PROP("StopAfterLog", B, nullptr, &BindSetter<&Ain::SetStopAfterLog>,
           &BindGetter<&Ain::GetStopAfterLog>);
    T_SUB("Record", &BindCall<&Ain::Record>, 0, 0);
    T_SUB("Stop", &BindCall<&Ain::Stop>, 0, 0);
    T_FUNC("IsRecording", &BindGetter<&Ain::IsRecording>, B, nullptr, 0, 0);
    T_FUNC("IsHighGain", &BindGetter<&Ain::IsHighGain>, B, nullptr, 0, 0);
    T_FUNC("Resolve", &BindResolve<Ain>, S, nullptr, 1, 2, S, I);
    T_FUNC("IsRecordingPending", &BindGetter<&Ain::IsRecordingPending>, B, nullptr, 0, 0);
    T_FUNC("GetPath", &BindGetPath<Ain>, S, nullptr, 0, 1, B);
    T_CAST("TempraAudioIn", &devices::BindCast<Ain>);

    using Aout = CTempraAudioOut;
    T_CLASS("TempraAudioOut", kRte, &BindAbstract);
    T_PROP("BufferSize", D, nullptr, &BindSetter<&Aout::SetBufferSize>, &BindGetter<&Aout::GetBufferSize>);
    T_PROP("MixSize", L, nullptr, &BindSetter<&Aout::SetMixSize>, &BindGetter<&Aout::GetMixSize>);
    T_PROP("MixMode", L, nullptr, &BindSetter<&Aout::SetMixMode>, &BindGetter<&Aout::GetMixMode>);
    T_PROP("OnsetThresholdLeft", D, nullptr, &BindSetter<&Aout::SetOnsetThresholdLeft>,
           &BindGetter<&Aout::GetOnsetThresholdLeft>);
    T_PROP("OnsetThresholdRight", D, nullptr, &BindSetter<&Aout::SetOnsetThresholdRight>,
           &BindGetter<&Aout::GetOnsetThresholdRight>);
    T_PROP("OffsetThresholdLeft", D, nullptr, &BindSetter<&Aout::SetOffsetThresholdLeft>,
           &BindGetter<&Aout::GetOffsetThresholdLeft>);
    T_PROP("OffsetThresholdRight", D, nullptr, &BindSetter<&Aout::SetOffsetThresholdRight>,
           &BindGetter<&Aout::GetOffsetThresholdRight>);
    T_PROP("PostOffsetIntervalLeft", D, nullptr, &BindSetter<&Aout::SetPostOffsetIntervalLeft>,
           &BindGetter<&Aout::GetPostOffsetIntervalLeft>);
    T_PROP("PostOffsetIntervalRight", D, nullptr, &BindSetter<&Aout::SetPostOffsetIntervalRight>,
           &BindGetter<&Aout::GetPostOffsetIntervalRight>);
    T_GET("Buffers", O, "TempraKit.TempraAudioOutBufferCollection", &BindGetter<&Aout::GetBuffers>);
    T_PROP("DigitalGain", L, nullptr, &BindSetter<&Aout::SetDigitalGain>, &BindGetter<&Aout::GetDigitalGain>);
    T_PROP("ActiveBuffer", L, nullptr, &BindSetter<&Aout::SetActiveBuffer>,
           &BindGetter<&Aout::GetActiveBuffer>);
    T_FUNC("IsPlaying", &BindGetter<&Aout::IsPlaying>, B, nullptr, 0, 0);
    T_CAST("TempraAudioOut", &devices::BindCast<Aout>);

    using Ab = CTempraAudioOutBuffer;
    T_CLASS("TempraAudioOutBuffer", kRte, &BindAbstract);
    T_PROP("Filename", S, nullptr, &BindSetter<&Ab::SetFilename>, &BindGetter<&Ab::GetFilename>);
    T_GET("Status", L, nullptr, &BindGetter<&Ab::GetStatus>);
    T_SUB("Load", &BindCall<&Ab::Load>, 0, 0);
    T_SUB("Play", &BindCall<&Ab::Play>, 0, 0);
    T_SUB("Stop", &BindCall<&Ab::Stop>, 0, 0);
    T_CAST("TempraAudioOutBuffer", &devices::BindCast<Ab>);

    T_CLASS("TempraAudioOutBufferCollection", kColl, &BindAbstract);
    T_ITEM("TempraKit.TempraAudioOutBuffer");
    // The only collection cast here that targets the collection's own C++ class.
    T_CAST("TempraAudioOutBufferCollection", &devices::BindCast<CTempraAudioOutBufferCollection>);

    T_CLASS("TempraBoxInfo", kRte, &BindAbstract);
    T_GET("FriendlyName", S, nullptr, &BindBoxFriendlyName);
    T_GET("DeviceIndex", L, nullptr, &BindBoxDeviceIndex);
    T_GET("SerialNumber", S, nullptr, &BindBoxSerialNumber);
    T_GET("USBHostControllerVersion", O, "BaseKit.RteVersion", &BindBoxUsbHostControllerVersion);
    T_GET("USBConnectionRoute", S, nullptr, &BindBoxUsbConnectionRoute);
    T_GET("FirmwareVersion", O, "BaseKit.RteVersion", &BindBoxFirmwareVersion);
    T_GET("APIVersion", O, "BaseKit.RteVersion", &BindBoxApiVersion);
    T_GET("Summary", S, nullptr, &BindBoxSummary);
    T_FUNC("GetLEDCalibrationValue", &BindBoxLedCalibration, D, nullptr, 1, 1, L);
    T_CAST("TempraBoxInfo", &BindCastBoxInfo);

    // This class and the two echo classes are the only ones registered with a life-cycle binding
    // instead of BindAbstract.
    T_CLASS("TempraDevice", "BaseKit.InputDevice", &BindDeviceLifeCycle);
    // The four feature getters bind straight to the device's Get members, whose results carry a
    // reference for the caller. The remaining getters use dedicated bindings.
    T_GET("AnalogIn", O, "TempraKit.TempraAnalogIn", &BindGetter<&CTempraInputDevice::GetAnalogIn>);
    T_GET("AnalogOut", O, "TempraKit.TempraAnalogOut", &BindGetter<&CTempraInputDevice::GetAnalogOut>);
    T_GET("AudioIn", O, "TempraKit.TempraAudioIn", &BindGetter<&CTempraInputDevice::GetAudioIn>);
    T_GET("AudioOut", O, "TempraKit.TempraAudioOut", &BindGetter<&CTempraInputDevice::GetAudioOut>);
    T_GET("BoxInfo", O, "TempraKit.TempraBoxInfo", &BindDeviceBoxInfo);
    T_PROP("CacheProperties", B, nullptr, &BindDeviceSetCacheProperties, &BindDeviceGetCacheProperties);
    T_GET("DeviceIndex", I, nullptr, &BindDeviceIndex);
    T_PROP("PhotoSensorGain", D, nullptr, &BindDeviceSetPhotoSensorGain, &BindDeviceGetPhotoSensorGain);
    T_PROP("PhotoSensorOnsetThreshold", D, nullptr, &BindDeviceSetOnsetThreshold,
           &BindDeviceGetOnsetThreshold);
    T_PROP("PhotoSensorOffsetThreshold", D, nullptr, &BindDeviceSetOffsetThreshold,
           &BindDeviceGetOffsetThreshold);
    T_PROP("StartupSequenceEnabled", B, nullptr, &BindDeviceSetStartupSequence,
           &BindDeviceGetStartupSequence);
    T_PROP("AutoSyncEnabled", B, nullptr, &BindDeviceSetAutoSync, &BindDeviceGetAutoSync);
    T_GET("LED", O, "TempraKit.TempraLED", &BindDeviceLED);
    T_GET("DigitalOut", O, "TempraKit.TempraDigitalOut", &BindDeviceDigitalOut);
    T_GET("DigitalIn", O, "TempraKit.TempraDigitalIn", &BindDeviceDigitalIn);
    T_GET("PulseGenerator", O, "TempraKit.TempraPulseGenerator", &BindDevicePulseGenerator);
    // The only member in this file registered with non-zero flags, passed through as given.
    T_GET_FLAGS(0x4001, "EchoClients", O, "TempraKit.TempraDeviceEchoClientManager", &BindDeviceEchoClients);
    T_SUB("SetDebounce", &BindDeviceSetDebounce, 2, 2, I, I);
    T_SUB("Sync", &BindDeviceSync, 0, 1, L);
    // Open takes one TempraDeviceInfo record, laid out as RegisterRecords declares it.
    T_SUB("Open", &BindDeviceOpen, 1, 1, R, "TempraKit.TempraDeviceInfo");
    T_SUB("LogDriftSamples", &BindDeviceLogDriftSamples, 0, 1, S);
    T_SUB("AddDriftSample", &BindDeviceAddDriftSample, 0, 0);
    T_SUB("UnSync", &BindDeviceUnSync, 0, 0);
    T_SUB("SetPseudoButtonEnabled", &BindDeviceSetPseudoButton, 2, 2, I, B);
    T_SUB("PhotoSensorAutoGain", &BindDevicePhotoSensorAutoGain, 0, 0);
    T_FUNC("GetDebounce", &BindDeviceGetDebounce, I, nullptr, 1, 1, I);
    T_FUNC("CPercent", &BindDeviceCPercent, D, nullptr, 1, 1, S);
    // A double and an optional integer, so dispatch counts 2 to 3.
    T_FUNC("ToPercent", &BindDeviceToPercent, S, nullptr, 1, 2, D, I);
    T_FUNC("GetPseudoButtonEnabled", &BindDeviceGetPseudoButton, B, nullptr, 1, 1, I);
    T_CAST("TempraDevice", &BindCastDevice);

    T_CLASS("TempraDeviceEchoClient", "BaseKit.EchoClient", &BindEchoClientLifeCycle);
    T_PROP("Mode", S, nullptr, &BindEchoSetMode, &BindEchoGetMode);
    T_PROP("LEDColor1", S, nullptr, &BindEchoSetColor<1>, &BindEchoGetColor<1>);
    T_PROP("LEDColor2", S, nullptr, &BindEchoSetColor<2>, &BindEchoGetColor<2>);
    T_PROP("LEDColor3", S, nullptr, &BindEchoSetColor<3>, &BindEchoGetColor<3>);
    T_PROP("LEDColor4", S, nullptr, &BindEchoSetColor<4>, &BindEchoGetColor<4>);
    T_PROP("LEDColor5", S, nullptr, &BindEchoSetColor<5>, &BindEchoGetColor<5>);
    T_PROP("ClearAfter", B, nullptr, &BindEchoSetClearAfter, &BindEchoGetClearAfter);
    T_CAST("TempraDeviceEchoClient", &BindCastEchoClient);

    T_CLASS("TempraDeviceEchoClientManager", "BaseKit.EchoClientManager", &BindEchoManagerLifeCycle);
    T_FUNC("CreateEchoClient", &BindEchoCreateClient, O, "TempraKit.TempraDeviceEchoClient", 0, 0);
    T_ITEM("TempraKit.TempraDeviceEchoClient");
    T_CAST("TempraDeviceEchoClientManager", &BindCastEchoManager);

    T_CLASS("TempraDigitalIn", kRte, &BindAbstract);
    T_FUNC("ReadByte", &BindDigitalInReadByte, I, nullptr, 0, 0);
    T_FUNC("ReadInteger", &BindDigitalInReadInteger, L, nullptr, 0, 0);
    T_FUNC("ReadBit", &BindDigitalInReadBit, B, nullptr, 1, 1, I);
    T_CAST("TempraDigitalIn", &BindCastDigitalIn);

    T_CLASS("TempraDigitalOut", kRte, &BindAbstract);
    T_PROP("PulseGeneratorRate", D, nullptr, &BindDigitalOutSetPulseRate, &BindDigitalOutGetPulseRate);
    T_PROP("ValueAtFinish", L, nullptr, &BindDigitalOutSetValueAtFinish, &BindDigitalOutGetValueAtFinish);
    T_SUB("WriteByte", &BindDigitalOutWriteByte, 1, 1, I);
    T_SUB("WriteInteger", &BindDigitalOutWriteInteger, 1, 1, L);
    T_SUB("ToggleBit", &BindDigitalOutToggleBit, 1, 1, I);
    T_SUB("SetBit", &BindDigitalOutSetBit, 1, 1, I);
    T_SUB("ResetBit", &BindDigitalOutResetBit, 1, 1, I);
    T_FUNC("Read", &BindDigitalOutRead, L, nullptr, 0, 0);
    T_CAST("TempraDigitalOut", &BindCastDigitalOut);

    T_CLASS("TempraLED", kRte, &BindAbstract);
    T_PROP("ResetAtFinish", B, nullptr, &BindLedSetResetAtFinish, &BindLedGetResetAtFinish);
    // SetColor and SetState are each overloaded by argument shape, and every form takes its own
    // index. The pairs forms accept 2 to 10 arguments, dispatch counts 3 to 11.
    T_SUB("SetColor", &BindLedSetColorAll, 1, 1, L);
    T_SUB("SetColor", &BindLedSetColorPairs, 2, 10, L, L, L, L, L, L, L, L, L, L);
    T_SUB("SetState", &BindLedSetStateMask, 1, 1, S);
    T_SUB("SetState", &BindLedSetStateAll, 1, 1, B);
    T_SUB("SetState", &BindLedSetStateFive, 5, 5, B, B, B, B, B);
    T_SUB("SetState", &BindLedSetStatePairs, 2, 10, L, B, L, B, L, B, L, B, L, B);
    T_SUB("Configure", &BindLedConfigure, 1, 1, RecordArray, "TempraKit.TempraLEDInfo");
    T_FUNC("GetColor", &BindLedGetColor, L, nullptr, 1, 1, L);
    T_FUNC("GetState", &BindLedGetState, B, nullptr, 1, 1, L);
    T_CAST("TempraLED", &BindCastLED);

    T_CLASS("TempraPulseGenerator", kRte, &BindAbstract);
    T_PROP("PlaybackRate", D, nullptr, &BindPulseSetRate, &BindPulseGetRate);
    T_PROP("IdleValue", B, nullptr, &BindPulseSetIdle, &BindPulseGetIdle);
    T_SUB("Play", &BindPulsePlay, 0, 0);
    T_SUB("Stop", &BindPulseStop, 0, 0);
    T_FUNC("IsPlaying", &BindPulseIsPlaying, B, nullptr, 0, 0);
    T_CAST("TempraPulseGenerator", &BindCastPulseGenerator);

    T_CLASS("TempraResponseData", "BaseKit.ResponseData", &BindAbstract);
    T_GET("DataRaw", L, nullptr, &BindResponseDataRaw);
    T_GET("RTTimeMicro", L, nullptr, &BindResponseRTTimeMicro);
    T_GET("ButtonStates", L, nullptr, &BindResponseButtonStates);
    T_GET("ButtonDeltas", L, nullptr, &BindResponseButtonDeltas);
    T_FUNC("IsPressed", &BindResponseIsPressed, B, nullptr, 1, 1, I);
    T_FUNC("IsPressing", &BindResponseIsPressing, B, nullptr, 1, 1, I);
    T_FUNC("IsReleased", &BindResponseIsReleased, B, nullptr, 1, 1, I);
    T_FUNC("IsReleasing", &BindResponseIsReleasing, B, nullptr, 1, 1, I);
    T_FUNC("IsChanging", &BindResponseIsChanging, B, nullptr, 1, 1, I);
    // A button index and an optional long, so dispatch counts 2 to 3.
    T_FUNC("IsButton", &BindResponseIsButton, B, nullptr, 1, 2, I, L);
    T_CAST("TempraResponseData", &BindCastResponseData);
}

// The results of the numbering pass, built once: the dispatch table, the constant count and the
// number of indices.
struct Tables
{
    std::array<DispatchEntry, kDispatchCount> dispatch{};
    int constants = 0;
    int indices = 0;
};

const Tables& BuiltTables()
{
    // A function-local static, so the numbering pass runs once on first use and concurrent first
    // callers wait for it. Null lists mean nothing is declared to the engine here.
    static const Tables tables = []
    {
        Tables t;
        RegisterConstants(nullptr, t.constants);
        Registrar r(nullptr, t.dispatch);
        RegisterClasses(r);
        // The last number handed out; an index that reached kDispatchCount would have no table
        // entry.
        t.indices = r.Count();
        return t;
    }();
    return tables;
}

// Replays the same calls with the engine's list, so each member is declared under the index the
// build pass gave it. Its constant count and table are discarded.
void Declare(qzHPROTOLIST list)
{
    int constants = 0;
    RegisterConstants(list, constants);
    RegisterRecords(list);
    // A scratch table, so declaring never overwrites the built one.
    std::array<DispatchEntry, kDispatchCount> unused{};
    Registrar r(list, unused);
    RegisterClasses(r);
}

} // namespace

// Null before the first callback and after Term.
qzHTHREAD CurrentThread()
{
    return g_thread.load();
}

// Built on first call if Register has not already built it.
std::span<const DispatchEntry> DispatchTable()
{
    return BuiltTables().dispatch;
}

int RegisteredConstantCount()
{
    return BuiltTables().constants;
}

int32_t Init(qzHINSTANCE)
{
    // Bound here rather than by a static initialiser, whose order against
    // the driver's own statics is not fixed. Nothing may leave the entry
    // point: without the binding the devices' opens fail with -32 instead.
    try
    {
        SetResourceInstance(&TempraResourceInstance());
        // The driver receives the run's clock in microseconds and a debug print that forwards to
        // PrintDebugObject.
        CTempraUsbDevice::SetModuleBinding(&GetTessalyTime,
                                           [](const std::string& text) { PrintDebugObject(text.c_str()); });
    }
    catch (...)
    {
    }
    // Returns 1 whether or not the binding above succeeded.
    return 1;
}

qzHMODULE Register()
{
    // Builds the tables before anything is declared, so the dispatch table exists before the
    // engine can call back.
    BuiltTables();
    return devices::RegisterDeclarations(&Declare);
}

void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    // Stored before any check, so CurrentThread names this call's thread even when the call is
    // dropped below.
    g_thread.store(thread);
    const auto& table = BuiltTables().dispatch;
    // The count check applies only to an index inside the table whose entry has a binding and a
    // minCount of 0 or more; classes and casts carry -1 and skip it. For example, SetDebounce's
    // entry is 3 to 3, so a call with count 2 returns here. Every other index goes on to
    // DispatchDeviceCall unchecked.
    if (index < table.size() && table[index].binding != nullptr && table[index].minCount >= 0 &&
        (count < table[index].minCount || count > table[index].maxCount))
        return; // a call with another argument count does nothing
    // A bindings-only copy of the table, built once, in the form DispatchDeviceCall takes; slot 0
    // stays null.
    static const auto bindings = []
    {
        std::array<devices::DeviceBinding, kDispatchCount> b{};
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = BuiltTables().dispatch[i].binding;
        return b;
    }();
    devices::DispatchDeviceCall(bindings, thread, index, count, args);
}

int32_t Term(int32_t)
{
    // Cleared so that CurrentThread reports null once the module is terminated.
    g_thread.store(nullptr);
    return 1;
}

uint64_t GetTessalyTime()
{
    // Microseconds on the run's real-time clock, or 0 while no clock exists.
    CClock* clock = qzxGetRealtimeClock();
    return clock != nullptr ? clock->GetTimeMicrosec() : 0;
}

void PrintDebugObject(const char* text)
{
    // Called from the driver's reader threads through the export: a failed
    // print is dropped, never thrown into them.
    try
    {
        // Nothing is printed when there is no debug object, and a null text prints as an empty
        // string.
        if (CDebug* debug = qzxGetDebugObjectPtr(false))
            debug->Print(text != nullptr ? text : "");
    }
    catch (...)
    {
    }
}

} // namespace temprakit
