/*
 * Connects script calls to the Tempra objects. Each binding receives the VM thread, a count and
 * the argument slots, gets its own object through Self, reads the script arguments by a signature
 * string with CBSArgs, calls one member and writes back the result. Booleans return to scripts as
 * -1 or 0 through Bool, and optional arguments get defaults by testing GetArgCount. Arrays and
 * records are read straight from their slots. Life-cycle and cast bindings hand creation,
 * reference counting and type checks to the device helpers. Two templates serve both the analog
 * input channel and the audio input, which share GetPath and Resolve.
 */
#include "tempra/objects/tempra_bindings.h"

#include <array>
#include <cstdlib>

#include "core/object/rte_collection.h"
#include "core/object/rte_version.h"
#include "core/script/bs_args.h"
#include "devices/common/device_bindings.h"
#include "devices/common/engine_args.h"
#include "tempra/objects/tempra_analog_in.h"
#include "tempra/objects/tempra_analog_out.h"
#include "tempra/objects/tempra_echo.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_responses.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

namespace temprakit
{
namespace
{

// Shorthand for devices::Self: the binding's own object, as type T.
template <class T> T& Self(qzARGS* args)
{
    return devices::Self<T>(args);
}

// Arguments of a member call: argument k (from 1) in slot k + 1.
CBSArgs Args(qzARGS* args, const char* signature, qzHTHREAD thread, int32_t count)
{
    // CBSArgs is given one less than count, so a count of 3 yields two script arguments, read as 1
    // and 2.
    return CBSArgs(args, signature, thread, true, count - 1);
}

int16_t Bool(bool value)
{
    // Script truth is -1: true gives -1 and false gives 0.
    return value ? -1 : 0;
}

} // namespace

TEMPRA_BINDING(BindNotBuilt)
{
    (void)thread, (void)count, (void)args;
    // A call to any member bound here throws kNotSupported, whatever its arguments.
    ThrowTempraError(kNotSupported);
}

TEMPRA_BINDING(BindAbstract)
{
    (void)thread;
    // Scripts cannot create the abstract type; every other life phase is left to reference
    // counting.
    if (count == QZVM_LIFE_CREATE)
        ThrowTempraError(kAbstractObject);
    devices::LifeCycleReference(count, args);
}

TEMPRA_BINDING(BindDeviceLifeCycle)
{
    (void)thread;
    devices::LifeCycle<CTempraInputDevice>(count, args);
}

TEMPRA_BINDING(BindItem)
{
    CBSArgs a = Args(args, "l", thread, count);
    // The index is read as a ULong and passed on unchanged; the collection decides where counting
    // starts.
    a.ReturnObject(Self<CRteCollection>(args).GetItem(a.ULong(1)));
}

TEMPRA_BINDING(BindCastNothing)
{
    (void)thread, (void)count;
    // Casting to Nothing: a non-null object gives a null result, and a null object leaves the
    // result slot untouched.
    if (QzvmGetArgObject(args, 1) != nullptr)
        QzvmSetArgObject(args, 0, nullptr);
}

TEMPRA_BINDING(BindCastBoxInfo)
{
    (void)thread, (void)count;
    // Checks the object's type and returns it as that type, through the device helper.
    devices::Cast<CTempraBoxInfo>(args);
}

TEMPRA_BINDING(BindCastDevice)
{
    (void)thread, (void)count;
    devices::Cast<CTempraInputDevice>(args);
}

TEMPRA_BINDING(BindCastResponseData)
{
    (void)thread, (void)count;
    devices::Cast<CTempraResponseData>(args);
}

// ---------------------------------------------------------------- box information

TEMPRA_BINDING(BindBoxFriendlyName)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraBoxInfo>(args).GetFriendlyName());
}

TEMPRA_BINDING(BindBoxDeviceIndex)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraBoxInfo>(args).GetDeviceIndex());
}

TEMPRA_BINDING(BindBoxSerialNumber)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraBoxInfo>(args).GetSerialNumber());
}

TEMPRA_BINDING(BindBoxUsbHostControllerVersion)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraBoxInfo>(args).GetUSBHostControllerVersion());
}

TEMPRA_BINDING(BindBoxUsbConnectionRoute)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraBoxInfo>(args).GetUSBConnectionRoute());
}

TEMPRA_BINDING(BindBoxFirmwareVersion)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraBoxInfo>(args).GetFirmwareVersion());
}

TEMPRA_BINDING(BindBoxApiVersion)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraBoxInfo>(args).GetAPIVersion());
}

TEMPRA_BINDING(BindBoxSummary)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraBoxInfo>(args).GetSummary());
}

TEMPRA_BINDING(BindBoxLedCalibration)
{
    CBSArgs a = Args(args, "l", thread, count);
    // Calibration is read per LED, with the index taken as a Long.
    a.ReturnDouble(Self<CTempraBoxInfo>(args).GetLEDCalibrationValue(a.Long(1)));
}

// ---------------------------------------------------------------- device

TEMPRA_BINDING(BindDeviceBoxInfo)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetBoxInfo());
}

TEMPRA_BINDING(BindDeviceSetCacheProperties)
{
    // A script boolean is true when non-zero, so both -1 and 1 enable caching.
    Self<CTempraInputDevice>(args).SetCacheProperties(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindDeviceGetCacheProperties)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraInputDevice>(args).GetCacheProperties()));
}

TEMPRA_BINDING(BindDeviceIndex)
{
    Args(args, "", thread, count).ReturnInt(Self<CTempraInputDevice>(args).GetDeviceIndex());
}

TEMPRA_BINDING(BindDeviceSetPhotoSensorGain)
{
    Self<CTempraInputDevice>(args).SetPhotoSensorGain(Args(args, "d", thread, count).Double(1));
}

TEMPRA_BINDING(BindDeviceGetPhotoSensorGain)
{
    Args(args, "", thread, count).ReturnDouble(Self<CTempraInputDevice>(args).GetPhotoSensorGain());
}

TEMPRA_BINDING(BindDeviceSetOnsetThreshold)
{
    Self<CTempraInputDevice>(args).SetPhotoSensorOnsetThreshold(Args(args, "d", thread, count).Double(1));
}

TEMPRA_BINDING(BindDeviceGetOnsetThreshold)
{
    Args(args, "", thread, count).ReturnDouble(Self<CTempraInputDevice>(args).GetPhotoSensorOnsetThreshold());
}

TEMPRA_BINDING(BindDeviceSetOffsetThreshold)
{
    Self<CTempraInputDevice>(args).SetPhotoSensorOffsetThreshold(Args(args, "d", thread, count).Double(1));
}

TEMPRA_BINDING(BindDeviceGetOffsetThreshold)
{
    Args(args, "", thread, count)
        .ReturnDouble(Self<CTempraInputDevice>(args).GetPhotoSensorOffsetThreshold());
}

TEMPRA_BINDING(BindDeviceSetStartupSequence)
{
    Self<CTempraInputDevice>(args).SetStartupSequenceEnabled(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindDeviceGetStartupSequence)
{
    Args(args, "", thread, count)
        .ReturnBool(Bool(Self<CTempraInputDevice>(args).GetStartupSequenceEnabled()));
}

TEMPRA_BINDING(BindDeviceSetAutoSync)
{
    Self<CTempraInputDevice>(args).SetAutoSyncEnabled(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindDeviceGetAutoSync)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraInputDevice>(args).GetAutoSyncEnabled()));
}

TEMPRA_BINDING(BindDeviceEchoClients)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetEchoClients());
}

TEMPRA_BINDING(BindDeviceSetDebounce)
{
    CBSArgs a = Args(args, "ii", thread, count);
    Self<CTempraInputDevice>(args).SetDebounce(a.Int(1), a.Int(2));
}

TEMPRA_BINDING(BindDeviceSync)
{
    CBSArgs a = Args(args, "l", thread, count);
    // With no argument, the device syncs with 1.
    Self<CTempraInputDevice>(args).Sync(a.GetArgCount() >= 1 ? a.Long(1) : 1);
}

TEMPRA_BINDING(BindDeviceOpen)
{
    CTempraInputDevice& self = Self<CTempraInputDevice>(args);
    // The settings record is argument 1, in slot 2, read as a TempraDeviceInfo; when it is
    // missing, an invalid-parameter error is thrown.
    const auto* info = static_cast<const TempraDeviceInfo*>(QzvmGetArgRecord(args, 2));
    if (info == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    // The device opens first; the audio-output settings and the settling of the analog lines are
    // applied only after the open returns.
    self.OpenWith(info->DeviceIndex, info->CollectionMode, info->StartupSequenceEnabled != 0,
                  devices::EngineStringText(thread, info->EmulateDeviceName));
    self.ApplyAudioOutSettings(info->AudioOutMixMode, info->AudioOutMixSize, info->AudioOutBufferSize);
    self.SettleAnalogLines();
}

TEMPRA_BINDING(BindDeviceLogDriftSamples)
{
    CBSArgs a = Args(args, "s", thread, count);
    // A name is passed only when the script gives one; otherwise the device receives null.
    if (a.GetArgCount() >= 1)
    {
        const std::string name = a.Str(1);
        Self<CTempraInputDevice>(args).LogDriftSamples(&name);
    }
    else
    {
        Self<CTempraInputDevice>(args).LogDriftSamples(nullptr);
    }
}

TEMPRA_BINDING(BindDeviceAddDriftSample)
{
    (void)thread, (void)count;
    Self<CTempraInputDevice>(args).AddDriftSample();
}

TEMPRA_BINDING(BindDeviceUnSync)
{
    (void)thread, (void)count;
    Self<CTempraInputDevice>(args).UnSync();
}

TEMPRA_BINDING(BindDeviceSetPseudoButton)
{
    CBSArgs a = Args(args, "ib", thread, count);
    Self<CTempraInputDevice>(args).SetPseudoButtonEnabled(a.Int(1), a.Bool(2) != 0);
}

TEMPRA_BINDING(BindDevicePhotoSensorAutoGain)
{
    (void)thread, (void)count;
    Self<CTempraInputDevice>(args).PhotoSensorAutoGain();
}

TEMPRA_BINDING(BindDeviceGetDebounce)
{
    CBSArgs a = Args(args, "i", thread, count);
    a.ReturnInt(Self<CTempraInputDevice>(args).GetDebounce(a.Int(1)));
}

// Reads "12.5%" as 0.125 and "-3%" as -0.03. A text counts as a percent only when everything
// before its final % is digits, with at most one dot and a minus only at the front. Any other text
// goes whole to strtod, which reads its leading number: "1.2.3%" gives 1.2 and "%" gives 0.
double PercentTextToNumber(const std::string& text)
{
    bool percent = text.size() >= 2 && text.back() == '%';
    int points = 0;
    for (size_t i = 0; percent && i + 1 < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '.')
            percent = ++points <= 1;
        else if (c == '-')
            percent = i == 0;
        else
            percent = c >= '0' && c <= '9';
    }
    // strtod reads the "C" numeric locale, which the run time never changes.
    if (percent)
        return std::strtod(text.substr(0, text.size() - 1).c_str(), nullptr) * 0.01;
    return std::strtod(text.c_str(), nullptr);
}

// Scales by 100 and appends "%", with negative decimals raised to 0. For example, 0.125 with 1
// decimal passes 12.5 and 1 to CFixed.
std::string NumberToPercentText(double value, int decimals)
{
    return CFixed(value * 100.0, decimals < 0 ? 0 : decimals) + "%";
}

TEMPRA_BINDING(BindDeviceCPercent)
{
    CBSArgs a = Args(args, "s", thread, count);
    // The device object is looked up, but the result depends only on the text.
    devices::Self<CTempraInputDevice>(args);
    a.ReturnDouble(PercentTextToNumber(a.Str(1)));
}

TEMPRA_BINDING(BindDeviceToPercent)
{
    CBSArgs a = Args(args, "di", thread, count);
    devices::Self<CTempraInputDevice>(args);
    // Decimals default to 0 when the second argument is left out.
    a.ReturnStr(NumberToPercentText(a.Double(1), a.GetArgCount() >= 2 ? a.Int(2) : 0));
}

TEMPRA_BINDING(BindDeviceGetPseudoButton)
{
    CBSArgs a = Args(args, "i", thread, count);
    a.ReturnBool(Bool(Self<CTempraInputDevice>(args).GetPseudoButtonEnabled(a.Int(1))));
}

// ---------------------------------------------------------------- responses

TEMPRA_BINDING(BindResponseDataRaw)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraResponseData>(args).GetDataRaw());
}

TEMPRA_BINDING(BindResponseRTTimeMicro)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraResponseData>(args).GetRTTimeMicro());
}

TEMPRA_BINDING(BindResponseButtonStates)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraResponseData>(args).GetButtonStates());
}

TEMPRA_BINDING(BindResponseButtonDeltas)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraResponseData>(args).GetButtonDeltas());
}

namespace
{
// Shared body of the five button tests: it takes the button number from argument 1, tests it with
// one TEMPRA_BUTTON request, and returns the answer as a script boolean.
void ButtonTest(qzHTHREAD thread, int32_t count, qzARGS* args, int32_t request)
{
    CBSArgs a = Args(args, "i", thread, count);
    a.ReturnBool(Bool(Self<CTempraResponseData>(args).IsButton(a.Int(1), request)));
}
} // namespace

TEMPRA_BINDING(BindResponseIsPressed)
{
    ButtonTest(thread, count, args, TEMPRA_BUTTON_PRESSED);
}

TEMPRA_BINDING(BindResponseIsPressing)
{
    ButtonTest(thread, count, args, TEMPRA_BUTTON_PRESSING);
}

TEMPRA_BINDING(BindResponseIsReleased)
{
    ButtonTest(thread, count, args, TEMPRA_BUTTON_RELEASED);
}

TEMPRA_BINDING(BindResponseIsReleasing)
{
    ButtonTest(thread, count, args, TEMPRA_BUTTON_RELEASING);
}

TEMPRA_BINDING(BindResponseIsChanging)
{
    ButtonTest(thread, count, args, TEMPRA_BUTTON_CHANGING);
}

TEMPRA_BINDING(BindResponseIsButton)
{
    CBSArgs a = Args(args, "il", thread, count);
    // Without a request, the test is for a press, the same as IsPressed.
    const int32_t request = a.GetArgCount() >= 2 ? a.Long(2) : TEMPRA_BUTTON_PRESSED;
    a.ReturnBool(Bool(Self<CTempraResponseData>(args).IsButton(a.Int(1), request)));
}

// ---------------------------------------------------------------- features

TEMPRA_BINDING(BindDeviceLED)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetLED());
}

TEMPRA_BINDING(BindDeviceDigitalOut)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetDigitalOut());
}

TEMPRA_BINDING(BindDeviceDigitalIn)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetDigitalIn());
}

TEMPRA_BINDING(BindDevicePulseGenerator)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraInputDevice>(args).GetPulseGenerator());
}

TEMPRA_BINDING(BindCastDigitalIn)
{
    devices::Cast<CTempraDigitalIn>(args);
}

TEMPRA_BINDING(BindCastDigitalOut)
{
    devices::Cast<CTempraDigitalOut>(args);
}

TEMPRA_BINDING(BindCastLED)
{
    devices::Cast<CTempraLED>(args);
}

TEMPRA_BINDING(BindCastPulseGenerator)
{
    devices::Cast<CTempraPulseGenerator>(args);
}

TEMPRA_BINDING(BindDigitalInReadByte)
{
    Args(args, "", thread, count).ReturnInt(Self<CTempraDigitalIn>(args).ReadByte());
}

TEMPRA_BINDING(BindDigitalInReadInteger)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraDigitalIn>(args).ReadInteger());
}

TEMPRA_BINDING(BindDigitalInReadBit)
{
    CBSArgs a = Args(args, "i", thread, count);
    a.ReturnBool(Bool(Self<CTempraDigitalIn>(args).ReadBit(a.Int(1))));
}

TEMPRA_BINDING(BindDigitalOutSetPulseRate)
{
    Self<CTempraDigitalOut>(args).SetPulseGeneratorRate(Args(args, "d", thread, count).Double(1));
}

TEMPRA_BINDING(BindDigitalOutGetPulseRate)
{
    Args(args, "", thread, count).ReturnDouble(Self<CTempraDigitalOut>(args).GetPulseGeneratorRate());
}

TEMPRA_BINDING(BindDigitalOutSetValueAtFinish)
{
    Self<CTempraDigitalOut>(args).SetValueAtFinish(Args(args, "l", thread, count).Long(1));
}

TEMPRA_BINDING(BindDigitalOutGetValueAtFinish)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraDigitalOut>(args).GetValueAtFinish());
}

TEMPRA_BINDING(BindDigitalOutWriteByte)
{
    Self<CTempraDigitalOut>(args).WriteByte(Args(args, "i", thread, count).Int(1));
}

TEMPRA_BINDING(BindDigitalOutWriteInteger)
{
    Self<CTempraDigitalOut>(args).WriteInteger(Args(args, "l", thread, count).Long(1));
}

TEMPRA_BINDING(BindDigitalOutToggleBit)
{
    Self<CTempraDigitalOut>(args).ToggleBit(Args(args, "i", thread, count).Int(1));
}

TEMPRA_BINDING(BindDigitalOutSetBit)
{
    Self<CTempraDigitalOut>(args).SetBit(Args(args, "i", thread, count).Int(1));
}

TEMPRA_BINDING(BindDigitalOutResetBit)
{
    Self<CTempraDigitalOut>(args).ResetBit(Args(args, "i", thread, count).Int(1));
}

TEMPRA_BINDING(BindDigitalOutRead)
{
    Args(args, "", thread, count).ReturnLong(Self<CTempraDigitalOut>(args).Read());
}

TEMPRA_BINDING(BindLedSetResetAtFinish)
{
    Self<CTempraLED>(args).SetResetAtFinish(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindLedGetResetAtFinish)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraLED>(args).GetResetAtFinish()));
}

TEMPRA_BINDING(BindLedSetColorAll)
{
    Self<CTempraLED>(args).SetColorAll(Args(args, "l", thread, count).Long(1));
}

TEMPRA_BINDING(BindLedSetColorPairs)
{
    // Takes up to ten Long values, and each one not passed becomes -1: with 4 arguments, entries 4
    // to 9 are -1.
    CBSArgs a = Args(args, "llllllllll", thread, count);
    std::array<int32_t, 10> values;
    for (int i = 0; i < 10; ++i)
        values[i] = i < a.GetArgCount() ? a.Long(i + 1) : -1;
    Self<CTempraLED>(args).SetColors(values);
}

TEMPRA_BINDING(BindLedSetStateMask)
{
    Self<CTempraLED>(args).SetStateMask(Args(args, "s", thread, count).Str(1));
}

TEMPRA_BINDING(BindLedSetStateAll)
{
    Self<CTempraLED>(args).SetStateAll(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindLedSetStateFive)
{
    CBSArgs a = Args(args, "bbbbb", thread, count);
    std::array<bool, 5> states;
    for (int i = 0; i < 5; ++i)
        states[i] = a.Bool(i + 1) != 0;
    Self<CTempraLED>(args).SetStates(states);
}

TEMPRA_BINDING(BindLedSetStatePairs)
{
    // Arguments alternate between lamp and state. With 3 arguments, the lamps are Long(1),
    // Long(3), -1, -1 and -1, and the states are Bool(2) followed by four false values.
    CBSArgs a = Args(args, "lblblblblb", thread, count);
    std::array<int32_t, 5> lamps;
    std::array<bool, 5> states;
    for (int i = 0; i < 5; ++i)
    {
        lamps[i] = 2 * i < a.GetArgCount() ? a.Long(2 * i + 1) : -1;
        states[i] = 2 * i + 1 < a.GetArgCount() && a.Bool(2 * i + 2) != 0;
    }
    Self<CTempraLED>(args).SetStatePairs(lamps, states);
}

TEMPRA_BINDING(BindLedConfigure)
{
    // The array in slot 2, which is argument 1, goes to Configure together with the thread.
    Self<CTempraLED>(args).Configure(thread, QzvmGetArgArray(args, 2));
}

TEMPRA_BINDING(BindLedGetColor)
{
    CBSArgs a = Args(args, "l", thread, count);
    a.ReturnLong(Self<CTempraLED>(args).GetColor(a.Long(1)));
}

TEMPRA_BINDING(BindLedGetState)
{
    CBSArgs a = Args(args, "l", thread, count);
    a.ReturnBool(Bool(Self<CTempraLED>(args).GetState(a.Long(1))));
}

TEMPRA_BINDING(BindPulseSetRate)
{
    Self<CTempraPulseGenerator>(args).SetPlaybackRate(Args(args, "d", thread, count).Double(1));
}

TEMPRA_BINDING(BindPulseGetRate)
{
    Args(args, "", thread, count).ReturnDouble(Self<CTempraPulseGenerator>(args).GetPlaybackRate());
}

TEMPRA_BINDING(BindPulseSetIdle)
{
    Self<CTempraPulseGenerator>(args).SetIdleValue(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindPulseGetIdle)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraPulseGenerator>(args).GetIdleValue()));
}

TEMPRA_BINDING(BindPulsePlay)
{
    Self<CTempraPulseGenerator>(args).Play();
}

TEMPRA_BINDING(BindPulseStop)
{
    Self<CTempraPulseGenerator>(args).Stop();
}

TEMPRA_BINDING(BindPulseIsPlaying)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraPulseGenerator>(args).IsPlaying()));
}

// ---------------------------------------------------------------- echo clients

TEMPRA_BINDING(BindEchoClientLifeCycle)
{
    devices::LifeCycle<CTempraDeviceEchoClient>(count, args);
}

TEMPRA_BINDING(BindEchoManagerLifeCycle)
{
    devices::LifeCycle<CTempraDeviceEchoClientManager>(count, args);
}

TEMPRA_BINDING(BindEchoSetMode)
{
    Self<CTempraDeviceEchoClient>(args).SetMode(Args(args, "s", thread, count).Str(1));
}

TEMPRA_BINDING(BindEchoGetMode)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraDeviceEchoClient>(args).GetMode());
}

// The LED number comes from the template argument, so LEDs 1 to 5 each get their own setter and
// getter.
template <int Led> TEMPRA_BINDING(BindEchoSetColor)
{
    Self<CTempraDeviceEchoClient>(args).SetLEDColor(Led, Args(args, "s", thread, count).Str(1));
}

template <int Led> TEMPRA_BINDING(BindEchoGetColor)
{
    Args(args, "", thread, count).ReturnStr(Self<CTempraDeviceEchoClient>(args).GetLEDColor(Led));
}

// These explicit instantiations emit all ten LED color bindings in this file.
template void BindEchoSetColor<1>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoSetColor<2>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoSetColor<3>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoSetColor<4>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoSetColor<5>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoGetColor<1>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoGetColor<2>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoGetColor<3>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoGetColor<4>(qzHTHREAD, int32_t, qzARGS*);
template void BindEchoGetColor<5>(qzHTHREAD, int32_t, qzARGS*);

TEMPRA_BINDING(BindEchoSetClearAfter)
{
    Self<CTempraDeviceEchoClient>(args).SetClearAfter(Args(args, "b", thread, count).Bool(1) != 0);
}

TEMPRA_BINDING(BindEchoGetClearAfter)
{
    Args(args, "", thread, count).ReturnBool(Bool(Self<CTempraDeviceEchoClient>(args).GetClearAfter()));
}

TEMPRA_BINDING(BindCastEchoClient)
{
    devices::Cast<CTempraDeviceEchoClient>(args);
}

TEMPRA_BINDING(BindEchoCreateClient)
{
    Args(args, "", thread, count).ReturnObject(Self<CTempraDeviceEchoClientManager>(args).CreateEchoClient());
}

TEMPRA_BINDING(BindCastEchoManager)
{
    devices::Cast<CTempraDeviceEchoClientManager>(args);
}

// ---------------------------------------------------------------- analog input

TEMPRA_BINDING(BindAnalogInConfigure)
{
    Self<CTempraAnalogIn>(args).Configure(thread, QzvmGetArgArray(args, 2));
}

TEMPRA_BINDING(BindChannelSetThresholdHysteresis)
{
    CBSArgs a = Args(args, "dd", thread, count);
    // Hysteresis defaults to 0.05 when only the threshold is given.
    Self<CRteTempraAnalogInChannel>(args).SetThresholdHysteresis(a.Double(1),
                                                                 a.GetArgCount() >= 2 ? a.Double(2) : 0.05);
}

TEMPRA_BINDING(BindChannelGetThresholdHysteresis)
{
    (void)thread, (void)count;
    // Both values return by reference, into the slots of arguments 1 and 2.
    double threshold = 0.0, hysteresis = 0.0;
    Self<CRteTempraAnalogInChannel>(args).GetThresholdHysteresis(threshold, hysteresis);
    QzvmSetArgDouble(args, 2, threshold);
    QzvmSetArgDouble(args, 3, hysteresis);
}

TEMPRA_BINDING(BindChannelGetCurrentSampleValue)
{
    CBSArgs a = Args(args, "i", thread, count);
    a.ReturnDouble(
        Self<CRteTempraAnalogInChannel>(args).GetCurrentSampleValue(a.GetArgCount() >= 1 ? a.Int(1) : 0));
}

template <class T> TEMPRA_BINDING(BindGetPath)
{
    CBSArgs a = Args(args, "b", thread, count);
    // The path is relative unless the script passes true to ask for the absolute one.
    a.ReturnStr(Self<T>(args).GetPath(a.GetArgCount() >= 1 && a.Bool(1) != 0));
}
// Instantiated for the two types that have GetPath(bool).
template TEMPRA_BINDING(BindGetPath<CRteTempraAnalogInChannel>);
template TEMPRA_BINDING(BindGetPath<CTempraAudioIn>);

// The analog channel takes the increment type as a Long, the audio input as
// an Integer.
template <class T> TEMPRA_BINDING(BindResolve)
{
    constexpr bool kInteger = std::is_same_v<T, CTempraAudioIn>;
    CBSArgs a = Args(args, kInteger ? "si" : "sl", thread, count);
    const int32_t increment = a.GetArgCount() >= 2 ? (kInteger ? a.Int(2) : a.Long(2)) : 0;
    // Expansion and brackets are both on, and the increment type defaults to 0.
    a.ReturnStr(Self<T>(args).Resolve(a.Str(1), increment, true, true));
}
template TEMPRA_BINDING(BindResolve<CRteTempraAnalogInChannel>);
template TEMPRA_BINDING(BindResolve<CTempraAudioIn>);

TEMPRA_BINDING(BindSampleValueInteger)
{
    // The Integer result keeps the low 16 bits, also of the no-value mark.
    Args(args, "", thread, count)
        .ReturnInt(static_cast<int16_t>(Self<CRteTempraAnalogInSample>(args).GetValueInteger()));
}

TEMPRA_BINDING(BindSampleGetValue)
{
    CBSArgs a = Args(args, "i", thread, count);
    // The value for the given channel is returned as an object.
    a.ReturnObject(Self<CRteTempraAnalogInSample>(args).GetChannelValue(a.Int(1)));
}

// ---------------------------------------------------------------- analog output

TEMPRA_BINDING(BindAnalogOutGenerateWaveform)
{
    CBSArgs a = Args(args, "asddl", thread, count);
    // The array is argument 1, read from slot 2. The text and the two numbers are arguments 2 to
    // 4, and the fifth argument defaults to -1.
    Self<CTempraAnalogOut>(args).GenerateWaveform(thread, QzvmGetArgArray(args, 2), a.Str(2), a.Double(3),
                                                  a.Double(4), a.GetArgCount() >= 5 ? a.Long(5) : -1);
}

TEMPRA_BINDING(BindAnalogOutConfigure)
{
    Self<CTempraAnalogOut>(args).Configure(thread, QzvmGetArgArray(args, 2));
}

TEMPRA_BINDING(BindOutChannelLoadArray)
{
    CBSArgs a = Args(args, "allb", thread, count);
    const int32_t n = a.GetArgCount();
    // The array comes from slot 2; the two Long arguments default to 0 and -1, and the Bool
    // defaults to true.
    Self<CTempraAnalogOutChannel>(args).LoadWaveform(thread, QzvmGetArgArray(args, 2), n >= 2 ? a.Long(2) : 0,
                                                     n >= 3 ? a.Long(3) : -1, n >= 4 ? a.Bool(4) != 0 : true);
}

TEMPRA_BINDING(BindOutChannelLoadGenerated)
{
    CBSArgs a = Args(args, "sddd", thread, count);
    const double amplitude = a.Double(3), offset = a.Double(4);
    // Amplitude and offset are always passed by pointer, so neither pointer is null here.
    Self<CTempraAnalogOutChannel>(args).LoadGeneratedWaveform(a.Str(1), a.Double(2), &amplitude, &offset);
}

TEMPRA_BINDING(BindOutChannelStop)
{
    CBSArgs a = Args(args, "d", thread, count);
    // With no argument, -1.0 is passed.
    Self<CTempraAnalogOutChannel>(args).Stop(a.GetArgCount() >= 1 ? a.Double(1) : -1.0);
}

} // namespace temprakit
