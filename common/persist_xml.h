// The XML persistence helpers every module uses for object definitions,
// startup-info files and reports: create documents and elements, find or
// create children, read child values as text, integer or Boolean with a
// default, write typed child values, read and write attributes, and append
// name and value pairs as a property table.
//
// Paths are XPath texts relative to the given node and come from code; a
// name that comes from a script or a file is passed in `variables` and used
// as $name, never pasted into a path. Child names of the writers are
// compared in code, not queried.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;
using tessaly::xml::XmlVariables;

// A new document with the declaration <?xml version="1.0"?> and, when a root
// name is given, that root element, carrying xmlns:dt for the data-types
// namespace when addNamespace is set. No document for an invalid root name.
std::optional<XmlDocument> PersistXML_CreateDocument(const char* rootName, bool addNamespace,
                                                     XmlNode* root = nullptr);
// A new element of the node's document, not placed anywhere yet.
XmlNode PersistXML_CreateElement(const XmlNode& node, std::string_view name);
// A new element of the document, not placed; null for a null document.
XmlNode PersistXML_CreateNode(const XmlDocument* document, std::string_view name);
void PersistXML_SetDocumentElement(XmlDocument* document, const XmlNode& element);
// With reuse, the first child element of that name when there is one;
// otherwise a new child element appended to the node.
XmlNode PersistXML_GetOrCreateChild(const XmlNode& node, std::string_view name, bool reuse);

// The attribute's text; none for a null node, an empty name or no attribute.
std::optional<std::string> PersistXML_GetAttribute(const XmlNode& node, std::string_view name);
// Adds or replaces; nothing for a null node, an empty name or a null value.
void PersistXML_SetAttribute(const XmlNode& node, std::string_view name, const char* value);

// Readers: the first node the path selects, else the default.
std::string PersistXML_GetText(const XmlNode& node, std::string_view path, std::string_view defaultText,
                               const XmlVariables& variables = {});
// A 32-bit integer typed value as it is; otherwise the text read as a 64-bit
// decimal (leading blanks skipped, stops at the first non-digit) and cut to
// its low 32 bits; an empty text gives the default.
int32_t PersistXML_GetLong(const XmlNode& node, std::string_view path, int32_t defaultValue,
                           const XmlVariables& variables = {});
// A Boolean typed value as it is; otherwise the text read as a decimal
// integer, true when not 0; an empty text gives the default.
bool PersistXML_GetBool(const XmlNode& node, std::string_view path, bool defaultValue,
                        const XmlVariables& variables = {});

// Writers: get or create the child (reuse as PersistXML_GetOrCreateChild),
// give it the data type "string", "int", "ui4", "r8" or "boolean" and the
// value. Nothing for a null node or an empty name (SetString: or a null
// value). The child is handed out when `child` is given.
void PersistXML_SetString(const XmlNode& node, std::string_view name, const char* value, bool reuse,
                          XmlNode* child = nullptr);
void PersistXML_SetInt(const XmlNode& node, std::string_view name, int32_t value, bool reuse,
                       XmlNode* child = nullptr);
void PersistXML_SetUInt(const XmlNode& node, std::string_view name, uint32_t value, bool reuse,
                        XmlNode* child = nullptr);
void PersistXML_SetDouble(const XmlNode& node, std::string_view name, double value, bool reuse,
                          XmlNode* child = nullptr);
void PersistXML_SetBool(const XmlNode& node, std::string_view name, bool value, bool reuse,
                        XmlNode* child = nullptr);

// Appends <Property><PropertyName>name</PropertyName><PropertyValue>value
// </PropertyValue></Property>, the value typed "string" or "r8".
void PersistXML_AddStringProperty(const XmlNode& node, std::string_view name, const char* value);
void PersistXML_AddDoubleProperty(const XmlNode& node, std::string_view name, double value);

// Reads one property text of an object definition. The first node of
// `path` (then of `secondPath` below it, when given) gives the text. A
// missing `path` node throws CRteException 10061 when required. With a text,
// it is stored and the result is false only when references are not allowed
// and the text holds an attribute reference. Without a text, the default
// (when given) is stored and the result is true; else false.
bool PersistXML_LoadString(const XmlNode& node, std::string_view path, const char* secondPath, bool required,
                           bool allowReference, const char* defaultText, std::string& out,
                           const XmlVariables& variables = {});
