// The display engine's side of the presentation target: the three callback
// objects through which the target reaches the run time (the realtime clock,
// the debug output and the context values) and the client that loads the
// target library from the display module's own folder and creates a target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#include "display/engine/media_types.h"
#include "media/framepath/dx_target.h"
#include "platform/module/module.h"

class CClock;

// Holds one reference to a target-side interface and releases it.
template <class T> class CDxPtr
{
public:
    CDxPtr() = default;
    // Takes over the caller's reference.
    explicit CDxPtr(T* p) : m_p(p) {}
    CDxPtr(const CDxPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CDxPtr(CDxPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CDxPtr& operator=(CDxPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CDxPtr() { Reset(); }
    void Reset(T* p = nullptr)
    {
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
    }
    // A reference added for the caller, or null.
    T* Share() const
    {
        if (m_p)
            m_p->AddRef();
        return m_p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// The clock handed to the target, as an abstract class so that other clocks
// can stand in.
class CDxTargetClock : public CComUnknown, public DxTarget::IClock
{
public:
    TESSALY_COM_IUNKNOWN_FORWARD

protected:
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

// The run's realtime clock as the target reads it. The target's threads call
// it too, so each reading is serialised.
class CDxTargetClockRuntime : public CDxTargetClock
{
public:
    // Takes the realtime clock installed now (none: times 0, scale 1).
    CDxTargetClockRuntime();
    uint32_t GetTimeMillisec() override;
    int64_t GetTimeMicrosec() override;
    // The clock's scale truncated to a whole number.
    double GetScale() override;

private:
    std::mutex m_lock;
    CClock* m_pClock = nullptr;
};

class CDxTargetDebug : public CComUnknown, public DxTarget::IDebug, public DxTarget::IThreadSchedulingNote
{
public:
    TESSALY_COM_IUNKNOWN_FORWARD
    // Through the debug object when there is one; nothing otherwise.
    void Print(const char16_t* text) override;
    // Into the run's record of thread priorities, which the advisor report
    // lists with the other threads'.
    void NoteThreadScheduling(const char16_t* thread, int32_t requested, int32_t policy, int32_t priority,
                              int32_t nice) override;

protected:
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

class CDxTargetContextValueAgent : public CComUnknown, public DxTarget::IContextValue
{
public:
    TESSALY_COM_IUNKNOWN_FORWARD
    // Never null: an absent value is an empty text.
    DxTarget::BSTR GetContextValue(const char16_t* name) override;
    int32_t GetContextValueLong(const char16_t* name) override;
    void SetContextAttribute(const char16_t* name, const char16_t* value) override;

protected:
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
};

// Loads the target library and creates one target.
class CDxTargetClient
{
public:
    enum Status : int32_t
    {
        kLoaded = 0,
        kAlreadyLoaded = 1,
        kTargetHeld = 2,
        kLoadFailed = 3,
        kNoEntry = 4,
        kNoInterface = 5,
        kNoTarget = 6,
    };
    static constexpr const char* kLibraryName = "FramePath.so";

    CDxTargetClient() = default;
    virtual ~CDxTargetClient();
    CDxTargetClient(const CDxTargetClient&) = delete;
    CDxTargetClient& operator=(const CDxTargetClient&) = delete;

    // Loads the library from the display module's folder and creates the
    // target; false with the status set on failure.
    bool Load();
    // The same from another folder (tests).
    bool Load(const std::filesystem::path& folder);
    int32_t GetStatus() const { return m_nStatus; }
    // The target with a reference added, or null.
    DxTarget::IDxTarget* GetTarget() const;
    // The library's load error text of the last failure.
    const std::string& GetLoadError() const { return m_strLoadError; }
    // For a target that did not say it closed: its threads may still run
    // the library's code, so the library stays mapped until the process
    // ends instead of going with this client. True when it stays (or no
    // library was loaded).
    bool KeepLibraryForProcess();

    // Tests put their own target creation in place of the library's (null
    // restores the library); the previous one is returned.
    using TargetFactory = std::function<DxTarget::IUnknown*()>;
    static TargetFactory SetFactoryForTesting(TargetFactory factory);

private:
    bool CreateTarget(DxTarget::IUnknown* unknown);

    tessaly::Module m_hModule;
    bool m_bFactoryUsed = false;
    DxTarget::IDxTarget* m_pTarget = nullptr;
    int32_t m_nStatus = 0;
    std::string m_strLoadError;
};
