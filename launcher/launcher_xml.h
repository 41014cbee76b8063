// XML helpers of the launcher: the startup-info file it writes and the task
// file it reads.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trialplayer
{

constexpr const char* DataTypeNamespace = "urn:schemas-microsoft-com:datatypes";

// The document at `path`, or null when there is no file or it does not
// parse.
std::unique_ptr<pugi::xml_document> LoadXmlDocument(const std::string& path);

// A new document with the XML declaration and, when `rootName` is not empty,
// a root element of that name declaring the data-type namespace as "dt".
std::unique_ptr<pugi::xml_document> CreateXmlDocument(const std::string& rootName, pugi::xml_node& root);

// Appends a "StartupInfoItem" typed as string with `value` as its text.
// Returns the element, or an empty node when `parent` is empty.
pugi::xml_node AddStartupInfoItem(pugi::xml_node parent, const std::string& value);

// Sets (or replaces) the attribute; nothing for an empty element or name.
void SetXmlAttribute(pugi::xml_node element, const std::string& name, const std::string& value);

// Saves beside `path` under a temporary name, flushes it to disk and
// renames it over `path`. False when any step fails (no file is then left
// under either name).
bool SaveXmlDocument(const pugi::xml_document& document, const std::string& path);

// The typed value of the child "ScriptContents" of `node` as bytes:
// "bin.base64" and "bin.hex" give the decoded bytes; text (no type, or
// "string") gives its UTF-16LE code units and a zero unit, or no bytes when
// it is empty; a number type gives the value's 4 bytes. `type` receives the
// data type ("" for none). No child, or data that does not decode: no bytes.
std::vector<uint8_t> ReadNodeBytes(pugi::xml_node node, std::string& type);

// Decodes base64 text (whitespace ignored); false when it is not base64.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);
std::string EncodeBase64(const uint8_t* data, size_t size);

} // namespace trialplayer
