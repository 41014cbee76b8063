// The codec configuration that the codec-configuration tool writes per user
// (CodecMap.xml, Options.xml): which player a movie file's extension goes
// to, the decoder, splitter and blacklist entries the media graphs follow,
// and the graph options with the context values that override them. Only
// read here, never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/guid.h"
#include "platform/xml/xml_document.h"

class CZvkGraphBuilder
{
public:
    // Kinds of media type whose decoder the map names.
    enum class MajorType
    {
        Video,
        Audio,
        Stream,
        Other
    };

    // Reads the codec map of the user's folder; a missing or broken file
    // leaves the builder without one.
    CZvkGraphBuilder();
    // Uses the given document in place of the user's file.
    explicit CZvkGraphBuilder(tessaly::xml::XmlDocument document);

    bool HasCodecMap() const { return m_codecMap.has_value(); }

    // The configuration's folder and files, built anew at every call.
    static std::string GetConfigurationFolder();
    static std::string GetCodecMapPath();
    static std::string GetOptionsPath();

    // The class id the map names for a subtype ({...} text, matched as
    // written in upper case); none for no map, no entry, a text that is no
    // class id or the all-zero id.
    std::optional<GUID> LookupCodec(MajorType major, const GUID& subtype) const;
    // The source (or the FFmpeg marker) the map names for an extension with
    // its dot, looked up in lower case; none for no map, no entry or a text
    // that is no class id. The all-zero id is returned as found.
    std::optional<GUID> LookupExtension(std::string_view extension) const;
    // True for none or the FFmpeg marker id.
    static bool IsFFmpegId(const std::optional<GUID>& id);
    bool UsesFFmpegForExtension(std::string_view extension) const;
    bool IsBlacklisted(const GUID& id) const;
    bool IsDmoFilter(const GUID& id) const;

    // The option's text: the context value (while the run holds objects),
    // else the first non-empty text in Options.xml, else empty.
    static std::string GetOption(std::string_view contextKey, std::string_view optionName);
    static bool GetCreateAudioVideoReport();
    static bool GetSkipAudio();
    static bool GetAudioEndPoint();
    static bool GetVideoEndPoint();
    static int32_t GetVideoRendererOption();

    // The FFmpeg marker id {777B09FE-3980-4F01-BD77-F7F9A08A9594}.
    static const GUID& FFmpegId();

private:
    std::optional<tessaly::xml::XmlDocument> m_codecMap;
};
