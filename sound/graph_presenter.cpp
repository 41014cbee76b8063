#include "sound/graph_presenter.h"

#include <filesystem>

#include "common/guid.h"
#include "platform/file/user_folders.h"
#include "platform/xml/xml_document.h"
#include "sound/tonekit_strings.h"

namespace
{

// The FFmpeg pseudo-filter's class id in the codec configuration.
constexpr GUID kFFmpegClass = {0x777B09FE, 0x3980, 0x4F01, {0xBD, 0x77, 0xF7, 0xF9, 0xA0, 0x8A, 0x95, 0x94}};

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool CSoundPresenterDirectShow::UsesFFmpeg(const std::string& path)
{
    const std::filesystem::path map = std::filesystem::path(tessaly::LocalApplicationDataFolder()) / "Zvk" /
                                      "Tessaly" / "3.0" / "Mapwright" / "CodecMap.xml";
    tessaly::xml::XmlDocument document;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(map, ec) || !document.LoadFile(map.string()))
        return true;
    // The extension comes from a file name: it is bound as a value of the
    // query, never made part of the query's text.
    const std::string extension = LowerAscii(std::filesystem::path(path).extension().string());
    const tessaly::xml::XmlNode use = document.AsNode().SelectSingleNode(
        "CodecMap/Extensions/Extension[When=$extension]/Use", {{"extension", extension}});
    GUID found{};
    if (!use || !ParseCanonicalGuid(use.GetText(), found))
        return true;
    return found == kFFmpegClass;
}

void CSoundPresenterDirectShow::Load(const std::string& path)
{
    std::lock_guard lock(m_lock);
    m_strFilename = path;
    m_nStartPosition = 0;
    throw tonekit::SoundError(18047);
}

void CSoundPresenterDirectShow::Start()
{
    throw tonekit::SoundError(18053);
}

void CSoundPresenterDirectShow::GetFormat(dsound::WAVEFORMATEX* format)
{
    if (format)
        *format = dsound::WAVEFORMATEX{};
}

void CSoundPresenterDirectShow::SetPositions(int64_t start, int64_t stop)
{
    if (stop != 0 && start > stop)
        throw tonekit::SoundError(18055);
    if (start > 0)
        throw tonekit::SoundError(18056);
    if (stop > 0)
        throw tonekit::SoundError(18057);
}
