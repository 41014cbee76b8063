// SoundPath's exported functions, looked up by name by whoever loads the
// library.
#pragma once

#include "media/soundpath/asio.h"
#include "media/soundpath/direct_sound.h"
#include "media/soundpath/log_relay.h"
#include "platform/export.h"
#include "platform/sound/sound_output.h"

#include <cstdarg>

// Driver callback: class identifier, key name, description, context.
using AsioDriverCallback = void (*)(const dsound::GUID*, const char16_t*, const char16_t*, void*);
// Endpoint callback: identifier, interface name, device description, context.
using EndpointCallback = void (*)(const char16_t*, const char16_t*, const char16_t*, void*);
// Device callback: identifier (null for the primary device), description,
// module, context; false stops the enumeration.
using DSoundDeviceCallback = bool (*)(const dsound::GUID*, const char16_t*, const char16_t*, void*);

TESSALY_C_EXPORT dsound::HRESULT DirectSoundCreateAsio(void* reserved, dsound::IDirectSound** out,
                                                       void* reserved2);
TESSALY_C_EXPORT dsound::HRESULT DirectSoundCreateExclusive(void* reserved, dsound::IDirectSound** out,
                                                            void* reserved2);
TESSALY_C_EXPORT dsound::HRESULT DirectSoundCreateDSound(const dsound::GUID* device,
                                                         dsound::IDirectSound** out, void* reserved);
// Copies into the buffer at `offset` (negative: at its write cursor) `bytes`
// bytes (negative: the whole buffer). `source` must hold as many bytes as
// that lock covers: `bytes`, or the buffer's size for a negative count. The
// bytes written, or -1 for a null buffer, -2 when the lock fails, -3 when the
// unlock fails, -4 for a null source.
TESSALY_C_EXPORT int32_t DirectSoundFillBuffer(dsound::IDirectSoundBuffer* buffer, uint32_t offset,
                                               uint32_t bytes, const void* source);
TESSALY_C_EXPORT dsound::HRESULT AsioCreate(const char16_t* name, SoundPath::IASIO** out);
TESSALY_C_EXPORT uint32_t EnumerateASIODrivers(AsioDriverCallback callback, void* context);
TESSALY_C_EXPORT dsound::HRESULT EnumerateCoreAudioDevices(EndpointCallback callback, void* context);
TESSALY_C_EXPORT dsound::HRESULT EnumerateDSoundDevices(DSoundDeviceCallback callback, void* context);
TESSALY_C_EXPORT SoundPath::LogCallback LogRegisterCB(SoundPath::LogCallback callback);
// Null texts are carried as empty ones.
TESSALY_C_EXPORT void LogData(const char16_t* first, const char16_t* second, uint32_t firstNumber,
                              uint32_t secondNumber, const char16_t* message);
TESSALY_C_EXPORT void LogVA(const char16_t* first, const char16_t* second, uint32_t firstNumber,
                            uint32_t secondNumber, const char16_t* format, va_list args);
TESSALY_C_EXPORT void LogItemFree(SoundPath::LogItem* item);
// Where this library's outputs find the run's virtual time (the loader
// hands it the function that gives it; null: always real time).
TESSALY_C_EXPORT void SoundPathSetRunTimelineSource(tessaly::sound::RunTimelineSource source);
