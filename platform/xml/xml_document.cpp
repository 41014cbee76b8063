// XML documents and nodes over pugixml.
#include "platform/xml/xml_document.h"

#include "platform/file/replace_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>

namespace tessaly::xml
{

// The pugixml document plus a parking element that holds nodes created but
// not yet placed, and nodes taken out of the tree, so that no handle ever
// points at freed memory. The parking element is invisible to queries,
// saving and navigation.
struct DocumentState
{
    pugi::xml_document doc;
    // Null until first needed; once created, it is a child element of the document, so every walk
    // over the document's children must skip it.
    pugi::xml_node parking;

    pugi::xml_node Parking()
    {
        // Created lazily and appended after whatever the document already holds. On an empty
        // document it can therefore come before the root.
        if (!parking)
            parking = doc.append_child("#parking");
        return parking;
    }

    // Walks up the ancestors, so a node anywhere inside a parked subtree counts, and so does the
    // parking element itself.
    bool IsParked(pugi::xml_node node) const
    {
        if (!parking)
            return false;
        for (; node; node = node.parent())
        {
            if (node == parking)
                return true;
        }
        return false;
    }
};

namespace
{
// Keeps the XML declaration, processing instructions and comments, which the default flags leave
// out, so that saving writes them back.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments;

// A null pointer gives a null pugixml handle, whose queries return empty values, so callers need
// not test for null first.
pugi::xml_node Wrap(pugi::xml_node_struct* p)
{
    return pugi::xml_node(p);
}

struct StringWriter : pugi::xml_writer
{
    std::string text;
    // pugixml may call this several times per print; the chunks are appended in order.
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

bool IsNameStart(unsigned char c)
{
    // Bytes from 0x80 up are accepted so that UTF-8 letters pass byte by byte.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c)
{
    // Digits, '-' and '.' are allowed only after the first character: "a-1" is a name, while "1a"
    // and "-a" are not.
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// XML names as the document will need them to be well formed (non-ASCII
// letters are accepted without closer checking).
bool IsXmlName(std::string_view name)
{
    // An empty name is rejected here, so callers such as SetAttribute and CreateElement refuse it.
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name.front())))
        return false;
    for (char c : name)
    {
        if (!IsNameChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The namespace bound to a prefix where `node` stands, or null.
const char* LookupNamespace(pugi::xml_node node, std::string_view prefix)
{
    const std::string attribute = "xmlns:" + std::string(prefix);
    // Starts at `node` itself and climbs, so the nearest declaration wins and an inner rebinding
    // of a prefix shadows an outer one; non-element nodes on the way are skipped.
    for (; node; node = node.parent())
    {
        if (node.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute a = node.attribute(attribute.c_str()))
            return a.value();
    }
    return nullptr;
}

// The dt:dt attribute of the element, under any prefix bound to the
// data-types namespace.
pugi::xml_attribute FindDataTypeAttribute(pugi::xml_node element)
{
    for (pugi::xml_attribute a : element.attributes())
    {
        const std::string_view name = a.name();
        // At least one prefix character must come before ":dt", so a bare ":dt" (3 characters) is
        // skipped while "a:dt" (4) is checked.
        if (name.size() < 4 || !name.ends_with(":dt"))
            continue;
        // The lookup starts on the element itself, so a declaration written on the same element
        // counts.
        const char* ns = LookupNamespace(element, name.substr(0, name.size() - 3));
        if (ns != nullptr && ns == kDataTypesNamespace)
            return a;
    }
    return pugi::xml_attribute();
}

// Recursion gives document order. Comments and processing instructions add nothing.
void CollectText(pugi::xml_node node, std::string& out)
{
    for (pugi::xml_node child : node.children())
    {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out.append(child.value());
        else if (child.type() == pugi::node_element)
            CollectText(child, out);
    }
}

// Removes, top down, every xmlns:P declaration of the subtree that repeats
// the binding already in scope above it.
void DropRedundantDeclarations(pugi::xml_node element)
{
    if (element.type() != pugi::node_element)
        return;
    for (pugi::xml_attribute a = element.first_attribute(); a;)
    {
        // Taken before any removal, because removing `a` would leave no attribute to step from.
        const pugi::xml_attribute next = a.next_attribute();
        const std::string_view name = a.name();
        if (name.starts_with("xmlns:"))
        {
            // Looks from the parent, so an element's own declaration is compared against the
            // binding above it. Working top down, a declaration removed higher up had the same
            // value, so lookups lower down still resolve to the same namespace.
            const char* inScope = LookupNamespace(element.parent(), name.substr(6));
            if (inScope != nullptr && std::string_view(inScope) == a.value())
                element.remove_attribute(a);
        }
        a = next;
    }
    for (pugi::xml_node child : element.children())
        DropRedundantDeclarations(child);
}

void Bind(pugi::xpath_variable_set& set, const XmlVariables& variables)
{
    // Every variable is bound as a string. A query that names a variable missing from this set
    // fails to compile and selects nothing.
    for (const auto& [name, value] : variables)
        set.set(name.c_str(), value.c_str());
}
} // namespace

// ---- XmlNode ----

XmlNodeType XmlNode::GetType() const
{
    switch (Wrap(m_node).type())
    {
    case pugi::node_null:
        return XmlNodeType::Null;
    case pugi::node_document:
        return XmlNodeType::Document;
    case pugi::node_element:
        return XmlNodeType::Element;
    case pugi::node_pcdata:
        return XmlNodeType::Text;
    case pugi::node_cdata:
        return XmlNodeType::CData;
    case pugi::node_comment:
        return XmlNodeType::Comment;
    case pugi::node_pi:
        return XmlNodeType::ProcessingInstruction;
    case pugi::node_declaration:
        return XmlNodeType::Declaration;
    default:
        return XmlNodeType::Other;
    }
}

std::string XmlNode::GetName() const
{
    // Text, comment and document nodes have no name in pugixml, so they give an empty string.
    return Wrap(m_node).name();
}

std::string XmlNode::GetText() const
{
    const pugi::xml_node node = Wrap(m_node);
    // A text or CDATA node gives its own value; elements and the document gather their
    // descendants' text, and a comment has no children and so gives "".
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return node.value();
    std::string out;
    CollectText(node, out);
    return out;
}

void XmlNode::SetText(std::string_view text)
{
    pugi::xml_node node = Wrap(m_node);
    if (node.type() != pugi::node_element)
        return;
    // Old children are parked rather than freed, so handles to them stay usable after the text is
    // replaced.
    pugi::xml_node parking = m_document->Parking();
    while (pugi::xml_node child = node.first_child())
        parking.append_move(child);
    // Empty text leaves the element with no children at all, rather than an empty text node.
    if (!text.empty())
        node.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

XmlNode XmlNode::SelectSingleNode(std::string_view xpath, const XmlVariables& variables) const
{
    // SelectNodes sorts its results, so this is the first match in document order, not the first
    // one found.
    std::vector<XmlNode> all = SelectNodes(xpath, variables);
    return all.empty() ? XmlNode() : all.front();
}

std::vector<XmlNode> XmlNode::SelectNodes(std::string_view xpath, const XmlVariables& variables) const
{
    std::vector<XmlNode> out;
    const pugi::xml_node node = Wrap(m_node);
    if (!node)
        return out;
    try
    {
        pugi::xpath_variable_set set;
        Bind(set, variables);
        // A query that does not compile throws xpath_exception, which is caught below.
        const pugi::xpath_query query(std::string(xpath).c_str(), &set);
        // Queries that return a number, string or boolean, such as count(x), select nothing.
        if (query.return_type() != pugi::xpath_type_node_set)
            return out;
        pugi::xpath_node_set found = query.evaluate_node_set(node);
        found.sort();
        // Only a node already in the parking area may see parked nodes. From the tree, a query
        // like //x could otherwise reach parked nodes, since the parking element is a child of the
        // document.
        const bool fromParking = m_document->IsParked(node);
        for (const pugi::xpath_node& n : found)
        {
            // Attribute results are not handed out; parked nodes are seen
            // only from inside the parking area.
            if (!n.node() || n.attribute())
                continue;
            if (!fromParking && m_document->IsParked(n.node()))
                continue;
            out.push_back(XmlNode(m_document, n.node().internal_object()));
        }
    }
    catch (const pugi::xpath_exception&)
    {
        // Any failure discards partial results, so callers see either every match or none.
        out.clear();
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
    }
    return out;
}

std::optional<std::string> XmlNode::GetAttribute(std::string_view name) const
{
    const pugi::xml_node node = Wrap(m_node);
    if (node.type() != pugi::node_element || name.empty())
        return std::nullopt;
    const pugi::xml_attribute a = node.attribute(std::string(name).c_str());
    if (!a)
        return std::nullopt;
    return std::string(a.value());
}

bool XmlNode::SetAttribute(std::string_view name, std::string_view value)
{
    pugi::xml_node node = Wrap(m_node);
    // Only SetAttribute validates the name; GetAttribute and RemoveAttribute merely refuse an
    // empty one.
    if (node.type() != pugi::node_element || !IsXmlName(name))
        return false;
    const std::string key(name);
    // Reusing an existing attribute keeps names unique; a new one goes after the others.
    pugi::xml_attribute a = node.attribute(key.c_str());
    if (!a)
        a = node.append_attribute(key.c_str());
    return a.set_value(std::string(value).c_str());
}

bool XmlNode::RemoveAttribute(std::string_view name)
{
    pugi::xml_node node = Wrap(m_node);
    if (node.type() != pugi::node_element || name.empty())
        return false;
    return node.remove_attribute(std::string(name).c_str());
}

bool XmlNode::AppendChild(const XmlNode& child)
{
    pugi::xml_node parent = Wrap(m_node);
    pugi::xml_node moved = Wrap(child.m_node);
    // Documents are compared by shared state, so after LoadText or LoadFile replaces the content,
    // handles from before are rejected as foreign.
    if (!parent || !moved || m_document != child.m_document)
        return false;
    if (parent.type() != pugi::node_element && parent.type() != pugi::node_document)
        return false;
    if (moved.type() == pugi::node_document || moved.type() == pugi::node_null)
        return false;
    // Moving this node or one of its ancestors under it would make a cycle, so the walk up from
    // the parent refuses that.
    for (pugi::xml_node n = parent; n; n = n.parent())
    {
        if (n == moved)
            return false;
    }
    // The document may hold only one element. Moving the current root to the document again is
    // allowed and just moves it to the end.
    if (parent.type() == pugi::node_document && moved.type() == pugi::node_element &&
        XmlDocument(m_document).GetDocumentElement() &&
        !(XmlDocument(m_document).GetDocumentElement() == child))
        return false; // one root element only
    // pugixml refuses some combinations, such as a declaration under an element, and leaves the
    // tree unchanged.
    if (!parent.append_move(moved))
        return false;
    // A declaration that the new place already has in scope (typically the
    // data-types namespace given to a node built before it was placed) is
    // dropped, so that documents do not repeat it on every element.
    DropRedundantDeclarations(moved);
    return true;
}

XmlNode XmlNode::AppendCopy(const XmlNode& node)
{
    pugi::xml_node parent = Wrap(m_node);
    const pugi::xml_node from = Wrap(node.m_node);
    if (!parent || !from || (parent.type() != pugi::node_element && parent.type() != pugi::node_document))
        return XmlNode();
    if (from.type() == pugi::node_document || from.type() == pugi::node_null)
        return XmlNode();
    // Unlike AppendChild, any existing root blocks a copy, since the copy would be a second
    // element.
    if (parent.type() == pugi::node_document && from.type() == pugi::node_element &&
        XmlDocument(m_document).GetDocumentElement())
        return XmlNode(); // one root element only
    pugi::xml_node copy = parent.append_copy(from);
    if (!copy)
        return XmlNode();
    // The copy may bring declarations from its source that repeat bindings already in scope at its
    // new place.
    DropRedundantDeclarations(copy);
    return XmlNode(m_document, copy.internal_object());
}

bool XmlNode::RemoveChild(const XmlNode& child)
{
    pugi::xml_node moved = Wrap(child.m_node);
    // Only a direct child can be removed. The document check keeps a handle from another document
    // from being parked here.
    if (!moved || m_document != child.m_document || moved.parent() != Wrap(m_node))
        return false;
    // The node moves into the parking area with its subtree; afterwards GetParent on it returns a
    // null node.
    return static_cast<bool>(m_document->Parking().append_move(moved));
}

XmlNode XmlNode::GetParent() const
{
    const pugi::xml_node parent = Wrap(m_node).parent();
    // Top-level parked nodes report no parent; the document node has none either.
    if (!parent || parent == m_document->parking)
        return XmlNode();
    return XmlNode(m_document, parent.internal_object());
}

std::vector<XmlNode> XmlNode::GetChildElements() const
{
    std::vector<XmlNode> out;
    for (pugi::xml_node child : Wrap(m_node).children())
    {
        if (child.type() == pugi::node_element && child != m_document->parking)
            out.push_back(XmlNode(m_document, child.internal_object()));
    }
    return out;
}

XmlDocument XmlNode::GetOwnerDocument() const
{
    // A default-made node has no document and yields a new empty document, not a shared one.
    return m_document ? XmlDocument(m_document) : XmlDocument();
}

std::string XmlNode::GetDataType() const
{
    const pugi::xml_node node = Wrap(m_node);
    if (node.type() != pugi::node_element)
        return std::string();
    // A missing attribute is a null handle whose value is "", which gives the empty result.
    return FindDataTypeAttribute(node).value();
}

bool XmlNode::SetDataType(std::string_view dataType)
{
    pugi::xml_node node = Wrap(m_node);
    if (node.type() != pugi::node_element || !IsKnownDataType(dataType))
        return false;
    // Only the old dt:dt attribute is removed; its namespace declaration stays.
    if (pugi::xml_attribute old = FindDataTypeAttribute(node))
        node.remove_attribute(old);

    // Tries "dt", then "dt1", "dt2" and so on. It stops at the first prefix that is either unbound
    // (declared here) or already bound to the data-types namespace (reused). If an ancestor binds
    // dt elsewhere and dt1 is free, this writes xmlns:dt1 and dt1:dt.
    std::string prefix = "dt";
    for (int n = 1;; ++n)
    {
        const char* bound = LookupNamespace(node, prefix);
        if (bound == nullptr)
        {
            node.append_attribute(("xmlns:" + prefix).c_str())
                .set_value(std::string(kDataTypesNamespace).c_str());
            break;
        }
        if (bound == kDataTypesNamespace)
            break;
        prefix = "dt" + std::to_string(n);
    }
    node.append_attribute((prefix + ":dt").c_str()).set_value(std::string(dataType).c_str());
    return true;
}

bool XmlNode::GetTypedValue(XmlTypedValue& out) const
{
    if (!m_node)
        return false;
    // A non-element node has no data type, so its text is read as a string.
    return ParseTypedValue(GetDataType(), GetText(), out);
}

bool XmlNode::SetTypedValue(const XmlTypedValue& value)
{
    if (Wrap(m_node).type() != pugi::node_element)
        return false;
    std::string text;
    // On failure the element's current text is left untouched.
    if (!FormatTypedValue(GetDataType(), value, text))
        return false;
    SetText(text);
    return true;
}

std::string XmlNode::GetXml() const
{
    StringWriter writer;
    // Raw format, with no indentation and no added declaration, so the text is exactly the
    // subtree.
    Wrap(m_node).print(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return writer.text;
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : m_state(std::make_shared<DocumentState>()) {}

bool XmlDocument::LoadFile(const std::string& path, std::string* error)
{
    // The file is parsed into a new state. Handles to the old content keep it alive through their
    // own shared pointer.
    auto state = std::make_shared<DocumentState>();
    const pugi::xml_parse_result result =
        state->doc.load_file(path.c_str(), kParseFlags, pugi::encoding_auto);
    if (!result)
    {
        if (error != nullptr)
            *error = result.status == pugi::status_file_not_found ? "file not found" : result.description();
        // A failed load leaves an empty document, not the previous content.
        m_state = std::make_shared<DocumentState>();
        return false;
    }
    m_state = std::move(state);
    return true;
}

bool XmlDocument::LoadText(std::string_view text, std::string* error, size_t* errorOffset)
{
    auto state = std::make_shared<DocumentState>();
    const pugi::xml_parse_result result =
        state->doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto);
    if (!result)
    {
        if (error != nullptr)
            *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        // pugixml reports the offset as a signed value; negative values are clamped to 0.
        if (errorOffset != nullptr)
            *errorOffset = static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0));
        m_state = std::make_shared<DocumentState>();
        return false;
    }
    m_state = std::move(state);
    return true;
}

std::string XmlDocument::SaveToText() const
{
    StringWriter writer;
    // Declaration nodes loaded or appended are printed as ordinary children. The flag only stops
    // pugixml adding one of its own. Children are indented with tabs.
    for (pugi::xml_node child : m_state->doc.children())
    {
        if (child != m_state->parking)
            child.print(writer, "\t", pugi::format_default | pugi::format_no_declaration);
    }
    return writer.text;
}

bool XmlDocument::Save(const std::string& path) const
{
    return ReplaceFileContents(path, SaveToText());
}

XmlNode XmlDocument::AsNode() const
{
    // The document node itself. Queries from it filter out parked nodes as well.
    return XmlNode(m_state, m_state->doc.internal_object());
}

XmlNode XmlDocument::GetDocumentElement() const
{
    // The parking element is skipped, since it may come before the real root when created first.
    for (pugi::xml_node child : m_state->doc.children())
    {
        if (child.type() == pugi::node_element && child != m_state->parking)
            return XmlNode(m_state, child.internal_object());
    }
    return XmlNode();
}

bool XmlDocument::SetDocumentElement(const XmlNode& element)
{
    // Only an element that belongs to this document can become its root.
    if (element.m_document != m_state || element.GetType() != XmlNodeType::Element)
        return false;
    XmlNode old = GetDocumentElement();
    if (old == element)
        return true;
    // If the new root lies inside the old one, parking the old root would take the new one with
    // it, so this is checked before anything moves.
    for (pugi::xml_node n = Wrap(element.m_node); n; n = n.parent())
    {
        if (old && n == Wrap(old.m_node))
            return false; // a descendant of the current root cannot replace it
    }
    // The old root is parked, not freed, so its handles stay valid.
    if (old)
        m_state->Parking().append_move(Wrap(old.m_node));
    // append_move takes the element from wherever it was, including the parking area.
    return static_cast<bool>(m_state->doc.append_move(Wrap(element.m_node)));
}

void XmlDocument::AppendDeclaration()
{
    // Appended after any existing children, so it comes before the root only when called before a
    // root is placed.
    pugi::xml_node declaration = m_state->doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
}

XmlNode XmlDocument::CreateElement(std::string_view name) const
{
    if (!IsXmlName(name))
        return XmlNode();
    // The element lives inside the parking area, so the document owns it but saving and queries
    // ignore it until AppendChild or SetDocumentElement places it.
    pugi::xml_node element = m_state->Parking().append_child(std::string(name).c_str());
    return XmlNode(m_state, element.internal_object());
}

} // namespace tessaly::xml
