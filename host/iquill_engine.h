// The engine interface of the script host TrialCore: a host program loads
// TrialCore.so, calls GetQuillEngine and compiles or runs experiment scripts
// through IQuillEngine. Reference-counted, released by the side that
// received it; no exception crosses it.
#pragma once

#include "platform/export.h"

#include <csignal>
#include <cstdint>
#include <string>

namespace tessaly
{

using HRESULT = int32_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VariantTrue = -1;
constexpr VARIANT_BOOL VariantFalse = 0;

constexpr HRESULT HrOk = 0;
constexpr HRESULT HrFalse = 1;
constexpr HRESULT HrNoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT HrPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT HrFail = static_cast<HRESULT>(0x80004005u);
// A dispatch exception: the call failed with the ExceptionInfo the object recorded.
constexpr HRESULT HrDispatchException = static_cast<HRESULT>(0x80020009u);
// GetQuillEngine's result when the engine object cannot be allocated.
constexpr HRESULT HrEngineNotAllocated = -187;

// The persist version every extension module must report to be loaded.
constexpr int32_t QuillRuntimeVersionPersist = 301;

// An interface identifier in its registry layout.
struct InterfaceId
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const InterfaceId& a, const InterfaceId& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i])
                return false;
        return true;
    }
};

// {00000000-0000-0000-C000-000000000046}
constexpr InterfaceId IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {94133E40-36FA-11D4-8ABB-0001025E966C}
constexpr InterfaceId IID_IQuillEngine = {
    0x94133E40, 0x36FA, 0x11D4, {0x8A, 0xBB, 0x00, 0x01, 0x02, 0x5E, 0x96, 0x6C}};
// {00020400-0000-0000-C000-000000000046}
constexpr InterfaceId IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The null id that late-bound calls pass as their reserved interface id.
constexpr InterfaceId IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// What a dispatch exception carries: its code, the source and the text.
struct ExceptionInfo
{
    uint16_t code = 0;
    std::string source;
    std::string description;
};

class IUnknown
{
public:
    // Gives the object's interface `iid` with a reference added, or
    // HrNoInterface and null; HrPointer when `object` is null.
    virtual HRESULT QueryInterface(const InterfaceId& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    // Releasing the last reference of the engine shuts its script objects
    // down, ends every extension module (Term) and frees the modules.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Type information of an interface, as a type library describes it: the
// standard late-bound dispatch over an interface runs through it.
class ITypeInfo : public IUnknown
{
public:
    // The member's id, then its named parameters' ids, for `names` (the
    // member first); an unknown name gives -1 and HrFail.
    virtual HRESULT GetIDsOfNames(const char* const* names, uint32_t count, int32_t* ids) = 0;
    // Calls member `member` of `instance` (the interface this describes)
    // with the caller's arguments and result as dispatch passes them.
    virtual HRESULT Invoke(void* instance, int32_t member, uint16_t flags, void* arguments, void* result,
                           ExceptionInfo* exception, uint32_t* argumentError) = 0;

protected:
    ~ITypeInfo() = default;
};

// Late-bound access to an object, through its type information.
class IDispatch : public IUnknown
{
public:
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    // The type information with a reference added for the caller.
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(const InterfaceId& reserved, const char* const* names, uint32_t count,
                                  uint32_t locale, int32_t* ids) = 0;
    virtual HRESULT Invoke(int32_t member, const InterfaceId& reserved, uint32_t locale, uint16_t flags,
                           void* arguments, void* result, ExceptionInfo* exception,
                           uint32_t* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

// Scripts are UTF-8, zero-terminated, in the sectioned script-file form.
// Null optional out-pointers are skipped; texts are returned as new strings
// owned by the caller. Both return HrOk, or HrPointer (and do nothing) when
// `succeeded` is null, or HrDispatchException (code 1000, "Unable to Compile
// on this version of Windows" or "Unable to Run on ...", read through
// IQuillEngineHost::GetLastException) when the system's kernel is older than
// the run time supports; every failure of the work itself is reported
// through `succeeded` (VariantTrue or VariantFalse) and the out-parameters.
// The late-bound half (IDispatch) finds no type library on this system:
// GetTypeInfo, GetIDsOfNames and Invoke answer HrFail, and callers use
// these operations directly.
class IQuillEngine : public IDispatch
{
public:
    // Checks the script without running it. `errorLine` counts script lines
    // (0 when the engine named no line).
    virtual HRESULT Compile(const char* scriptText, int32_t* errorLine, int32_t* errorColumn,
                            std::string* errorText, VARIANT_BOOL* succeeded) = 0;

    // Compiles and runs the script on the calling thread and returns when it
    // has ended. `errorNumber` is 0 when compile and run succeeded, else the
    // compile or run-time error's number with its text in `errorText`;
    // `outputFiles` is the ";"-joined list of the run's output files. Files
    // the script writes with relative names land in the current folder.
    virtual HRESULT Run(const char* scriptText, int32_t* errorLine, int32_t* errorNumber,
                        std::string* errorText, std::string* outputFiles, VARIANT_BOOL* succeeded) = 0;

protected:
    ~IQuillEngine() = default;
};

// {3E0B7A52-1C4D-4F8E-9B61-2D7C5A90E413}
constexpr InterfaceId IID_IQuillEngineHost = {
    0x3E0B7A52, 0x1C4D, 0x4F8E, {0x9B, 0x61, 0x2D, 0x7C, 0x5A, 0x90, 0xE4, 0x13}};

// What a host program that shows the run itself connects to (queried from
// the engine object with IID_IQuillEngineHost): the status texts ("Compiling
// line N...", "Running...", "Ready") and every text the script prints to
// the debug output, each delivered on the calling thread while Compile or
// Run works. Null removes a callback.
class IQuillEngineHost : public IUnknown
{
public:
    using TextCallback = void (*)(void* data, const char* text);
    virtual void SetStatusCallback(TextCallback callback, void* data) = 0;
    virtual void SetDebugOutputCallback(TextCallback callback, void* data) = 0;
    // A flag the host program's signal handlers set (null: none). Every
    // pass of a run's loop reads it; once it is non-zero the run ends as
    // the abort sequence ends it (error 10004, "Experiment terminated by
    // user") at its next statement or wait: its files closed, its clock
    // stopped.
    virtual void SetStopRequest(const volatile std::sig_atomic_t* flag) = 0;
    // The number of the last Compile's error (0 when it compiled).
    virtual int32_t GetCompileErrorNumber() = 0;
    // The dispatch exception the last Compile or Run answered
    // HrDispatchException with; false when it answered none.
    virtual bool GetLastException(ExceptionInfo* exception) = 0;
    // What the last Run could not do with the run's data, one line each (a
    // data file that did not convert: why, and that its text log is kept);
    // empty when nothing. A run can succeed and still have these.
    virtual std::string GetRunNotices() = 0;

protected:
    ~IQuillEngineHost() = default;
};

// The exports' types, for lookup by name on the library's own handle.
using GetQuillEngineFunction = IUnknown* (*)(HRESULT* result);
using GetRuntimeVersionPersistFunction = int32_t (*)();
using DllCanUnloadNowFunction = HRESULT (*)();

} // namespace tessaly

// Creates the engine object and returns its IQuillEngine interface typed as
// IUnknown (callers query it for IID_IQuillEngine); `result` (optional)
// receives the outcome. On failure returns null with a negative result.
TESSALY_C_EXPORT tessaly::IUnknown* GetQuillEngine(tessaly::HRESULT* result);

// HrFalse while an engine object exists, else HrOk.
TESSALY_C_EXPORT tessaly::HRESULT DllCanUnloadNow();

// QuillRuntimeVersionPersist.
TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist();
