// The media graph's vocabulary over GStreamer: class ids of element
// factories, media types of pads (a major type and a subtype made from the
// caps), friendly names of both, and the filter blocks in which the graph
// builder records what it made and what went wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/xml/xml_document.h"

typedef struct _GstElement GstElement;
typedef struct _GstElementFactory GstElementFactory;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;

namespace mediagraph
{

// {73646976-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {73647561-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {E436EB83-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {00000001-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIASUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kZeroGuid = {};

// Makes sure GStreamer is initialised; false when it cannot be.
bool EnsureGstreamer();

// An element factory's class id: a name-based id of its factory name, the
// same in every process. Its friendly name is the factory's long name.
GUID FactoryClassId(const std::string& factoryName);
// The factory of a class id among the registry's element factories (a
// reference the caller releases), or null.
GstElementFactory* FindFactory(const GUID& classId);

// One media type a pad offers: the major type, the subtype and the caps.
struct MediaType
{
    GUID major{};
    GUID subtype{};
    std::string caps; // the caps' text
};
// The media type of one caps structure. Raw video formats and PCM take the
// FOURCC and wave-format subtypes the codec map names; other caps take a
// name-based id of their structure name. With byteStream the major type is
// the byte stream's (a file's content before a splitter).
MediaType MediaTypeOf(const GstCaps* caps, unsigned index, bool byteStream = false);
// The media types the pad offers: its negotiated caps when it has them,
// else the caps of its byte stream (a source's, found by type finding).
std::vector<MediaType> PadMediaTypes(GstPad* pad);
// Marks a source's pad with the caps its file was found to hold.
void SetByteStreamCaps(GstPad* pad, GstCaps* caps);

// ---- friendly names

// The friendly name of the GUID: GuidNamesCustom.xml over GuidNames.xml of
// the codec configuration folder, then the names of factories and caps this
// process met, else the default. One lock guards the names.
std::string GetGuidFriendlyName(const GUID& id, const std::string& defaultText);
std::string LookupGuidName(const std::string& guidText, const std::string& defaultText);
void LoadGuidNames();
// The next lookup reads the files again.
void ReleaseGuidNames();
// Remembers a name of a factory or caps for a GUID the files do not name.
void RememberGuidName(const GUID& id, const std::string& name);

// ---- filter blocks

struct CFilterBlockMessage
{
    int32_t type = 0; // 0 information, 1 warning, 2 error
    int32_t number = 0;
    std::string text;
};

struct CFilterBlockConnection
{
    int32_t direction = 0;       // of the other element's pad: 0 input, 1 output
    GstElement* other = nullptr; // a reference
    GUID otherClassId{};
    GUID major{};
    GUID subtype{};
};

class CFilterBlock
{
public:
    CFilterBlock() = default;
    ~CFilterBlock();
    CFilterBlock(const CFilterBlock&) = delete;
    CFilterBlock& operator=(const CFilterBlock&) = delete;

    void SetFilter(GstElement* element);
    GstElement* GetFilter() const { return m_filter; }
    void SetLookupType(int32_t type) { m_nLookupType = type; }
    int32_t GetLookupType() const { return m_nLookupType; }
    void SetDmoGuid(const GUID& id) { m_dmo = id; }
    const GUID& GetDmoGuid() const { return m_dmo; }
    void AddMessage(int32_t type, int32_t number, std::string text);
    // Records the pad's element and direction and the media type it is
    // connected with; nothing for no pad.
    void AddConnection(GstPad* pad);
    GUID GetClassID() const;
    std::string GetFriendlyName() const;
    int32_t GetNumErrors() const;
    int32_t GetNumWarnings() const;
    const std::vector<CFilterBlockMessage>& GetMessages() const { return m_messages; }
    const std::vector<CFilterBlockConnection>& GetConnections() const { return m_connections; }
    void WriteXml(const tessaly::xml::XmlNode& parent) const;

private:
    int32_t m_nLookupType = 0;
    GstElement* m_filter = nullptr;
    std::vector<CFilterBlockMessage> m_messages;
    std::vector<CFilterBlockConnection> m_connections;
    GUID m_dmo{};
};

using FilterBlocks = std::vector<std::shared_ptr<CFilterBlock>>;

// The identity of an element within a report.
uint32_t ElementId(GstElement* element);

} // namespace mediagraph
