// The XML document and node interface of the run time, over pugixml with
// XPath 1.0. Names that come from scripts or files never become part of a
// query: they are bound as XPath variables ($name). No DTD and no external
// entity is ever loaded: only the predefined entities and character
// references are expanded.
//
// Nodes are handles that keep their document alive. Nothing that this layer
// does frees a node while its document lives: removed and replaced nodes are
// parked out of sight, so an old handle stays safe to use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/xml_typed_value.h"

namespace pugi
{
struct xml_node_struct;
}

namespace tessaly::xml
{

struct DocumentState;
class XmlDocument;

// String variables for a query: {"name", "value"} is used as $name.
using XmlVariables = std::vector<std::pair<std::string, std::string>>;

enum class XmlNodeType
{
    Null,
    Document,
    Element,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
    Declaration,
    Other,
};

class XmlNode
{
public:
    XmlNode() = default;

    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode& other) const { return m_node == other.m_node; }
    XmlNodeType GetType() const;
    // Element or processing-instruction name; empty for other nodes.
    std::string GetName() const;

    // The text of every text and CDATA node below, in document order.
    std::string GetText() const;
    // Replaces the element's children by one text node.
    void SetText(std::string_view text);

    // The first node (in document order) that the XPath selects relative to
    // this node, or a null node; an invalid query selects nothing.
    XmlNode SelectSingleNode(std::string_view xpath, const XmlVariables& variables = {}) const;
    std::vector<XmlNode> SelectNodes(std::string_view xpath, const XmlVariables& variables = {}) const;

    std::optional<std::string> GetAttribute(std::string_view name) const;
    // Adds or replaces; false on a node that is not an element or an empty name.
    bool SetAttribute(std::string_view name, std::string_view value);
    bool RemoveAttribute(std::string_view name);

    // Moves `child` (a new node of this document, or one from elsewhere in
    // it) to the end of this node's children. False for a node of another
    // document, for this node itself or one of its ancestors, and for a
    // parent that cannot hold children.
    bool AppendChild(const XmlNode& child);
    // Appends a copy of `node` (of this document or of another) with its
    // subtree to this node's children: the copy, or a null node for a
    // parent that cannot hold it.
    XmlNode AppendCopy(const XmlNode& node);
    // Detaches a child; the handle stays valid.
    bool RemoveChild(const XmlNode& child);

    XmlNode GetParent() const;
    std::vector<XmlNode> GetChildElements() const;
    XmlDocument GetOwnerDocument() const;

    // The data type named by the element's dt:dt attribute (any prefix bound
    // to the data-types namespace); empty when it has none.
    std::string GetDataType() const;
    // Sets dt:dt, declaring the namespace on this element when no ancestor
    // does. False for an unknown type name or a node that is not an element.
    bool SetDataType(std::string_view dataType);
    // The text read as the element's data type; false when it is not a valid
    // value of that type. An element without a data type reads as a string.
    bool GetTypedValue(XmlTypedValue& out) const;
    // Stores the value as text under the element's data type; false when it
    // does not fit that type.
    bool SetTypedValue(const XmlTypedValue& value);

    // The node and its subtree as XML text.
    std::string GetXml() const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<DocumentState> document, pugi::xml_node_struct* node)
        : m_document(std::move(document)), m_node(node)
    {
    }

    std::shared_ptr<DocumentState> m_document;
    pugi::xml_node_struct* m_node = nullptr;
};

class XmlDocument
{
public:
    // An empty document.
    XmlDocument();

    // Replace the content. On failure the document is empty and `error`
    // (when given) says why; `errorOffset` (when given) is the byte of the
    // text where reading stopped. Old node handles keep the old content.
    bool LoadFile(const std::string& path, std::string* error = nullptr);
    bool LoadText(std::string_view text, std::string* error = nullptr, size_t* errorOffset = nullptr);

    // Writes through a temporary file beside the target that is renamed
    // when complete; false when the file cannot be written, with errno
    // holding the system's reason.
    bool Save(const std::string& path) const;
    std::string SaveToText() const;

    XmlNode AsNode() const;
    // The root element, or a null node.
    XmlNode GetDocumentElement() const;
    // Makes the element the root, replacing a previous root.
    bool SetDocumentElement(const XmlNode& element);
    // The declaration <?xml version="1.0"?>, appended to the document.
    void AppendDeclaration();
    // A new element of this document, not yet placed in its tree. False
    // (a null node) for a name that is not a valid XML name.
    XmlNode CreateElement(std::string_view name) const;

    bool operator==(const XmlDocument& other) const { return m_state == other.m_state; }

private:
    friend class XmlNode;
    explicit XmlDocument(std::shared_ptr<DocumentState> state) : m_state(std::move(state)) {}

    std::shared_ptr<DocumentState> m_state;
};

} // namespace tessaly::xml
