// XML persistence helpers.
#include "common/persist_xml.h"

#include "common/attribute_reference.h"
#include "common/leading_integer.h"
#include "common/resource_strings.h"
#include "common/rte_exception.h"

using tessaly::xml::XmlTypedValue;
using tessaly::xml::XmlValueKind;

namespace
{
// Both the resource id of the message PersistXML_LoadString throws and the code of that exception,
// so the two always agree.
constexpr int32_t kUnableToLoadProperty = 10061;

// The stop position that ReadLeadingInt64 reports is dropped, so text after the number is ignored:
// "12px" reads as 12.
int64_t LeadingInteger(std::string_view text)
{
    size_t end = 0;
    return ReadLeadingInt64(text, end);
}

// The text of a selected node: a string typed value is its text, and every
// other type is read as the node's plain text, which is the same thing here.
std::string NodeText(const XmlNode& node)
{
    return node.GetText();
}

// With reuse, an existing child of that name gets its type and value replaced, so writing a name
// twice leaves one element. Without reuse, each call appends another element of the same name.
void SetTyped(const XmlNode& node, std::string_view name, const char* type, const XmlTypedValue& value,
              bool reuse, XmlNode* child)
{
    // Returns before touching `child`, so on failure the caller's node variable keeps whatever it
    // held.
    if (!node || name.empty())
        return;
    XmlNode c = PersistXML_GetOrCreateChild(node, name, reuse);
    if (!c)
        return;
    c.SetDataType(type);
    c.SetTypedValue(value);
    if (child != nullptr)
        *child = c;
}

// A null value (of the string form) leaves PropertyValue out.
void AddProperty(const XmlNode& node, std::string_view name, const char* type, const XmlTypedValue* value)
{
    if (!node)
        return;
    // The property is built detached and appended to the node only after its name and value
    // children are in place, so a failed creation adds nothing to the node.
    XmlNode property = PersistXML_CreateElement(node, "Property");
    if (!property)
        return;
    const std::string nameText(name);
    PersistXML_SetString(property, "PropertyName", nameText.c_str(), true);
    // A null value leaves the property with only a PropertyName child, which is how a null string
    // is told apart from an empty one.
    if (value != nullptr)
        SetTyped(property, "PropertyValue", type, *value, true, nullptr);
    XmlNode(node).AppendChild(property);
}
} // namespace

std::optional<XmlDocument> PersistXML_CreateDocument(const char* rootName, bool addNamespace, XmlNode* root)
{
    XmlDocument document;
    document.AppendDeclaration();
    // A null or empty root name gives a document holding only the declaration, with `root` left as
    // it was. A failed element, or a refused document element, gives no document rather than one
    // without a root.
    if (rootName != nullptr && *rootName != '\0')
    {
        XmlNode element = PersistXML_CreateNode(&document, rootName);
        if (!element || !document.SetDocumentElement(element))
            return std::nullopt;
        if (addNamespace)
            PersistXML_SetAttribute(element, "xmlns:dt",
                                    std::string(tessaly::xml::kDataTypesNamespace).c_str());
        if (root != nullptr)
            *root = element;
    }
    return document;
}

XmlNode PersistXML_CreateElement(const XmlNode& node, std::string_view name)
{
    if (!node)
        return XmlNode();
    // The element is created by the node's own document, so it can be appended anywhere in that
    // document.
    const XmlDocument document = node.GetOwnerDocument();
    return PersistXML_CreateNode(&document, name);
}

XmlNode PersistXML_CreateNode(const XmlDocument* document, std::string_view name)
{
    if (document == nullptr)
        return XmlNode();
    return document->CreateElement(name);
}

void PersistXML_SetDocumentElement(XmlDocument* document, const XmlNode& element)
{
    if (document != nullptr && element)
        document->SetDocumentElement(element);
}

XmlNode PersistXML_GetOrCreateChild(const XmlNode& node, std::string_view name, bool reuse)
{
    if (!node || name.empty())
        return XmlNode();
    if (reuse)
    {
        // Only direct child elements are scanned, in document order, with an exact name match; a
        // deeper descendant of that name is not reused.
        for (const XmlNode& child : node.GetChildElements())
        {
            if (child.GetName() == name)
                return child;
        }
    }
    XmlNode child = PersistXML_CreateElement(node, name);
    // A child that cannot be appended is not returned, so callers do not receive an element left
    // outside the tree.
    if (!child || !XmlNode(node).AppendChild(child))
        return XmlNode();
    return child;
}

std::optional<std::string> PersistXML_GetAttribute(const XmlNode& node, std::string_view name)
{
    if (!node || name.empty())
        return std::nullopt;
    return node.GetAttribute(name);
}

void PersistXML_SetAttribute(const XmlNode& node, std::string_view name, const char* value)
{
    if (!node || name.empty() || value == nullptr)
        return;
    XmlNode(node).SetAttribute(name, value);
}

std::string PersistXML_GetText(const XmlNode& node, std::string_view path, std::string_view defaultText,
                               const XmlVariables& variables)
{
    // A null start node and a path that selects nothing both yield the default.
    const XmlNode found = node ? node.SelectSingleNode(path, variables) : XmlNode();
    if (!found)
        return std::string(defaultText);
    return NodeText(found);
}

int32_t PersistXML_GetLong(const XmlNode& node, std::string_view path, int32_t defaultValue,
                           const XmlVariables& variables)
{
    const XmlNode found = node ? node.SelectSingleNode(path, variables) : XmlNode();
    if (!found)
        return defaultValue;
    XmlTypedValue typed;
    // An integer typed value of any other variant type falls through to the text reading below.
    if (found.GetTypedValue(typed) && typed.kind == XmlValueKind::Integer && typed.variantType == 3)
        return static_cast<int32_t>(typed.integer);
    const std::string text = found.GetText();
    if (text.empty())
        return defaultValue;
    // Casting through unsigned types keeps the low 32 bits: "4294967297" gives 1, "3000000000"
    // gives -1294967296 and "-1" stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(LeadingInteger(text))));
}

bool PersistXML_GetBool(const XmlNode& node, std::string_view path, bool defaultValue,
                        const XmlVariables& variables)
{
    const XmlNode found = node ? node.SelectSingleNode(path, variables) : XmlNode();
    if (!found)
        return defaultValue;
    XmlTypedValue typed;
    if (found.GetTypedValue(typed) && typed.kind == XmlValueKind::Boolean)
        return typed.boolean;
    const std::string text = found.GetText();
    // Only an empty text gives the default; any other text is judged by its leading number, so "2"
    // is true and "0" is false.
    if (text.empty())
        return defaultValue;
    return LeadingInteger(text) != 0;
}

void PersistXML_SetString(const XmlNode& node, std::string_view name, const char* value, bool reuse,
                          XmlNode* child)
{
    // A null value returns here, before SetTyped, so no child is created and `child` is left
    // untouched.
    if (value == nullptr)
        return;
    SetTyped(node, name, "string", XmlTypedValue::String(value), reuse, child);
}

void PersistXML_SetInt(const XmlNode& node, std::string_view name, int32_t value, bool reuse, XmlNode* child)
{
    SetTyped(node, name, "int", XmlTypedValue::Int32(value), reuse, child);
}

void PersistXML_SetUInt(const XmlNode& node, std::string_view name, uint32_t value, bool reuse,
                        XmlNode* child)
{
    SetTyped(node, name, "ui4", XmlTypedValue::UInt32(value), reuse, child);
}

void PersistXML_SetDouble(const XmlNode& node, std::string_view name, double value, bool reuse,
                          XmlNode* child)
{
    SetTyped(node, name, "r8", XmlTypedValue::Double(value), reuse, child);
}

void PersistXML_SetBool(const XmlNode& node, std::string_view name, bool value, bool reuse, XmlNode* child)
{
    SetTyped(node, name, "boolean", XmlTypedValue::Boolean(value), reuse, child);
}

void PersistXML_AddStringProperty(const XmlNode& node, std::string_view name, const char* value)
{
    const XmlTypedValue typed = XmlTypedValue::String(value != nullptr ? value : "");
    // For a null text the empty typed value is built but not passed, so the property then holds no
    // PropertyValue child.
    AddProperty(node, name, "string", value != nullptr ? &typed : nullptr);
}

void PersistXML_AddDoubleProperty(const XmlNode& node, std::string_view name, double value)
{
    const XmlTypedValue typed = XmlTypedValue::Double(value);
    AddProperty(node, name, "r8", &typed);
}

bool PersistXML_LoadString(const XmlNode& node, std::string_view path, const char* secondPath, bool required,
                           bool allowReference, const char* defaultText, std::string& out,
                           const XmlVariables& variables)
{
    XmlNode found = node ? node.SelectSingleNode(path, variables) : XmlNode();
    // Only a missing first node throws; when it exists but `secondPath` selects nothing, the
    // default below is used instead.
    if (!found && required)
    {
        std::string message = LoadResourceString(kUnableToLoadProperty);
        // A literal message stands in when the resource text is empty, so the exception never
        // carries a blank message.
        if (message.empty())
            message = "Unable to load property";
        throw CRteException(kUnableToLoadProperty, message, false);
    }
    if (found && secondPath != nullptr)
        found = found.SelectSingleNode(secondPath, variables);
    if (found)
    {
        out = NodeText(found);
        // The text is stored in `out` even when a disallowed reference makes the result false.
        return allowReference || !IsAttributeReference(out, false);
    }
    // Reached when a non-required path, or the second path, selects nothing.
    if (defaultText != nullptr)
    {
        out = defaultText;
        return true;
    }
    return false;
}
