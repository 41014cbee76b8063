/*
 * Binds ToneKit's script classes to the engine in two matching halves. Declare registers
 * constants, record types, classes, properties, methods and cast functions, and gives each member
 * a dispatch index; kBindings maps the same indices to handlers. RuntimeCallback is the one entry
 * the engine calls for every member call: it looks up the handler, runs it and turns any exception
 * into a script error. Handlers read the object a member was called on from argument slot 1 and
 * its arguments from slot 2 onward, and write results to slot 0. g_openDevices lists the sound
 * devices opened from scripts; it is dropped when none of them is open and when Term runs, after
 * Init and Register.
 */
#include "sound/tonekit_module.h"

#include <array>
#include <atomic>
#include <exception>
#include <string>

#include "common/integer.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/script/bs_args.h"
#include "sound/sound_buffer.h"
#include "sound/sound_capture.h"
#include "sound/sound_device.h"
#include "sound/sound_feedback_filter.h"
#include "sound/sound_in.h"
#include "sound/sound_out.h"
#include "sound/tonekit_strings.h"

namespace tonekit
{

namespace
{

// Written only by Init and Term.
std::atomic<qzHINSTANCE> g_instance{nullptr};

// The records as the engine lays them out (natural alignment).
struct SoundDeviceInfo
{
    // Field order and types follow Declare's SoundDeviceInfo registration (API, five longs, four
    // reserved longs, four reserved texts), so DeviceOpen can read the engine's record through
    // this struct; a change on one side needs the same change on the other.
    qzHSTRING API;
    int32_t DeviceIndex;
    int32_t Channels;
    int32_t SamplesPerSecond;
    int32_t BitsPerSample;
    // The longs registered as DeviceReserved1 to DeviceReserved4, handed to the device as reserved
    // slots 1 to 4.
    int32_t DeviceReserved[4];
    // The texts registered as DeviceReservedA to DeviceReservedD, handed to the device as reserved
    // texts 1 to 4.
    qzHSTRING DeviceReservedText[4];
};

using Binding = void (*)(qzHTHREAD thread, int32_t count, qzARGS* args);

CRteObject* ArgObject(qzARGS* args, int32_t slot)
{
    // Turns the engine's object handle in a slot into the run-time object; slot 1 holds the object
    // a member was called on, slots from 2 hold its arguments, and slot 0 takes the result.
    return RteObjectFromArg(QzvmGetArgObject(args, slot));
}

template <class T> T& Self(qzARGS* args)
{
    // dynamic_cast gives null both for an empty slot and for an object of another class, so both
    // fail with 10110 before any member runs.
    T* self = dynamic_cast<T*>(ArgObject(args, 1));
    if (self == nullptr)
        throw SoundError(10110);
    return *self;
}

void LifeReference(int32_t operation, qzARGS* args)
{
    // Only reference counting is forwarded; an empty slot, or any other operation, does nothing.
    CRteObject* object = ArgObject(args, 1);
    if (object == nullptr)
        return;
    if (operation == QZVM_LIFE_ADDREF)
        object->AddRef();
    else if (operation == QZVM_LIFE_RELEASE)
        object->Release();
}

template <class T> void Life(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // The new object goes to slot 0 for the engine to keep; every other operation is reference
    // counting.
    if (operation == QZVM_LIFE_CREATE)
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(new T()));
    else
        LifeReference(operation, args);
}

// Buffers are made by their device only.
void AbstractLife(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // Used by both buffer classes, so scripts get buffers only from CreateBuffer and
    // CreateCaptureBuffer.
    if (operation == QZVM_LIFE_CREATE)
        throw SoundError(10069);
    LifeReference(operation, args);
}

template <class T> void Cast(qzHTHREAD, int32_t, qzARGS* args)
{
    // An empty argument returns without writing slot 0; otherwise an object of another class
    // yields null, and a match gets a reference of its own for the result, as CaptureDevice does.
    if (QzvmGetArgObject(args, 1) == nullptr)
        return;
    T* typed = dynamic_cast<T*>(ArgObject(args, 1));
    if (typed)
        typed->AddRef();
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(typed));
}

std::string Text(qzHTHREAD thread, qzHSTRING string)
{
    // A null handle reads as empty text; the text is copied into the std::string before the
    // unlock.
    if (string == nullptr)
        return {};
    std::string text = QzvmLockString(thread, string);
    QzvmUnlockString(thread, string);
    return text;
}

void ReturnText(qzHTHREAD thread, qzARGS* args, const std::string& text)
{
    CBSArgs(args, nullptr, thread, true).ReturnStr(text);
}

// ---- the devices opened from scripts -----------------------------------

CRtePtr<CRteCollection> g_openDevices;

void DeviceOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CSoundDevice& device = Self<CSoundDevice>(args);
    // The record in slot 2 is optional; when given, its API, index and reserved values are set
    // before Open, so the API text picks the output that the open creates.
    const auto* info = static_cast<const SoundDeviceInfo*>(QzvmGetArgRecord(args, 2));
    if (info)
    {
        device.SetDeviceIndex(info->DeviceIndex);
        device.SetApi(Text(thread, info->API));
        for (int32_t i = 0; i < 4; ++i)
        {
            device.SetReserved(i + 1, info->DeviceReserved[i]);
            device.SetReservedText(i + 1, Text(thread, info->DeviceReservedText[i]));
        }
    }
    // Created on first use, and again after DeviceClose has dropped it.
    if (!g_openDevices)
        g_openDevices.Attach(new CRteCollection());
    // Only an open that returns 0 is listed, and a device whose name is already listed is not
    // added under that name a second time.
    if (device.Open() == 0 && !g_openDevices->HasItem(&device))
    {
        // A device reopened after a close is still in the list: it is kept
        // once, so that reopening never fails after the device opened.
        if (!g_openDevices->HasItem(device.GetName()))
            g_openDevices->InternalAdd(&device, device.GetName());
    }
}

void DeviceClose(qzHTHREAD, int32_t, qzARGS* args)
{
    // The device is closed first; then the listed devices still in the open state are counted.
    Self<CSoundDevice>(args).Close();
    if (!g_openDevices)
        g_openDevices.Attach(new CRteCollection());
    uint32_t open = 0;
    // The collection counts from 1, and each GetItem hands back a reference that is released at
    // once; listed items that are not devices are never counted.
    for (uint32_t i = 1; i <= g_openDevices->GetCount(); ++i)
    {
        CRteObject* item = g_openDevices->GetItem(i);
        if (auto* device = dynamic_cast<CDevice*>(item); device && device->GetState() == CDevice::StateOpen)
            ++open;
        item->Release();
    }
    // With none open, the list is moved out of g_openDevices and emptied, so the global stays
    // empty until the next DeviceOpen: with two listed devices, closing one counts 1 and keeps the
    // list, and closing the other drops it.
    if (open == 0)
    {
        CRtePtr<CRteCollection> list;
        list.Attach(g_openDevices.Detach());
        list->InternalRemoveAll();
    }
}

void DeviceChannels(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundDevice>(args).GetChannels());
}
void DeviceBits(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundDevice>(args).GetBitsPerSample());
}
void DeviceRate(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundDevice>(args).GetSamplesPerSecond());
}
void DeviceIndex(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundDevice>(args).GetDeviceIndex());
}
void DeviceApi(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnText(thread, args, Self<CSoundDevice>(args).GetApi());
}
void DeviceSetVolume(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundDevice>(args).SetVolume(QzvmGetArgLong(args, 2));
}
void DeviceGetVolume(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundDevice>(args).GetVolume());
}
void DeviceCreateBuffer(qzHTHREAD, int32_t, qzARGS* args)
{
    CSoundDevice& device = Self<CSoundDevice>(args);
    // The record may be null; the device raises its own errors for that and for a closed device
    // (18004 and 10053 in the device tests).
    const auto* info = static_cast<const _SOUNDBUFFERINFO*>(QzvmGetArgRecord(args, 2));
    CSoundBuffer* buffer = nullptr;
    device.CreateBuffer(info, &buffer);
    // The buffer goes to slot 0 as CreateBuffer handed it out (the tests take ownership of that
    // pointer), without another reference.
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(buffer));
}

// ---- SoundBuffer ---------------------------------------------------------

CSoundBuffer& Buffer(qzARGS* args)
{
    return Self<CSoundBuffer>(args);
}
int32_t LongArg(qzARGS* args)
{
    // Setters take their value from slot 2.
    return QzvmGetArgLong(args, 2);
}
bool BoolArg(qzARGS* args)
{
    // Any nonzero engine Boolean reads as true.
    return QzvmGetArgBoolean(args, 2) != 0;
}
void ReturnBool(qzARGS* args, bool value, int16_t trueValue = -1)
{
    // Worked through: true with trueValue 1 yields a Boolean variant holding 1; true with the
    // default yields -1 through the setter; false yields 0 either way.
    if (!value || trueValue == -1)
    {
        QzvmSetArgBoolean(args, 0, value ? -1 : 0);
        return;
    }
    // A Boolean that reads 1 for true, as these few members always have:
    // the engine's own setter makes every true -1, so the value is written
    // as it is. A script that compares it with True finds it differs.
    qzVARIANT result{};
    result.type = QZVT_BOOLEAN;
    result.boolVal = trueValue;
    QzvmSetArgVariant(args, 0, &result);
}

void BufferLoad(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).Load(true);
}
void BufferLoadTime(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetLoadTime());
}
void BufferSetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    Buffer(args).SetFilename(Text(thread, QzvmGetArgString(args, 2)));
}
void BufferGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnText(thread, args, Buffer(args).GetFilename());
}
void BufferSetStopAfter(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetStopAfter(BoolArg(args));
}
void BufferGetStopAfter(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Buffer(args).GetStopAfter());
}
void BufferSetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    Buffer(args).SetStopAfterMode(Text(thread, QzvmGetArgString(args, 2)));
}
void BufferGetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnText(thread, args, Buffer(args).GetStopAfterMode());
}
void BufferSetStartOffset(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetStartOffset(LongArg(args));
}
void BufferGetStartOffset(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetStartOffset());
}
void BufferSetStopOffset(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetStopOffset(LongArg(args));
}
void BufferGetStopOffset(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetStopOffset());
}
void BufferSetLoop(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetLoop(BoolArg(args));
}
void BufferGetLoop(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Buffer(args).GetLoop());
}
void BufferSize(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetSize());
}
void BufferMaxLength(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetMaxLength());
}
void BufferVolumeControl(qzHTHREAD, int32_t, qzARGS* args)
{
    // VolumeControl, PanControl and IsRecording are the members that pass 1.
    ReturnBool(args, Buffer(args).GetVolumeControl(), 1);
}
void BufferSetVolume(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetVolume(LongArg(args));
}
void BufferGetVolume(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetVolume());
}
void BufferPanControl(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Buffer(args).GetPanControl(), 1);
}
void BufferSetPan(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetPan(LongArg(args));
}
void BufferGetPan(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetPan());
}
void BufferSetPosition(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetCurrentPosition(LongArg(args));
}
void BufferGetPosition(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetCurrentPosition());
}
void BufferSetEndAction(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetEndSoundAction(LongArg(args));
}
void BufferGetEndAction(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetEndSoundAction());
}
void BufferStatus(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetStatus());
}
void BufferPlay(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).Play();
}
void BufferPause(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).Pause();
}
void BufferContinue(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).Continue();
}
void BufferStop(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).Stop();
}
void BufferSetTimeFormat(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetPositionTimeFormat(LongArg(args));
}
void BufferGetTimeFormat(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetPositionTimeFormat());
}
void BufferSetSoundMode(qzHTHREAD, int32_t, qzARGS* args)
{
    Buffer(args).SetSoundMode(LongArg(args));
}
void BufferGetSoundMode(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Buffer(args).GetSoundMode());
}
void BufferCopy(qzHTHREAD, int32_t, qzARGS* args)
{
    // The engine tells the two overloads apart by the argument's type, and
    // an object is an object to it: a recording passed to Copy arrives
    // here and is copied as the recording it is.
    CRteObject* source = ArgObject(args, 2);
    // A recording is tried first; anything else, an empty slot included, reaches the sound buffer
    // overload as a cast that may be null.
    if (auto* recording = dynamic_cast<CSoundCaptureBuffer*>(source))
        Buffer(args).Copy(recording);
    else
        Buffer(args).Copy(dynamic_cast<CSoundBuffer*>(source));
}

// ---- collections and SoundOut --------------------------------------------

template <class C> void ItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // For a device's buffers the key is the buffer's ID in lowercase hexadecimal; GetItem's
    // reference is kept for slot 0 only when the item is of class C, otherwise it is released and
    // null returned.
    CRteObject* item = Self<CRteCollection>(args).GetItem(Text(thread, QzvmGetArgString(args, 2)));
    auto* typed = dynamic_cast<C*>(item);
    if (!typed && item)
        item->Release();
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(typed));
}

template <class C> void ItemByIndex(qzHTHREAD, int32_t, qzARGS* args)
{
    const int32_t index = QzvmGetArgLong(args, 2);
    CRteCollection& collection = Self<CRteCollection>(args);
    // Indices count from 1; anything below 1 fails with 10041 before the collection is asked.
    if (index < 1)
        throw SoundError(10041);
    CRteObject* item = collection.GetItem(static_cast<uint32_t>(index));
    auto* typed = dynamic_cast<C*>(item);
    if (!typed && item)
        item->Release();
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(typed));
}

void OutBuffers(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(Self<CSoundOut>(args).GetBuffers()));
}
void OutSetActive(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundOut>(args).SetActiveBuffer(QzvmGetArgLong(args, 2));
}
void OutGetActive(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundOut>(args).GetActiveBuffer());
}
void OutPlay(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundOut>(args).Play();
}
void OutStop(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundOut>(args).Stop();
}

void BufferCopyCapture(qzHTHREAD, int32_t, qzARGS* args)
{
    // The second Copy overload, index 49; an object that is not a recording arrives as null.
    Buffer(args).Copy(dynamic_cast<CSoundCaptureBuffer*>(ArgObject(args, 2)));
}

// ---- recording -------------------------------------------------------------

struct SoundCaptureDeviceInfo
{
    int32_t Channels;
    int32_t SamplesPerSecond;
    int32_t BitsPerSample;
};

void FilterAdd(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Slot 2 holds the text and slot 3 the buffer; an object of another class arrives as null.
    Self<CSoundFeedbackInputMaskFilter>(args).Add(Text(thread, QzvmGetArgString(args, 2)),
                                                  dynamic_cast<CSoundBuffer*>(ArgObject(args, 3)));
}

void InBuffers(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(Self<CSoundIn>(args).GetBuffers()));
}
void InSetActive(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundIn>(args).SetActiveBuffer(QzvmGetArgLong(args, 2));
}
void InGetActive(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundIn>(args).GetActiveBuffer());
}
void InStop(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundIn>(args).Stop();
}
void InRecord(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundIn>(args).Record();
}

void CaptureOpen(qzHTHREAD, int32_t, qzARGS* args)
{
    CRtePtr<CSoundCaptureDevice> device;
    // The object in slot 1 goes through the pointer's assignment rather than Self; an empty result
    // fails with 10110, as Self would.
    device = ArgObject(args, 1);
    if (!device)
        throw SoundError(10110);
    // The record is optional; channels, bits and rate are set before the open.
    if (const auto* info = static_cast<const SoundCaptureDeviceInfo*>(QzvmGetArgRecord(args, 2)))
    {
        device->SetChannels(info->Channels);
        device->SetBitsPerSample(info->BitsPerSample);
        device->SetSamplesPerSecond(info->SamplesPerSecond);
    }
    device->Open();
}
void CaptureClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CSoundCaptureDevice>(args).Close();
}
void CaptureChannels(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundCaptureDevice>(args).GetChannels());
}
void CaptureBits(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundCaptureDevice>(args).GetBitsPerSample());
}
void CaptureRate(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Self<CSoundCaptureDevice>(args).GetSamplesPerSecond());
}
void CaptureCreateBuffer(qzHTHREAD, int32_t, qzARGS* args)
{
    CRtePtr<CSoundCaptureBuffer> buffer;
    // The buffer stays in the pointer until SetMaxLength, which takes the method's one long
    // argument, has returned, and only then is detached into slot 0.
    buffer.Attach(Self<CSoundCaptureDevice>(args).CreateCaptureBuffer());
    buffer->SetMaxLength(QzvmGetArgLong(args, 2));
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(buffer.Detach()));
}

CSoundCaptureBuffer& Capture(qzARGS* args)
{
    return Self<CSoundCaptureBuffer>(args);
}
void CaptureStop(qzHTHREAD, int32_t, qzARGS* args)
{
    Capture(args).Stop();
}
void CaptureRecord(qzHTHREAD, int32_t, qzARGS* args)
{
    Capture(args).Record();
}
void CaptureSave(qzHTHREAD, int32_t, qzARGS* args)
{
    Capture(args).SaveToFile();
}
void CaptureDevice(qzHTHREAD, int32_t, qzARGS* args)
{
    // A buffer without a device returns null; a device gets a reference of its own for slot 0.
    CSoundCaptureDevice* device = Capture(args).GetSoundCaptureDevice();
    if (device)
        device->AddRef();
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(device));
}
void CaptureDeviceName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CSoundCaptureDevice* device = Capture(args).GetSoundCaptureDevice();
    // Without a device the name is empty text.
    ReturnText(thread, args, device ? device->GetName() : std::string());
}
void CaptureMaxLength(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Capture(args).GetMaxLength());
}
void CaptureSetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    Capture(args).SetFilename(Text(thread, QzvmGetArgString(args, 2)));
}
void CaptureGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnText(thread, args, Capture(args).GetFilename());
}
void CaptureSetStopAfter(qzHTHREAD, int32_t, qzARGS* args)
{
    Capture(args).SetStopAfter(BoolArg(args));
}
void CaptureGetStopAfter(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Capture(args).GetStopAfter());
}
void CaptureSetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    Capture(args).SetStopAfterMode(Text(thread, QzvmGetArgString(args, 2)));
}
void CaptureGetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnText(thread, args, Capture(args).GetStopAfterMode());
}
void CaptureIsRecording(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Capture(args).IsRecording(), 1);
}
void CaptureNextIndex(qzHTHREAD, int32_t, qzARGS* args)
{
    // A class-wide count: the object in slot 1 is never read, and the answer is the current index
    // plus 1, so a current index of 4 gives 5.
    QzvmSetArgLong(args, 0, CSoundCaptureBuffer::GetCurrentCaptureIndex() + 1);
}

// Dispatch indices are the registration order of Declare, counted from 1.
constexpr Binding kBindings[] = {
    nullptr,
    // SoundDevice 1 to 11
    &Life<CSoundDevice>,
    &DeviceOpen,
    &DeviceClose,
    &DeviceChannels,
    &DeviceBits,
    &DeviceRate,
    &DeviceIndex,
    &DeviceApi,
    &DeviceSetVolume,
    &DeviceGetVolume,
    &DeviceCreateBuffer,
    // SoundBuffer 12 to 49
    &AbstractLife,
    &BufferLoad,
    &BufferLoadTime,
    &BufferSetFilename,
    &BufferGetFilename,
    &BufferSetStopAfter,
    &BufferGetStopAfter,
    &BufferSetStopAfterMode,
    &BufferGetStopAfterMode,
    &BufferSetStartOffset,
    &BufferGetStartOffset,
    &BufferSetStopOffset,
    &BufferGetStopOffset,
    &BufferSetLoop,
    &BufferGetLoop,
    &BufferSize,
    &BufferMaxLength,
    &BufferVolumeControl,
    &BufferSetVolume,
    &BufferGetVolume,
    &BufferPanControl,
    &BufferSetPan,
    &BufferGetPan,
    &BufferSetPosition,
    &BufferGetPosition,
    &BufferSetEndAction,
    &BufferGetEndAction,
    &BufferStatus,
    &BufferPlay,
    &BufferPause,
    &BufferContinue,
    &BufferStop,
    &BufferSetTimeFormat,
    &BufferGetTimeFormat,
    &BufferSetSoundMode,
    &BufferGetSoundMode,
    &BufferCopy,
    &BufferCopyCapture,
    // SoundBufferCollection 50 to 52, SoundCaptureBufferCollection 53 to 55
    &Life<CSoundBufferCollection>,
    &ItemByKey<CSoundBuffer>,
    &ItemByIndex<CSoundBuffer>,
    &Life<CSoundCaptureBufferCollection>,
    &ItemByKey<CSoundCaptureBuffer>,
    &ItemByIndex<CSoundCaptureBuffer>,
    // SoundOut 56 to 61
    &Life<CSoundOut>,
    &OutBuffers,
    &OutSetActive,
    &OutGetActive,
    &OutPlay,
    &OutStop,
    // SoundIn 62 to 67
    &Life<CSoundIn>,
    &InBuffers,
    &InSetActive,
    &InGetActive,
    &InStop,
    &InRecord,
    // SoundFeedbackInputMaskFilter 68 and 69
    &Life<CSoundFeedbackInputMaskFilter>,
    &FilterAdd,
    // SoundCaptureDevice 70 to 76
    &Life<CSoundCaptureDevice>,
    &CaptureOpen,
    &CaptureClose,
    &CaptureChannels,
    &CaptureBits,
    &CaptureRate,
    &CaptureCreateBuffer,
    // SoundCaptureBuffer 77 to 91
    &AbstractLife,
    &CaptureStop,
    &CaptureRecord,
    &CaptureSave,
    &CaptureDevice,
    &CaptureDeviceName,
    &CaptureMaxLength,
    &CaptureSetFilename,
    &CaptureGetFilename,
    &CaptureSetStopAfter,
    &CaptureGetStopAfter,
    &CaptureSetStopAfterMode,
    &CaptureGetStopAfterMode,
    &CaptureIsRecording,
    &CaptureNextIndex,
    // Casts 92 to 100
    &Cast<CSoundDevice>,
    &Cast<CSoundBuffer>,
    &Cast<CSoundBufferCollection>,
    &Cast<CSoundCaptureBufferCollection>,
    &Cast<CSoundOut>,
    &Cast<CSoundCaptureDevice>,
    &Cast<CSoundCaptureBuffer>,
    &Cast<CSoundIn>,
    &Cast<CSoundFeedbackInputMaskFilter>,
};
// 101 entries, the empty index 0 plus handlers 1 to 100; the count catches an added or dropped
// entry but not two swapped ones, so each entry's position must still equal the index Declare
// gives its member.
static_assert(std::size(kBindings) == 101, "one binding per dispatch index, 1 to 100");

// Engine type codes, short for Declare's registrations.
constexpr uint32_t L = QZVT_LONG;
constexpr uint32_t S = QZVT_STRING;
constexpr uint32_t B = QZVT_BOOLEAN;
constexpr uint32_t O = QZVT_OBJECT;
constexpr uint32_t R = QZVT_RECORD;

// Registers constants, then record types, then each class followed by its members, every member
// carrying the dispatch index of its handler in kBindings; a property takes a setter index (-1
// when read-only) and a getter index, and a class takes the index of its Life or AbstractLife
// handler and the class it derives from.
void Declare(qzHPROTOLIST list)
{
    struct Constant
    {
        const char* name;
        int32_t value;
    };
    constexpr Constant constants[] = {
        {"qzBufferStatusStopped", 0},     {"qzBufferStatusPlaying", 1},     {"qzBufferStatusPaused", 2},
        {"qzBufferStatusCapturing", 4},   {"qzSoundModeBuffered", 0},       {"qzSoundModeStreaming", 1},
        {"qzEndSoundActionNone", 0},      {"qzEndSoundActionTerminate", 1}, {"qzEndSoundActionJump", 2},
        {"qzTimeFormatReferenceTime", 3}, {"qzTimeFormatMicro", 1},         {"qzTimeFormatMilli", 0},
        {"qzTimeFormatBytes", 2},
    };
    for (const Constant& c : constants)
        QzvmRegisterConstant(list, c.name, L, nullptr, c.value);
    // Each API constant's value is the address of its literal, which lasts for the whole program;
    // the name, such as qzSoundApiASIO, is a temporary whose text lasts only for the call.
    for (const char* api : {"DirectSound", "ASIO", "CoreAudio", "Tempra"})
        QzvmRegisterConstant(list, (std::string("qzSoundApi") + api).c_str(), S, nullptr,
                             reinterpret_cast<intptr_t>(api));

    // Field order in each record must match the struct its handler casts to: SoundDeviceInfo and
    // SoundCaptureDeviceInfo here, _SOUNDBUFFERINFO for SoundBufferInfo.
    QzvmRegisterType(list, "SoundDeviceInfo");
    QzvmRegisterTypeField(list, "API", S, nullptr);
    for (const char* field : {"DeviceIndex", "Channels", "SamplesPerSecond", "BitsPerSample",
                              "DeviceReserved1", "DeviceReserved2", "DeviceReserved3", "DeviceReserved4"})
        QzvmRegisterTypeField(list, field, L, nullptr);
    for (const char* field : {"DeviceReservedA", "DeviceReservedB", "DeviceReservedC", "DeviceReservedD"})
        QzvmRegisterTypeField(list, field, S, nullptr);
    QzvmRegisterType(list, "SoundCaptureDeviceInfo");
    for (const char* field : {"Channels", "SamplesPerSecond", "BitsPerSample"})
        QzvmRegisterTypeField(list, field, L, nullptr);
    QzvmRegisterType(list, "SoundBufferInfo");
    for (const char* field : {"MaxLength", "VolumeControl", "PanControl"})
        QzvmRegisterTypeField(list, field, L, nullptr);

    QzvmRegisterClass(list, "SoundDevice", 1, "BaseKit.Device");
    QzvmRegisterMethodSub(list, 0, "Open", 2, 1, 1, R, "ToneKit.SoundDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 3, 0, 0);
    QzvmRegisterProperty(list, 0, "Channels", -1, 4, L, nullptr);
    QzvmRegisterProperty(list, 0, "BitsPerSample", -1, 5, L, nullptr);
    QzvmRegisterProperty(list, 0, "SamplesPerSecond", -1, 6, L, nullptr);
    QzvmRegisterProperty(list, 0, "DeviceIndex", -1, 7, L, nullptr);
    QzvmRegisterProperty(list, 0, "API", -1, 8, S, nullptr);
    // The device's only read-write property: setter 9, getter 10.
    QzvmRegisterProperty(list, 0, "Volume", 9, 10, L, nullptr);
    QzvmRegisterMethodFunction(list, 0, "CreateBuffer", 11, O, "SoundBuffer", 1, 1, R,
                               "ToneKit.SoundBufferInfo");

    QzvmRegisterClass(list, "SoundBuffer", 12, "BaseKit.RteObject");
    QzvmRegisterMethodSub(list, 0, "Load", 13, 0, 0);
    QzvmRegisterProperty(list, 0, "LoadTime", -1, 14, L, nullptr);
    QzvmRegisterProperty(list, 0, "Filename", 15, 16, S, nullptr);
    QzvmRegisterProperty(list, 0, "StopAfter", 17, 18, B, nullptr);
    QzvmRegisterProperty(list, 0, "StopAfterMode", 19, 20, S, nullptr);
    QzvmRegisterProperty(list, 0, "StartOffset", 21, 22, L, nullptr);
    QzvmRegisterProperty(list, 0, "StopOffset", 23, 24, L, nullptr);
    QzvmRegisterProperty(list, 0, "Loop", 25, 26, B, nullptr);
    QzvmRegisterProperty(list, 0, "Size", -1, 27, L, nullptr);
    QzvmRegisterProperty(list, 0, "MaxLength", -1, 28, L, nullptr);
    QzvmRegisterProperty(list, 0, "VolumeControl", -1, 29, B, nullptr);
    QzvmRegisterProperty(list, 0, "Volume", 30, 31, L, nullptr);
    QzvmRegisterProperty(list, 0, "PanControl", -1, 32, B, nullptr);
    QzvmRegisterProperty(list, 0, "Pan", 33, 34, L, nullptr);
    QzvmRegisterProperty(list, 0, "CurrentPosition", 35, 36, L, nullptr);
    QzvmRegisterProperty(list, 0, "EndSoundAction", 37, 38, L, nullptr);
    QzvmRegisterProperty(list, 0, "Status", -1, 39, L, nullptr);
    QzvmRegisterMethodSub(list, 0, "Play", 40, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Pause", 41, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Continue", 42, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Stop", 43, 0, 0);
    QzvmRegisterProperty(list, 0, "PositionTimeFormat", 44, 45, L, nullptr);
    QzvmRegisterProperty(list, 0, "SoundMode", 46, 47, L, nullptr);
    // Indices 48 and 49 differ only in the argument's class; see BufferCopy.
    QzvmRegisterMethodSub(list, 0, "Copy", 48, 1, 1, O, "ToneKit.SoundBuffer");
    QzvmRegisterMethodSub(list, 0, "Copy", 49, 1, 1, O, "ToneKit.SoundCaptureBuffer");

    QzvmRegisterClass(list, "SoundBufferCollection", 50, "BaseKit.RteCollection");
    // The default Item member in two overloads, by text key (51) and by long index (52); 54 and 55
    // do the same for recordings.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 51, O, "SoundBuffer", 1, 1, S);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 52, O, "SoundBuffer", 1, 1, L);
    QzvmRegisterClass(list, "SoundCaptureBufferCollection", 53, "BaseKit.RteCollection");
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 54, O, "SoundCaptureBuffer", 1, 1, S);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 55, O, "SoundCaptureBuffer", 1, 1, L);

    QzvmRegisterClass(list, "SoundOut", 56, "BaseKit.RteRunnableInputObject");
    QzvmRegisterProperty(list, 0, "Buffers", -1, 57, O, "SoundBufferCollection");
    QzvmRegisterProperty(list, 0, "ActiveBuffer", 58, 59, L, nullptr);
    QzvmRegisterMethodSub(list, 0, "Play", 60, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Stop", 61, 0, 0);

    QzvmRegisterClass(list, "SoundIn", 62, "BaseKit.RteRunnableInputObject");
    QzvmRegisterProperty(list, 0, "Buffers", -1, 63, O, "SoundCaptureBufferCollection");
    QzvmRegisterProperty(list, 0, "ActiveBuffer", 64, 65, L, nullptr);
    QzvmRegisterMethodSub(list, 0, "Stop", 66, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Record", 67, 0, 0);

    QzvmRegisterClass(list, "SoundFeedbackInputMaskFilter", 68, "BaseKit.InputMaskFilter");
    QzvmRegisterMethodSub(list, 0, "Add", 69, 2, 2, S, O, "SoundBuffer");

    QzvmRegisterClass(list, "SoundCaptureDevice", 70, "BaseKit.Device");
    QzvmRegisterMethodSub(list, 0, "Open", 71, 1, 1, R, "ToneKit.SoundCaptureDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 72, 0, 0);
    QzvmRegisterProperty(list, 0, "Channels", -1, 73, L, nullptr);
    QzvmRegisterProperty(list, 0, "BitsPerSample", -1, 74, L, nullptr);
    QzvmRegisterProperty(list, 0, "SamplesPerSecond", -1, 75, L, nullptr);
    QzvmRegisterMethodFunction(list, 0, "CreateCaptureBuffer", 76, O, "SoundCaptureBuffer", 1, 1, L);

    QzvmRegisterClass(list, "SoundCaptureBuffer", 77, "BaseKit.RteObject");
    QzvmRegisterMethodSub(list, 0, "Stop", 78, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Record", 79, 0, 0);
    QzvmRegisterMethodSub(list, 0, "SaveToFile", 80, 0, 0);
    QzvmRegisterProperty(list, 0, "Device", -1, 81, O, "SoundCaptureDevice");
    QzvmRegisterProperty(list, 0, "DeviceName", -1, 82, S, nullptr);
    QzvmRegisterProperty(list, 0, "MaxLength", -1, 83, L, nullptr);
    QzvmRegisterProperty(list, 0, "Filename", 84, 85, S, nullptr);
    QzvmRegisterProperty(list, 0, "StopAfter", 86, 87, B, nullptr);
    QzvmRegisterProperty(list, 0, "StopAfterMode", 88, 89, S, nullptr);
    QzvmRegisterMethodFunction(list, 0, "IsRecording", 90, B, nullptr, 0, 0);
    QzvmRegisterMethodFunction(list, 0, "GetNextCaptureIndex", 91, L, nullptr, 0, 0);

    // The casts are global functions named C plus the class, from CSoundDevice at 92 to
    // CSoundFeedbackInputMaskFilter at 100, in the same order as kBindings' Cast entries.
    int32_t index = 92;
    for (const char* cls :
         {"SoundDevice", "SoundBuffer", "SoundBufferCollection", "SoundCaptureBufferCollection", "SoundOut",
          "SoundCaptureDevice", "SoundCaptureBuffer", "SoundIn", "SoundFeedbackInputMaskFilter"})
        QzvmRegisterFunction(list, 0, (std::string("C") + cls).c_str(), index++, O, cls, 1, 1, O,
                             "BaseKit.RteObject");
}

// noexcept, because it is called from RuntimeCallback's catch handlers, from which no exception
// may leave the module.
void Raise(qzHTHREAD thread, int32_t fatal, int32_t number, const std::string& text) noexcept
{
    QzvmRaiseError(thread, fatal, number, text.c_str());
}

} // namespace

int32_t Init(qzHINSTANCE instance)
{
    // Kept until Term clears it; 1 reports success.
    g_instance.store(instance);
    return 1;
}

qzHMODULE Register()
{
    try
    {
        // A null prototype list, an end that reports 0 or any exception from Declare makes this
        // return null; only a successful end yields a module.
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (!list)
            return nullptr;
        Declare(list);
        qzHMODULE module = nullptr;
        return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    // No exception ever crosses the module's entry point: sound errors are
    // raised as fatal script errors, and anything else too, with its text.
    try
    {
        // Index 0, indices past the table and empty entries all fail with 10110.
        if (index == 0 || index >= std::size(kBindings) || kBindings[index] == nullptr)
            throw SoundError(10110);
        kBindings[index](thread, count, args);
    }
    catch (const CRteException& e)
    {
        // Exceptions thrown by value are always raised as fatal.
        Raise(thread, 1, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    catch (const CRteException* e)
    {
        // Thrown pointers keep their own fatal flag; a null pointer raises nothing.
        if (e)
            Raise(thread, e->IsFatal() ? 1 : 0, static_cast<int32_t>(e->ErrNum()), e->ErrMsg());
    }
    catch (const CInteger::CIntegerException& e)
    {
        // Integer errors keep their own number and text, raised as fatal.
        Raise(thread, 1, e.GetNumber(), e.GetText());
    }
    catch (const std::exception& e)
    {
        // Other standard exceptions become 10110, with their own text after 10110's text and ": ".
        Raise(thread, 1, 10110, SoundText(10110) + ": " + e.what());
    }
    catch (...)
    {
        Raise(thread, 1, 10110, SoundText(10110));
    }
}

int32_t Term(int32_t)
{
    // Drops the open-device list and the instance; 1 reports success.
    g_openDevices = nullptr;
    g_instance.store(nullptr);
    return 1;
}

} // namespace tonekit
