/*
 * Reads a paradigm container: a file split into two halves, one holding the enciphered text of a
 * JSON manifest and the other holding the 8-byte key and vector. ParseContainer finds the body and
 * the key from byte-level rules, and BuildContainer lays bytes out so that ParseContainer reads
 * them back. Load reads the file, parses it, normalizes the result and only then stores the
 * manifest that the property and file queries read. A manifest that cannot be found or parsed
 * becomes an empty one flagged as damaged, not an error.
 */
#include "launcher/paradigm_info.h"

#include "launcher/des_cbc.h"
#include "launcher/launcher_utils.h"
#include "launcher/messages.h"
#include "launcher/zvk_simple_exception.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace trialplayer
{

namespace
{
constexpr size_t kMarkerByte = 2;
constexpr size_t kKeyOffsetByte = 1;
constexpr size_t kKeyBase = 4;
} // namespace

// Starting with empty arrays lets the queries answer before any Load, with no properties and no
// files.
CParadigmInfo::CParadigmInfo()
    : m_manifest({{"properties", nlohmann::json::array()}, {"files", nlohmann::json::array()}})
{
}

nlohmann::json CParadigmInfo::ParseContainer(const std::vector<uint8_t>& bytes)
{
    const size_t n = static_cast<uint32_t>(bytes.size());
    const size_t h = n / 2;
    nlohmann::json manifest;
    // Both halves must hold the marker byte and the key-offset byte; a
    // shorter file has no manifest.
    if (h > kMarkerByte)
    {
        // The low bit of byte 2 of the first half chooses the layout: when it is set, the body is
        // the first half and the key lies in the second. Example: n = 200, h = 100 and byte 1 = 64
        // put the key at 100 + 8 + 4 = 112 and the vector at 120, and 112 + 16 = 128 fits.
        const uint8_t* body = bytes.data();
        size_t keyOffset;
        if (body[kMarkerByte] & 1)
            keyOffset = h + body[kKeyOffsetByte] / 8 + kKeyBase;
        else
        {
            // Otherwise the second half is the body, and the low bit of its own byte 2 decides
            // whether the key offset starts at h or at 0.
            body = bytes.data() + h;
            keyOffset = (body[kMarkerByte] & 1 ? h : 0) + body[kKeyOffsetByte] / 8 + kKeyBase;
        }
        // The key and the vector must lie inside the file.
        if (keyOffset + 16 <= n)
        {
            std::array<uint8_t, 8> key, iv;
            std::memcpy(key.data(), bytes.data() + keyOffset, 8);
            std::memcpy(iv.data(), bytes.data() + keyOffset + 8, 8);
            std::string text = DesCbcDecipherToText(body, h, key, iv);
            // Parsed without exceptions. JSON that does not parse becomes null, like a missing
            // manifest, and Load marks both as damaged.
            manifest = nlohmann::json::parse(text, nullptr, false);
            if (manifest.is_discarded())
                manifest = nullptr;
        }
    }
    return manifest;
}

std::vector<uint8_t> CParadigmInfo::BuildContainer(const std::string& manifestText,
                                                   const std::array<uint8_t, 8>& key,
                                                   const std::array<uint8_t, 8>& iv,
                                                   std::vector<uint8_t> filler)
{
    // The key sits at most 31 + 4 bytes into the half that is not the body;
    // trailing blanks keep the cipher text long enough to leave room for it.
    std::string text = manifestText;
    if (text.size() < 64)
        text.append(64 - text.size(), ' ');
    std::vector<uint8_t> cipher = DesCbcEncipher(text, key, iv);
    const size_t h = cipher.size();
    filler.resize(h);
    // Computed from cipher byte 1 exactly as ParseContainer does. Example: a byte 1 of 200 puts
    // the key at 25 + 4 = 29 and the vector at 37. Being at least 4, the key never covers filler
    // bytes 1 and 2.
    const size_t keyAt = cipher[kKeyOffsetByte] / 8 + kKeyBase;
    std::memcpy(filler.data() + keyAt, key.data(), 8);
    std::memcpy(filler.data() + keyAt + 8, iv.data(), 8);
    std::vector<uint8_t> out;
    out.reserve(2 * h);
    if (cipher[kMarkerByte] & 1)
    {
        // Body first; the key lies in the second half.
        out.insert(out.end(), cipher.begin(), cipher.end());
        out.insert(out.end(), filler.begin(), filler.end());
    }
    else
    {
        // Both markers clear: the body is the second half and the key lies
        // in the first.
        filler[kMarkerByte] &= 0xFE;
        out.insert(out.end(), filler.begin(), filler.end());
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
    return out;
}

// Turns missing or mistyped "files" and "properties" into empty arrays. It throws invalid_argument
// for a manifest that is not an object, or for an entry without a string name or relative path,
// and Load reports those as 31009.
void CParadigmInfo::Normalize(nlohmann::json& manifest)
{
    if (manifest.is_null())
        manifest = nlohmann::json::object();
    if (!manifest.is_object())
        throw std::invalid_argument("the manifest is not an object");
    if (!manifest["files"].is_array())
        manifest["files"] = nlohmann::json::array();
    if (!manifest["properties"].is_array())
        manifest["properties"] = nlohmann::json::array();
    for (const auto& entry : manifest["properties"])
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            throw std::invalid_argument("a property has no name");
    for (const auto& entry : manifest["files"])
        if (!entry.is_object() || !entry.contains("relative") || !entry["relative"].is_string())
            throw std::invalid_argument("a file entry has no relative path");
}

void CParadigmInfo::Load(const std::string& path)
{
    std::string target = NormalizeSeparators(path);
    if (!PathExists(target))
        ThrowMessage(31002, path);
    if (FolderExists(target))
        target = JoinPath(target, ContainerName);
    // A folder where the container should be is no container.
    if (FolderExists(target))
        ThrowMessage(31011, target);
    std::vector<uint8_t> bytes;
    try
    {
        std::ifstream in(target, std::ios::binary);
        if (!in)
            ThrowMessage(31009, target);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            ThrowMessage(31009, target);
    }
    catch (const std::ios_base::failure&)
    {
        ThrowMessage(31009, target);
    }
    nlohmann::json manifest = ParseContainer(bytes);
    // Normalize turns this null into an empty object, so a damaged container still loads.
    m_damaged = manifest.is_null();
    try
    {
        Normalize(manifest);
    }
    catch (const std::exception&)
    {
        ThrowMessage(31009, target);
    }
    // The manifest and path are replaced only after Normalize has succeeded.
    m_manifest = std::move(manifest);
    m_containerPath = target;
}

const nlohmann::json* CParadigmInfo::FindProperty(const std::string& name) const
{
    auto props = m_manifest.find("properties");
    if (props == m_manifest.end() || !props->is_array())
        ThrowMessage(31000, 31003);
    for (const auto& entry : *props)
    {
        auto n = entry.find("name");
        if (n != entry.end() && n->is_string() && n->get_ref<const std::string&>() == name)
            return &entry;
    }
    return nullptr;
}

nlohmann::json CParadigmInfo::GetPropertyValue(const std::string& name) const
{
    const nlohmann::json* entry = FindProperty(name);
    if (!entry)
        return nullptr;
    auto value = entry->find("value");
    // Returns null both when the entry is missing and when it has no "value".
    return value == entry->end() ? nlohmann::json() : *value;
}

std::string CParadigmInfo::GetPropertyText(const std::string& name) const
{
    nlohmann::json value = GetPropertyValue(name);
    if (value.is_null())
        return {};
    // Example: a value of 5 throws 31010 with the property's name.
    if (!value.is_string())
        ThrowMessage(31010, name);
    return value.get<std::string>();
}

size_t CParadigmInfo::GetFileCount() const
{
    auto files = m_manifest.find("files");
    return files != m_manifest.end() && files->is_array() ? files->size() : 0;
}

nlohmann::json CParadigmInfo::GetFile(size_t index) const
{
    // The bounds check also proves that "files" exists as an array, so the const operator[] below
    // never meets a missing key.
    if (index >= GetFileCount())
        return nullptr;
    return m_manifest["files"][index];
}

} // namespace trialplayer
