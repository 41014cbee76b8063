// TempraKit's binding functions: each reads one script call's arguments,
// calls one operation of the object in slot 1 and writes the result.
#pragma once

#include <string>

#include "quill/qzvm.h"

namespace temprakit
{

// Every binding below is declared through this macro, so all share one function type and can be
// kept in one table of script members. Thread and count are marked maybe_unused because a binding
// may ignore them, while args is where each one reads its object and writes its result.
#define TEMPRA_BINDING(name)                                                                                 \
    void name([[maybe_unused]] qzHTHREAD thread, [[maybe_unused]] int32_t count, qzARGS* args)

// A member whose feature is not part of this build: 10054.
TEMPRA_BINDING(BindNotBuilt);
// Life cycle of a class that only a device creates: New raises 10069.
TEMPRA_BINDING(BindAbstract);
TEMPRA_BINDING(BindDeviceLifeCycle);
TEMPRA_BINDING(BindItem);
// Cast bindings are declared once for each feature type. BindCastNothing names no type.
TEMPRA_BINDING(BindCastNothing);
TEMPRA_BINDING(BindCastBoxInfo);
TEMPRA_BINDING(BindCastDevice);
TEMPRA_BINDING(BindCastResponseData);

// These nine match, by name, the getters of CTempraBoxInfo declared in tempra_category.h.
TEMPRA_BINDING(BindBoxFriendlyName);
TEMPRA_BINDING(BindBoxDeviceIndex);
TEMPRA_BINDING(BindBoxSerialNumber);
TEMPRA_BINDING(BindBoxUsbHostControllerVersion);
TEMPRA_BINDING(BindBoxUsbConnectionRoute);
TEMPRA_BINDING(BindBoxFirmwareVersion);
TEMPRA_BINDING(BindBoxApiVersion);
TEMPRA_BINDING(BindBoxSummary);
TEMPRA_BINDING(BindBoxLedCalibration);

TEMPRA_BINDING(BindDeviceBoxInfo);
// Each device setting is declared as a Set and Get pair. The exceptions are the one-way members
// below, such as Sync, Open and EchoClients.
TEMPRA_BINDING(BindDeviceSetCacheProperties);
TEMPRA_BINDING(BindDeviceGetCacheProperties);
TEMPRA_BINDING(BindDeviceIndex);
TEMPRA_BINDING(BindDeviceSetPhotoSensorGain);
TEMPRA_BINDING(BindDeviceGetPhotoSensorGain);
TEMPRA_BINDING(BindDeviceSetOnsetThreshold);
TEMPRA_BINDING(BindDeviceGetOnsetThreshold);
TEMPRA_BINDING(BindDeviceSetOffsetThreshold);
TEMPRA_BINDING(BindDeviceGetOffsetThreshold);
TEMPRA_BINDING(BindDeviceSetStartupSequence);
TEMPRA_BINDING(BindDeviceGetStartupSequence);
TEMPRA_BINDING(BindDeviceSetAutoSync);
TEMPRA_BINDING(BindDeviceGetAutoSync);
TEMPRA_BINDING(BindDeviceEchoClients);
TEMPRA_BINDING(BindDeviceSetDebounce);
TEMPRA_BINDING(BindDeviceSync);
TEMPRA_BINDING(BindDeviceOpen);
TEMPRA_BINDING(BindDeviceLogDriftSamples);
TEMPRA_BINDING(BindDeviceAddDriftSample);
TEMPRA_BINDING(BindDeviceUnSync);
TEMPRA_BINDING(BindDeviceSetPseudoButton);
TEMPRA_BINDING(BindDevicePhotoSensorAutoGain);
TEMPRA_BINDING(BindDeviceGetDebounce);
// CPercent and ToPercent convert in opposite directions. Their arithmetic lives in the two plain
// functions at the end of this header.
TEMPRA_BINDING(BindDeviceCPercent);
TEMPRA_BINDING(BindDeviceToPercent);
TEMPRA_BINDING(BindDeviceGetPseudoButton);

TEMPRA_BINDING(BindResponseDataRaw);
TEMPRA_BINDING(BindResponseRTTimeMicro);
TEMPRA_BINDING(BindResponseButtonStates);
TEMPRA_BINDING(BindResponseButtonDeltas);
TEMPRA_BINDING(BindResponseIsPressed);
TEMPRA_BINDING(BindResponseIsPressing);
TEMPRA_BINDING(BindResponseIsReleased);
TEMPRA_BINDING(BindResponseIsReleasing);
TEMPRA_BINDING(BindResponseIsChanging);
TEMPRA_BINDING(BindResponseIsButton);

// Each of the four feature types gets both a device member and a Cast binding in this group.
TEMPRA_BINDING(BindDeviceLED);
TEMPRA_BINDING(BindDeviceDigitalOut);
TEMPRA_BINDING(BindDeviceDigitalIn);
TEMPRA_BINDING(BindDevicePulseGenerator);
TEMPRA_BINDING(BindCastDigitalIn);
TEMPRA_BINDING(BindCastDigitalOut);
TEMPRA_BINDING(BindCastLED);
TEMPRA_BINDING(BindCastPulseGenerator);

TEMPRA_BINDING(BindDigitalInReadByte);
TEMPRA_BINDING(BindDigitalInReadInteger);
TEMPRA_BINDING(BindDigitalInReadBit);
TEMPRA_BINDING(BindDigitalOutSetPulseRate);
TEMPRA_BINDING(BindDigitalOutGetPulseRate);
TEMPRA_BINDING(BindDigitalOutSetValueAtFinish);
TEMPRA_BINDING(BindDigitalOutGetValueAtFinish);
TEMPRA_BINDING(BindDigitalOutWriteByte);
TEMPRA_BINDING(BindDigitalOutWriteInteger);
TEMPRA_BINDING(BindDigitalOutToggleBit);
TEMPRA_BINDING(BindDigitalOutSetBit);
TEMPRA_BINDING(BindDigitalOutResetBit);
TEMPRA_BINDING(BindDigitalOutRead);

TEMPRA_BINDING(BindLedSetResetAtFinish);
TEMPRA_BINDING(BindLedGetResetAtFinish);
// Each form of SetColor and SetState (All, Pairs, Mask, Five) is its own binding rather than a
// branch inside one body.
TEMPRA_BINDING(BindLedSetColorAll);
TEMPRA_BINDING(BindLedSetColorPairs);
TEMPRA_BINDING(BindLedSetStateMask);
TEMPRA_BINDING(BindLedSetStateAll);
TEMPRA_BINDING(BindLedSetStateFive);
TEMPRA_BINDING(BindLedSetStatePairs);
TEMPRA_BINDING(BindLedConfigure);
TEMPRA_BINDING(BindLedGetColor);
TEMPRA_BINDING(BindLedGetState);

TEMPRA_BINDING(BindPulseSetRate);
TEMPRA_BINDING(BindPulseGetRate);
TEMPRA_BINDING(BindPulseSetIdle);
TEMPRA_BINDING(BindPulseGetIdle);
TEMPRA_BINDING(BindPulsePlay);
TEMPRA_BINDING(BindPulseStop);
TEMPRA_BINDING(BindPulseIsPlaying);

TEMPRA_BINDING(BindEchoClientLifeCycle);
TEMPRA_BINDING(BindEchoManagerLifeCycle);
TEMPRA_BINDING(BindEchoSetMode);
TEMPRA_BINDING(BindEchoGetMode);
// Led is a compile-time index, so each value used makes a separate binding function and needs no
// argument to choose the LED. The definition must be visible where it is used, or each needed Led
// must be instantiated explicitly.
template <int Led> TEMPRA_BINDING(BindEchoSetColor);
template <int Led> TEMPRA_BINDING(BindEchoGetColor);
TEMPRA_BINDING(BindEchoSetClearAfter);
TEMPRA_BINDING(BindEchoGetClearAfter);
TEMPRA_BINDING(BindCastEchoClient);
TEMPRA_BINDING(BindEchoCreateClient);
TEMPRA_BINDING(BindCastEchoManager);

TEMPRA_BINDING(BindAnalogInConfigure);
TEMPRA_BINDING(BindChannelSetThresholdHysteresis);
TEMPRA_BINDING(BindChannelGetThresholdHysteresis);
TEMPRA_BINDING(BindChannelGetCurrentSampleValue);
// T is fixed at instantiation, so one body serves several object types. As with the Echo
// templates, it must be visible or explicitly instantiated for each T used.
template <class T> TEMPRA_BINDING(BindGetPath);
template <class T> TEMPRA_BINDING(BindResolve);
TEMPRA_BINDING(BindSampleValueInteger);
TEMPRA_BINDING(BindSampleGetValue);
TEMPRA_BINDING(BindAnalogOutGenerateWaveform);
TEMPRA_BINDING(BindAnalogOutConfigure);
TEMPRA_BINDING(BindOutChannelLoadArray);
TEMPRA_BINDING(BindOutChannelLoadGenerated);
TEMPRA_BINDING(BindOutChannelStop);

// CPercent and ToPercent of the device, without the binding.
double PercentTextToNumber(const std::string& text);
std::string NumberToPercentText(double value, int decimals);

} // namespace temprakit
