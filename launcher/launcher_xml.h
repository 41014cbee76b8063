// XML helpers of the launcher over the XML layer: the startup-info file it
// writes and the task file it reads.
#pragma once

#include "platform/xml/xml_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trialplayer
{

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

// The document at `path`, or none when there is no file or it does not
// parse.
std::optional<XmlDocument> LoadXmlDocument(const std::string& path);

// A new document with the XML declaration and, when `rootName` is not empty,
// a root element of that name declaring the data-type namespace as "dt".
// None when a step fails (an invalid name).
std::optional<XmlDocument> CreateXmlDocument(const std::string& rootName, XmlNode& root);

// Appends a "StartupInfoItem" typed as string with `value` as its value.
// Returns the element, or a null node when `parent` is null.
XmlNode AddStartupInfoItem(XmlNode parent, const std::string& value);

// Sets (or replaces) the attribute; nothing for a null element or an empty
// name.
void SetXmlAttribute(XmlNode element, const std::string& name, const std::string& value);

// A task document: "QZS" holding "ScriptContents" with the enciphered
// script as base64 binary data.
std::optional<XmlDocument> CreateTaskDocument(const std::vector<uint8_t>& scriptBytes);

// The typed value of the child "ScriptContents" of `node` as bytes: binary
// types give their bytes; text (no type, or "string") gives its UTF-16LE
// code units and a zero unit, or no bytes when it is empty; any other type
// gives the first 4 bytes of its value. `type` receives the data type.
// No child, or a value that does not read as its type: no bytes.
std::vector<uint8_t> ReadNodeBytes(const XmlNode& node, std::string& type);

} // namespace trialplayer
