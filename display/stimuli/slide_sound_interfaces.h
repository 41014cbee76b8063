// What a slide's sound sub-objects need of the sound module: the sound
// devices that make buffers, the playback and capture buffers, and their
// collections. The sound module's classes derive from these; until it is
// present no device of the run is a sound device, so loading a sound
// sub-object fails with its "no device" error.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/rte_collection.h"
#include "core/runtime/device.h"
#include "core/runtime/runnable_input.h"

// What a new playback buffer is asked to support.
struct SoundBufferInfo
{
    int32_t MaxLength = 5000; // milliseconds
    bool VolumeControl = false;
    bool PanControl = false;
};

// A playback buffer: a runnable stimulus of its own, whose run steps a slide
// hands on (DoSetup, DoPreAction, DoAction, DoPostAction, DoFinish,
// DoNextOnset) and whose load time it reports.
class CSoundBuffer : public CRteRunnableInputObject
{
public:
    virtual void Play() = 0;
    virtual void Stop() = 0;

protected:
    ~CSoundBuffer() override = default;
};

// A recording buffer, stepped the same way.
class CSoundCaptureBuffer : public CRteRunnableInputObject
{
public:
    virtual void Record() = 0;
    virtual void Stop() = 0;
    virtual void SaveToFile() = 0;
    virtual bool GetRecordingNeedsSaved() = 0;

protected:
    ~CSoundCaptureBuffer() override = default;
};

class CSoundDevice : public CDevice
{
public:
    // A new buffer (the caller owns its reference), or null.
    virtual CSoundBuffer* CreateBuffer(const SoundBufferInfo& info) = 0;

protected:
    ~CSoundDevice() override = default;
};

class CSoundCaptureDevice : public CDevice
{
public:
    // A new capture buffer (the caller owns its reference), or null.
    virtual CSoundCaptureBuffer* CreateCaptureBuffer() = 0;

protected:
    ~CSoundCaptureDevice() override = default;
};

class CSoundBufferCollection : public CRteCollection
{
public:
    CSoundBufferCollection() : CRteCollection(true, true, true) {}

protected:
    ~CSoundBufferCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CSoundBuffer*>(item) != nullptr; }
};

class CSoundCaptureBufferCollection : public CRteCollection
{
public:
    CSoundCaptureBufferCollection() : CRteCollection(true, true, true) {}

protected:
    ~CSoundCaptureBufferCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CSoundCaptureBuffer*>(item) != nullptr; }
};
