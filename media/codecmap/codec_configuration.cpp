// The codec configuration's files, lookups and options.
#include "media/codecmap/codec_configuration.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/integer.h"
#include "core/object/rte_object.h"
#include "core/runtime/context_values.h"
#include "platform/file/user_folders.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{
constexpr GUID kFFmpegId = {0x777B09FE, 0x3980, 0x4F01, {0xBD, 0x77, 0xF7, 0xF9, 0xA0, 0x8A, 0x95, 0x94}};
// An entry of all zeros counts as "no codec" in LookupCodec and is answered with none.
constexpr GUID kZeroId = {};

// Returns none unless the text parses as a canonical class id.
std::optional<GUID> ParseUse(const std::string& text)
{
    GUID id{};
    if (!ParseCanonicalGuid(text, id))
        return std::nullopt;
    return id;
}

// The folder is computed again on every call, so a change to the user folders takes effect at
// once.
std::string ConfigurationFile(const char* name)
{
    return (std::filesystem::path(CZvkGraphBuilder::GetConfigurationFolder()) / name).string();
}

// Whether the query selects a node; the id reaches it as a variable.
bool Selects(const std::optional<XmlDocument>& map, const char* query, const GUID& id)
{
    // Without a codec map nothing matches. The id is passed to the query as the variable $id in
    // canonical text, not pasted into the query string.
    if (!map)
        return false;
    return !map->AsNode().SelectNodes(query, {{"id", CanonicalGuidText(id)}}).empty();
}

bool LogicalOption(std::string_view key, std::string_view name, bool byDefault)
{
    // An empty option text, whether missing or blank, falls back to byDefault.
    const std::string text = CZvkGraphBuilder::GetOption(key, name);
    return text.empty() ? byDefault : qzxGetLogical(text);
}
} // namespace

const GUID& CZvkGraphBuilder::FFmpegId()
{
    return kFFmpegId;
}

std::string CZvkGraphBuilder::GetConfigurationFolder()
{
    // The user's local application data, else the current folder.
    std::filesystem::path base = tessaly::LocalApplicationDataFolder();
    if (base.empty())
    {
        std::error_code error;
        // If the current folder cannot be read either, base is an empty path and the result is the
        // relative path Zvk/Tessaly/3.0/Mapwright.
        base = std::filesystem::current_path(error);
    }
    return (base / "Zvk" / "Tessaly" / "3.0" / "Mapwright").string();
}

std::string CZvkGraphBuilder::GetCodecMapPath()
{
    return ConfigurationFile("CodecMap.xml");
}

std::string CZvkGraphBuilder::GetOptionsPath()
{
    return ConfigurationFile("Options.xml");
}

std::optional<GUID> CZvkGraphBuilder::LookupCodec(MajorType major, const GUID& subtype) const
{
    const char* query = nullptr;
    // Each major type has its own section of the map. Other has no query, so its lookup always
    // gives none.
    switch (major)
    {
    case MajorType::Video:
        query = "CodecMap/Videos/Video[When=$when]/Use";
        break;
    case MajorType::Audio:
        query = "CodecMap/Audios/Audio[When=$when]/Use";
        break;
    case MajorType::Stream:
        query = "CodecMap/Streams/Stream[When=$when]/Use";
        break;
    case MajorType::Other:
        break;
    }
    if (!query || !m_codecMap)
        return std::nullopt;
    const XmlNode use = m_codecMap->AsNode().SelectSingleNode(query, {{"when", CanonicalGuidText(subtype)}});
    if (!use)
        return std::nullopt;
    std::optional<GUID> id = ParseUse(use.GetText());
    // An all-zero Use means the map explicitly names no codec, which is answered the same as
    // having no entry.
    if (id && *id == kZeroId)
        return std::nullopt;
    return id;
}

std::optional<GUID> CZvkGraphBuilder::LookupExtension(std::string_view extension) const
{
    if (!m_codecMap)
        return std::nullopt;
    std::string lower(extension);
    // Lower-cases the extension before the lookup, so ".AVI" finds an entry written as ".avi". The
    // unsigned char cast keeps tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const XmlNode use = m_codecMap->AsNode().SelectSingleNode("CodecMap/Extensions/Extension[When=$when]/Use",
                                                              {{"when", lower}});
    if (!use)
        return std::nullopt;
    return ParseUse(use.GetText());
}

bool CZvkGraphBuilder::IsFFmpegId(const std::optional<GUID>& id)
{
    // No map, no entry or an unreadable Use all count as FFmpeg, so an extension the map does not
    // know, such as ".xyz", plays through FFmpeg.
    return !id || *id == kFFmpegId;
}

bool CZvkGraphBuilder::UsesFFmpegForExtension(std::string_view extension) const
{
    return IsFFmpegId(LookupExtension(extension));
}

bool CZvkGraphBuilder::IsBlacklisted(const GUID& id) const
{
    return Selects(m_codecMap, "CodecMap/BlacklistFilters/BlacklistFilter[Guid=$id]", id);
}

bool CZvkGraphBuilder::IsDmoFilter(const GUID& id) const
{
    return Selects(m_codecMap, "CodecMap/Filters/FilterInfo[Guid=$id and Dmo=1]", id);
}

std::string CZvkGraphBuilder::GetOption(std::string_view contextKey, std::string_view optionName)
{
    // Outside a run (no objects) the context is not asked.
    std::string value;
    // The context is consulted only while runtime objects exist. Its non-empty value overrides
    // Options.xml.
    if (CRteObject::GetRteObjectCount() != 0)
        value = qzxGetContextValue(contextKey);
    if (!value.empty())
        return value;
    // Options.xml is read afresh on every call. If the file is missing or broken, the result is
    // empty.
    XmlDocument options;
    if (!options.LoadFile(GetOptionsPath()))
        return value;
    for (const XmlNode& node : options.AsNode().SelectNodes("Options"))
    {
        // Finds the child element whose name equals optionName, passed as the variable $name. The
        // first Options node with a non-empty text for it wins.
        const XmlNode child = node.SelectSingleNode("*[name()=$name]", {{"name", std::string(optionName)}});
        value = child ? child.GetText() : std::string();
        if (!value.empty())
            return value;
    }
    return value;
}

bool CZvkGraphBuilder::GetCreateAudioVideoReport()
{
    return LogicalOption("Movie.GenerateReport", "CreateAudioVideoReport", true);
}

bool CZvkGraphBuilder::GetSkipAudio()
{
    return LogicalOption("Movie.VideoRenderer.SkipAudio", "SkipAudio", false);
}

bool CZvkGraphBuilder::GetAudioEndPoint()
{
    return LogicalOption("Movie.VideoRenderer.AudioEndPoint", "AudioEndPoint", false);
}

bool CZvkGraphBuilder::GetVideoEndPoint()
{
    return LogicalOption("Movie.AudioRenderer.VideoEndPoint", "VideoEndPoint", true);
}

int32_t CZvkGraphBuilder::GetVideoRendererOption()
{
    const std::string text = GetOption("Movie.VideoRenderer", "VideoRenderer");
    // Without a setting, 2 is used; otherwise the text's integer as CInteger32 reads it.
    return text.empty() ? 2 : CInteger32(text, 0).m_nValue;
}
