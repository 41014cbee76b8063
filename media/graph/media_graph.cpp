// Class ids, media types, friendly names and filter blocks of the media graph.
#include "media/graph/media_graph.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "common/persist_xml.h"
#include "media/cliprender/clip_render.h"
#include "media/codecmap/codec_configuration.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace mediagraph
{
namespace
{
// Joins the first 32 hex digits into the braced 8-4-4-4-12 form that ParseCanonicalGuid reads; id
// starts zeroed, and any characters past the 32nd are dropped.
GUID FromHex(const std::string& hex)
{
    GUID id{};
    ParseCanonicalGuid("{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                           hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}",
                       id);
    return id;
}

// A name-based id (SHA-1, version 5) of the text.
GUID NameBasedId(const std::string& text)
{
    // The SHA-1 hex digest has 40 digits; only the first 32 are kept. The digit at index 12 is
    // then forced to '5', and the one at index 16 is mapped onto "89ab" by its low two bits. For
    // example, 'e' (14) gives 14 & 3 = 2, which becomes 'a'. The same text always gives the same
    // id.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, text.c_str(), -1);
    std::string hex(digest, 32);
    g_free(digest);
    hex[12] = '5';
    const char variant[] = "89ab";
    hex[16] = variant[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
    return FromHex(hex);
}

// Puts the fourcc in the first field and keeps the other fields fixed, so each fourcc maps to
// exactly one id.
GUID FourccId(uint32_t fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr GUID kRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Records the name and passes the id through, so an id can be named right where it is built.
GUID Remembered(GUID id, const std::string& name)
{
    RememberGuidName(id, name);
    return id;
}

// ---- the names' state, under one lock

std::mutex g_namesLock;
// Stays empty until the first load. After that it holds a document even when the files fail to
// load, so lookups can dereference it without checking.
std::optional<XmlDocument> g_names;
// Names learned at run time from GStreamer metadata, keyed by canonical GUID text. Lookups fall
// back to this map only when the XML has no entry.
std::map<std::string, std::string> g_remembered;

// The caller must hold g_namesLock. The empty document is emplaced before any file is read, so a
// failed load is not retried until ReleaseGuidNames. If the standard file is missing, the custom
// file is ignored; if only the custom file is missing, the standard names are used alone.
void LoadGuidNamesLocked()
{
    if (g_names)
        return;
    const std::filesystem::path folder = CZvkGraphBuilder::GetConfigurationFolder();
    g_names.emplace();
    XmlDocument standard;
    if (!standard.LoadFile((folder / "GuidNames.xml").string()))
        return;
    g_names = standard;
    XmlDocument custom;
    if (!custom.LoadFile((folder / "GuidNamesCustom.xml").string()))
        return;
    XmlNode root = g_names->AsNode().SelectSingleNode("GuidNames");
    if (!root)
        return;
    for (const XmlNode& node : custom.AsNode().SelectNodes("GuidNames/GuidName"))
    {
        const std::string text = PersistXML_GetText(node, "Guid", "");
        if (text.empty())
            continue;
        // A custom entry whose Guid text matches a standard entry replaces it: the standard node
        // is removed and the custom copy is appended at the end of the root.
        const XmlNode standardNode =
            g_names->AsNode().SelectSingleNode("GuidNames/GuidName[Guid=$g]", {{"g", text}});
        if (standardNode)
        {
            XmlNode parent = standardNode.GetParent();
            parent.RemoveChild(standardNode);
        }
        // The entry is copied in: a node of the custom document cannot be
        // moved into the merged one.
        root.AppendCopy(node);
    }
}
} // namespace

// The function-local static runs gst_init_check once, even with concurrent callers, and caches the
// result, so a failed initialisation is reported again and never retried.
bool EnsureGstreamer()
{
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

GUID FactoryClassId(const std::string& factoryName)
{
    return NameBasedId("GStreamer element factory " + factoryName);
}

// Scans every registered element factory and hashes each name until the first match, so the cost
// grows with the registry. On success the caller owns one reference to the returned factory.
GstElementFactory* FindFactory(const GUID& classId)
{
    if (!EnsureGstreamer())
        return nullptr;
    GList* factories = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    GstElementFactory* found = nullptr;
    for (GList* item = factories; item && !found; item = item->next)
    {
        // The ref is taken before gst_plugin_feature_list_free, because freeing the list releases
        // the references the list held.
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (FactoryClassId(GST_OBJECT_NAME(factory)) == classId)
            found = GST_ELEMENT_FACTORY(gst_object_ref(factory));
    }
    gst_plugin_feature_list_free(factories);
    if (found)
        RememberGuidName(classId, gst_element_factory_get_metadata(found, GST_ELEMENT_METADATA_LONGNAME));
    return found;
}

// An index past the last structure, or null caps, returns a default MediaType. The caps text
// records only the chosen structure, not the whole caps.
MediaType MediaTypeOf(const GstCaps* caps, unsigned index, bool byteStream)
{
    MediaType type;
    if (!caps || index >= gst_caps_get_size(caps))
        return type;
    const GstStructure* structure = gst_caps_get_structure(caps, index);
    const std::string name = gst_structure_get_name(structure);
    GstCaps* one = gst_caps_copy_nth(caps, index);
    gchar* text = gst_caps_to_string(one);
    type.caps = text ? text : "";
    g_free(text);
    gst_caps_unref(one);
    // For "video/x-raw" the prefix is "video". A name with no '/' is used whole as its own prefix.
    const std::string prefix = name.substr(0, name.find('/'));
    // The byteStream flag overrides the major type, whatever the caps name; the subtype is still
    // derived from the caps below.
    if (byteStream)
        type.major = MEDIATYPE_Stream;
    else if (prefix == "video" || prefix == "image")
        type.major = MEDIATYPE_Video;
    else if (prefix == "audio")
        type.major = MEDIATYPE_Audio;
    else
        type.major = Remembered(NameBasedId("GStreamer media " + prefix), prefix);
    const char* format = gst_structure_get_string(structure, "format");
    if (name == "video/x-raw" && format)
    {
        // BGRx is tested before the fourcc, so it always maps to kRgb32. Formats whose fourcc is
        // zero fall back to a name-based id built from the caps name and format.
        const GstVideoFormat video = gst_video_format_from_string(format);
        const uint32_t fourcc = gst_video_format_to_fourcc(video);
        if (video == GST_VIDEO_FORMAT_BGRx)
            type.subtype = kRgb32;
        else if (fourcc)
            type.subtype = FourccId(fourcc);
        else
            type.subtype = NameBasedId("GStreamer caps " + name + " " + format);
        RememberGuidName(type.subtype, name + " " + format);
        return type;
    }
    // This branch returns without recording a name for the PCM and float subtypes; only the
    // name-based fallback is remembered.
    if (name == "audio/x-raw" && format)
    {
        const std::string f = format;
        if (f == "S16LE" || f == "U8" || f == "S24LE" || f == "S32LE")
            type.subtype = MEDIASUBTYPE_PCM;
        else if (f == "F32LE" || f == "F64LE")
            type.subtype = kIeeeFloat;
        else
            type.subtype = Remembered(NameBasedId("GStreamer caps " + name + " " + f), name + " " + f);
        return type;
    }
    // Any other caps name gets a name-based subtype, for example "GStreamer caps audio/mpeg".
    if (name == "video/x-h264")
        type.subtype = FourccId(GST_MAKE_FOURCC('H', '2', '6', '4'));
    else if (name == "image/jpeg")
        type.subtype = FourccId(GST_MAKE_FOURCC('M', 'J', 'P', 'G'));
    else
        type.subtype = NameBasedId("GStreamer caps " + name);
    RememberGuidName(type.subtype, name);
    return type;
}

namespace
{
GQuark ByteStreamQuark()
{
    // GLib keeps the quark's name for the life of the process: a copy of
    // it, since this module's own text goes when the module is unloaded
    // and loaded again (GLib would compare against freed memory).
    static const GQuark quark = g_quark_from_string("tessaly-byte-stream-caps");
    return quark;
}
} // namespace

// The pad holds its own reference to the caps. Setting new caps makes GLib run the destroy notify
// on the old value, and the pad's disposal releases the last value.
void SetByteStreamCaps(GstPad* pad, GstCaps* caps)
{
    g_object_set_qdata_full(G_OBJECT(pad), ByteStreamQuark(), gst_caps_ref(caps),
                            reinterpret_cast<GDestroyNotify>(gst_caps_unref));
}

// Caps stored by SetByteStreamCaps take precedence over negotiated caps, and each of their
// structures is reported as a byte stream. The stored caps are only borrowed here, so they are not
// unreffed.
std::vector<MediaType> PadMediaTypes(GstPad* pad)
{
    std::vector<MediaType> types;
    if (!pad)
        return types;
    if (auto* stream = static_cast<GstCaps*>(g_object_get_qdata(G_OBJECT(pad), ByteStreamQuark())))
    {
        for (unsigned i = 0; i < gst_caps_get_size(stream); ++i)
            types.push_back(MediaTypeOf(stream, i, true));
        return types;
    }
    // Returns a new reference, or null before caps are negotiated, which yields an empty list.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return types;
    for (unsigned i = 0; i < gst_caps_get_size(caps); ++i)
        types.push_back(MediaTypeOf(caps, i));
    gst_caps_unref(caps);
    return types;
}

// ---- friendly names

void RememberGuidName(const GUID& id, const std::string& name)
{
    std::lock_guard<std::mutex> hold(g_namesLock);
    // emplace keeps the first name stored for an id; later names for the same id are ignored.
    g_remembered.emplace(CanonicalGuidText(id), name);
}

void LoadGuidNames()
{
    std::lock_guard<std::mutex> hold(g_namesLock);
    LoadGuidNamesLocked();
}

// Only the XML document is dropped, so the next lookup reads the files again. Names remembered at
// run time stay.
void ReleaseGuidNames()
{
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_names.reset();
}

std::string LookupGuidName(const std::string& guidText, const std::string& defaultText)
{
    std::lock_guard<std::mutex> hold(g_namesLock);
    LoadGuidNamesLocked();
    // The match is on the exact text of the Guid element, so guidText must be written the same way
    // as in the files.
    const XmlNode node = g_names->AsNode().SelectSingleNode("GuidNames/GuidName[Guid=$g]", {{"g", guidText}});
    if (node)
        return PersistXML_GetText(node, "FriendlyName", defaultText);
    const auto remembered = g_remembered.find(guidText);
    return remembered != g_remembered.end() ? remembered->second : defaultText;
}

std::string GetGuidFriendlyName(const GUID& id, const std::string& defaultText)
{
    return LookupGuidName(CanonicalGuidText(id), defaultText);
}

// ---- filter blocks

uint32_t ElementId(GstElement* element)
{
    // Derived from the element's address, so it is stable only while the element lives. A null
    // element gives 0.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(element));
}

namespace
{
// Also records each element's long name, so later friendly-name lookups can find it.
GUID ElementClassId(GstElement* element)
{
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    if (factory)
    {
        const GUID id = FactoryClassId(GST_OBJECT_NAME(factory));
        RememberGuidName(id, gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
        return id;
    }
    // Reached with a non-null element only when it has no factory; a null element gets the zero
    // GUID.
    if (!element)
        return kZeroGuid;
    // ClipRender's renderers, made without a factory, by their class ids.
    const std::string type = G_OBJECT_TYPE_NAME(element);
    if (type == "TessalyFramePathSink")
        return SoundPath::CLSID_FramePathRenderer;
    if (type == "TessalySoundPathSink")
        return SoundPath::CLSID_SoundPathRenderer;
    const GUID id = NameBasedId(std::string("GStreamer element type ") + G_OBJECT_TYPE_NAME(element));
    if (const gchar* name =
            gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_LONGNAME))
        RememberGuidName(id, name);
    return id;
}
} // namespace

// Releases the filter reference and each connection's peer reference taken in SetFilter and
// AddConnection.
CFilterBlock::~CFilterBlock()
{
    if (m_filter)
        gst_object_unref(m_filter);
    for (CFilterBlockConnection& connection : m_connections)
        if (connection.other)
            gst_object_unref(connection.other);
}

// The new element is reffed before the old one is unreffed, so passing the current filter again
// cannot free it in between.
void CFilterBlock::SetFilter(GstElement* element)
{
    if (element)
        gst_object_ref(element);
    if (m_filter)
        gst_object_unref(m_filter);
    m_filter = element;
}

void CFilterBlock::AddMessage(int32_t type, int32_t number, std::string text)
{
    m_messages.push_back({type, number, std::move(text)});
}

// Records the element that owns the given pad, together with that pad's direction: 1 for a source
// pad, 0 otherwise. Only the first caps structure sets the types; without current caps they keep
// their defaults.
void CFilterBlock::AddConnection(GstPad* pad)
{
    if (!pad)
        return;
    CFilterBlockConnection connection;
    // May return null if the pad has no parent; the destructor and ElementClassId both accept
    // null.
    GstElement* owner = gst_pad_get_parent_element(pad);
    connection.other = owner; // the reference the call gave
    connection.otherClassId = ElementClassId(owner);
    connection.direction = gst_pad_get_direction(pad) == GST_PAD_SRC ? 1 : 0;
    if (GstCaps* caps = gst_pad_get_current_caps(pad))
    {
        const MediaType type = MediaTypeOf(caps, 0);
        connection.major = type.major;
        connection.subtype = type.subtype;
        gst_caps_unref(caps);
    }
    m_connections.push_back(connection);
}

GUID CFilterBlock::GetClassID() const
{
    return ElementClassId(m_filter);
}

std::string CFilterBlock::GetFriendlyName() const
{
    return GetGuidFriendlyName(GetClassID(), "Unknown");
}

// Messages of type 2 count as errors and type 1 as warnings; any other type is counted by neither
// method.
int32_t CFilterBlock::GetNumErrors() const
{
    int32_t count = 0;
    for (const CFilterBlockMessage& message : m_messages)
        count += message.type == 2;
    return count;
}

int32_t CFilterBlock::GetNumWarnings() const
{
    int32_t count = 0;
    for (const CFilterBlockMessage& message : m_messages)
        count += message.type == 1;
    return count;
}

namespace
{
// Friendly names default to an empty string when no name is known.
void WriteType(const XmlNode& parent, const GUID& major, const GUID& subtype)
{
    PersistXML_SetString(parent, "MajorType", CanonicalGuidText(major).c_str(), false);
    PersistXML_SetString(parent, "MajorTypeFriendly", GetGuidFriendlyName(major, "").c_str(), false);
    PersistXML_SetString(parent, "SubType", CanonicalGuidText(subtype).c_str(), false);
    PersistXML_SetString(parent, "SubTypeFriendly", GetGuidFriendlyName(subtype, "").c_str(), false);
}
} // namespace

void CFilterBlock::WriteXml(const XmlNode& parent) const
{
    const XmlNode block = PersistXML_GetOrCreateChild(parent, "FilterBlock", false);
    if (!block)
        return;
    const GUID classId = GetClassID();
    PersistXML_SetUInt(block, "ID", ElementId(m_filter), false);
    PersistXML_SetString(block, "Source", CanonicalGuidText(classId).c_str(), false);
    PersistXML_SetString(block, "SourceFriendlyName", GetGuidFriendlyName(classId, "Unknown").c_str(), false);
    // The DMO fields are written only when m_dmo is not the zero GUID.
    if (!(m_dmo == kZeroGuid))
    {
        PersistXML_SetString(block, "DmoGuid", CanonicalGuidText(m_dmo).c_str(), false);
        PersistXML_SetString(block, "DmoFriendlyName", GetGuidFriendlyName(m_dmo, "None").c_str(), false);
    }
    PersistXML_SetInt(block, "LookupType", m_nLookupType, false);
    PersistXML_SetUInt(block, "NumWarnings", static_cast<uint32_t>(GetNumWarnings()), false);
    PersistXML_SetUInt(block, "NumErrors", static_cast<uint32_t>(GetNumErrors()), false);
    const XmlNode connections = PersistXML_GetOrCreateChild(block, "Connections", false);
    for (const CFilterBlockConnection& c : m_connections)
    {
        const XmlNode node = PersistXML_GetOrCreateChild(connections, "Connection", false);
        PersistXML_SetUInt(node, "ConnectedToID", ElementId(c.other), false);
        PersistXML_SetString(node, "ConnectedToGuid", CanonicalGuidText(c.otherClassId).c_str(), false);
        PersistXML_SetString(node, "ConnectedToFriendly", GetGuidFriendlyName(c.otherClassId, "").c_str(),
                             false);
        PersistXML_SetInt(node, "Direction", c.direction, false);
        WriteType(node, c.major, c.subtype);
    }
    const XmlNode messages = PersistXML_GetOrCreateChild(block, "Messages", false);
    for (const CFilterBlockMessage& m : m_messages)
    {
        const XmlNode node = PersistXML_GetOrCreateChild(messages, "Message", false);
        PersistXML_SetInt(node, "Type", m.type, false);
        PersistXML_SetUInt(node, "Number", static_cast<uint32_t>(m.number), false);
        PersistXML_SetString(node, "Message", m.text.c_str(), false);
    }
    // The Pins node is created even without a filter, so a block with no element still has an
    // empty Pins entry.
    const XmlNode pins = PersistXML_GetOrCreateChild(block, "Pins", false);
    if (!m_filter)
        return;
    GstIterator* it = gst_element_iterate_pads(m_filter);
    GValue item = G_VALUE_INIT;
    // Only GST_ITERATOR_OK items are written; a resync, error or done result ends the loop.
    // g_value_reset drops each pad's reference before the next item is fetched.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
    {
        auto* pad = GST_PAD(g_value_get_object(&item));
        const XmlNode pin = PersistXML_GetOrCreateChild(pins, "Pin", false);
        PersistXML_SetInt(pin, "Direction", gst_pad_get_direction(pad) == GST_PAD_SRC ? 1 : 0, false);
        const XmlNode types = PersistXML_GetOrCreateChild(pin, "MediaTypes", false);
        for (const MediaType& type : PadMediaTypes(pad))
            WriteType(PersistXML_GetOrCreateChild(types, "MediaType", false), type.major, type.subtype);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

} // namespace mediagraph
