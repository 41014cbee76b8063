// What ClipRender offers the modules that load it by file name: the class
// factory entry, the two renderer class ids, the interfaces of its two
// renderers and of the frames the video renderer makes. The renderers are
// media-graph sink elements; a caller takes the element through
// IBaseFilter and puts it into its pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/com_unknown.h"

typedef struct _GstElement GstElement;

namespace tessaly::display
{
class Surface;
}

namespace SoundPath
{

constexpr HRESULT kS_FALSE = 1;
constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT kCLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT kCLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT kVFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);

// {BA49F555-4BDD-42A3-A577-3D1203648887} "Tessaly Sound Path Renderer"
constexpr GUID CLSID_SoundPathRenderer = {
    0xBA49F555, 0x4BDD, 0x42A3, {0xA5, 0x77, 0x3D, 0x12, 0x03, 0x64, 0x88, 0x87}};
// {766F6EF0-4D73-4D84-8669-58190D178A1F} "Tessaly Frame Path Renderer"
constexpr GUID CLSID_FramePathRenderer = {
    0x766F6EF0, 0x4D73, 0x4D84, {0x86, 0x69, 0x58, 0x19, 0x0D, 0x17, 0x8A, 0x1F}};
// {3DBCFF4D-CB47-4D7C-A81C-F8A03E9FA65A}
constexpr GUID IID_IRenderFrame = {
    0x3DBCFF4D, 0xCB47, 0x4D7C, {0xA8, 0x1C, 0xF8, 0xA0, 0x3E, 0x9F, 0xA6, 0x5A}};
// {36D46BF5-1579-4AA1-A721-F480F851BA7D}
constexpr GUID IID_ISoundPathRenderer = {
    0x36D46BF5, 0x1579, 0x4AA1, {0xA7, 0x21, 0xF4, 0x80, 0xF8, 0x51, 0xBA, 0x7D}};
// {DFE15586-07A0-41CD-8E69-DA0501EDBEE6}
constexpr GUID IID_IFramePathRenderer = {
    0xDFE15586, 0x07A0, 0x41CD, {0x8E, 0x69, 0xDA, 0x05, 0x01, 0xED, 0xBE, 0xE6}};
// {00000001-0000-0000-C000-000000000046}
constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}: here, a filter that is a sink
// element of the media graph.
constexpr GUID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The subtypes the video renderer knows.
// {32315659-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIASUBTYPE_YV12 = {
    0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {30323449-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIASUBTYPE_I420 = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {32595559-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIASUBTYPE_YUY2 = {
    0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {E436EB7E-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIASUBTYPE_RGB32 = {
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IUnknownPart
{
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknownPart() = default;
};

class IClassFactory : public IUnknownPart
{
public:
    // No outer object is supported (CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(void* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

class IBaseFilter : public IUnknownPart
{
public:
    // The renderer's sink element, held by the filter (a bin it is added
    // to takes a reference of its own).
    virtual GstElement* GetElement() = 0;

protected:
    ~IBaseFilter() = default;
};

class IRenderFrame : public IUnknownPart
{
public:
    // The frame's picture (32-bit, the display's format); null when none
    // could be made.
    virtual std::shared_ptr<tessaly::display::Surface> GetSurface() = 0;
    virtual int64_t GetStartTime() = 0;
    virtual int64_t GetEndTime() = 0;
    virtual int64_t GetMediaStartTime() = 0;
    virtual int64_t GetMediaEndTime() = 0;

protected:
    ~IRenderFrame() = default;
};

// The wave format block of an audio connection.
#pragma pack(push, 1)
struct WaveFormat
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

class ISoundPathRenderer : public IUnknownPart
{
public:
    // Blocks come from new[] and go back with delete[].
    virtual HRESULT GetFormat(uint8_t** block, int32_t* size) = 0;
    virtual HRESULT Read(int32_t wanted, uint8_t** block, int32_t* size) = 0;
    virtual HRESULT GetAvailable(int32_t* count) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT GetThreshold(int32_t* count) = 0;
    virtual HRESULT SetThreshold(int32_t count) = 0;
    virtual HRESULT GetBufferSize(int32_t* count) = 0;
    virtual HRESULT SetBufferSize(int32_t count) = 0;
    virtual HRESULT IsEndOfStream() = 0;
    virtual HRESULT GetTotalReceived(int32_t* count) = 0;

protected:
    ~ISoundPathRenderer() = default;
};

class IFramePathRenderer : public IUnknownPart
{
public:
    // The connection's format: a WaveFormat-like block is not used for
    // video; the block is the caps text of the connection (new[]).
    virtual HRESULT GetFormat(uint8_t** block, int32_t* size) = 0;
    virtual HRESULT GetVideoSize(int32_t* width, int32_t* height) = 0;
    // The oldest queued frame (the caller owns the reference), null when none.
    virtual HRESULT GetNextFrame(IRenderFrame** frame) = 0;
    virtual HRESULT GetFrameCount(int32_t* count) = 0;
    virtual HRESULT GetLowWater(int32_t* count) = 0;
    virtual HRESULT SetLowWater(int32_t count) = 0;
    virtual HRESULT GetHighWater(int32_t* count) = 0;
    virtual HRESULT SetHighWater(int32_t count) = 0;
    // The accepted subtypes as registry-form ids joined by ";".
    virtual HRESULT GetSupportedMediaSubTypes(std::string* list) = 0;
    virtual HRESULT SetSupportedMediaSubTypes(const std::string& list) = 0;
    virtual HRESULT IsEndOfStream() = 0;
    virtual HRESULT GetReservedValues(int32_t* a, int32_t* b, int32_t* c, int32_t* d) = 0;

protected:
    ~IFramePathRenderer() = default;
};

// The factory entry every loader looks up by name.
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

} // namespace SoundPath
