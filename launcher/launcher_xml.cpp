/*
 * Builds and reads the launcher's XML documents on top of the tessaly XML layer. CreateXmlDocument
 * makes the declared document and its root, and CreateTaskDocument and the startup-info writer
 * build on that root. ReadNodeBytes goes the other way, turning the typed value of a task's
 * "ScriptContents" into raw bytes. Failure of any layer call is reported as an empty optional or a
 * null node instead of an exception.
 */
#include "launcher/launcher_xml.h"

#include "launcher/launcher_utils.h"
#include "platform/text/utf.h"

#include <cstring>

namespace trialplayer
{

using tessaly::xml::XmlTypedValue;
using tessaly::xml::XmlValueKind;

std::optional<XmlDocument> LoadXmlDocument(const std::string& path)
{
    // A missing file returns none before any parse is attempted.
    if (!PathExists(path))
        return std::nullopt;
    XmlDocument doc;
    if (!doc.LoadFile(NormalizeSeparators(path)))
        return std::nullopt;
    return doc;
}

std::optional<XmlDocument> CreateXmlDocument(const std::string& rootName, XmlNode& root)
{
    XmlDocument doc;
    doc.AppendDeclaration();
    // `root` is reset first, so that it is a null node after a failed step or when no root name is
    // given.
    root = XmlNode();
    if (!rootName.empty())
    {
        root = doc.CreateElement(rootName);
        if (!root || !doc.SetDocumentElement(root) ||
            !root.SetAttribute("xmlns:dt", tessaly::xml::kDataTypesNamespace))
            return std::nullopt;
    }
    return doc;
}

XmlNode AddStartupInfoItem(XmlNode parent, const std::string& value)
{
    if (!parent)
        return {};
    XmlNode item = parent.GetOwnerDocument().CreateElement("StartupInfoItem");
    if (!item || !parent.AppendChild(item) || !item.SetDataType("string") ||
        !item.SetTypedValue(XmlTypedValue::String(value)))
        return {};
    return item;
}

void SetXmlAttribute(XmlNode element, const std::string& name, const std::string& value)
{
    if (!element || name.empty())
        return;
    element.SetAttribute(name, value);
}

std::optional<XmlDocument> CreateTaskDocument(const std::vector<uint8_t>& scriptBytes)
{
    XmlNode root;
    // Each failing step below returns none, so no partly built task document reaches the caller.
    std::optional<XmlDocument> doc = CreateXmlDocument("QZS", root);
    if (!doc)
        return std::nullopt;
    XmlNode contents = doc->CreateElement("ScriptContents");
    if (!root.AppendChild(contents) || !contents.SetDataType("bin.base64") ||
        !contents.SetTypedValue(XmlTypedValue::Bytes(scriptBytes)))
        return std::nullopt;
    return doc;
}

std::vector<uint8_t> ReadNodeBytes(const XmlNode& node, std::string& type)
{
    type.clear();
    std::vector<uint8_t> bytes;
    // A null `node` gives a null child and so no bytes, with `type` already cleared.
    XmlNode child = node ? node.SelectSingleNode("ScriptContents") : XmlNode();
    if (!child)
        return bytes;
    type = child.GetDataType();
    XmlTypedValue value;
    if (!child.GetTypedValue(value))
        return bytes;
    switch (value.kind)
    {
    case XmlValueKind::Bytes:
        bytes = std::move(value.bytes);
        break;
    case XmlValueKind::Empty:
    case XmlValueKind::String:
        // UTF-8 is converted to UTF-16 and written low byte first, then a zero unit. "ab" gives 61
        // 00 62 00 00 00.
        if (!value.text.empty())
        {
            const std::u16string units = tessaly::Utf8ToUtf16(value.text);
            for (char16_t u : units)
            {
                bytes.push_back(static_cast<uint8_t>(u));
                bytes.push_back(static_cast<uint8_t>(u >> 8));
            }
            bytes.push_back(0);
            bytes.push_back(0);
        }
        break;
    default:
    {
        // Any other value: its first four bytes, as the value is laid out.
        uint8_t raw[8] = {};
        if (value.kind == XmlValueKind::Integer)
            std::memcpy(raw, &value.integer, 8);
        else if (value.kind == XmlValueKind::UnsignedInteger)
            std::memcpy(raw, &value.unsignedInteger, 8);
        else if (value.kind == XmlValueKind::Double)
            std::memcpy(raw, &value.real, 8);
        else if (value.kind == XmlValueKind::Boolean)
            raw[0] = raw[1] = value.boolean ? 0xFF : 0;
        else if (value.kind == XmlValueKind::Date)
            std::memcpy(raw, &value.real, 8);
        // For Integer the bytes follow the machine's order: 5 on a little-endian machine gives 05
        // 00 00 00.
        bytes.assign(raw, raw + 4);
    }
    }
    return bytes;
}

} // namespace trialplayer
