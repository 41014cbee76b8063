/*
 * Checks two parts of CRteObject's XML loading: how LoadXml treats the Tag element under
 * ComposaItem, and how GetVersionPersistFromNode finds a Version/_VersionPersist value on a node
 * or its ancestors. Each case parses its text with Load, passes the document element or a selected
 * node to the code under test, and compares the result. Objects are made with new and freed
 * through Release.
 */
#include "core/object/rte_object.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"

namespace
{

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

// Only re-exports the protected static GetVersionPersistFromNode so the tests can call it; it adds
// no behaviour.
class CDefinedObject : public CRteObject
{
public:
    using CRteObject::GetVersionPersistFromNode;
};

XmlDocument Load(std::string_view text)
{
    XmlDocument document;
    std::string error;
    // A parse failure is reported as a test failure with the parser's message, but the document is
    // still returned, so the caller goes on with whatever was loaded.
    EXPECT_TRUE(document.LoadText(text, &error)) << error;
    return document;
}

TEST(RteObjectXmlTest, LoadXmlStoresAPlainTagOnly)
{
    struct Case
    {
        const char* xml;
        const char* tag;
    };
    // The expected tags show the rule. The Tag text of a ComposaItem child is kept whatever its
    // typing attributes, and a text with an opening and a later closing bracket is dropped. A ']'
    // before a '[' is kept. A missing Tag or ComposaItem leaves the tag empty.
    const Case cases[] = {
        {"<Object><ComposaItem><Tag>Block 1</Tag></ComposaItem></Object>", "Block 1"},
        {"<Object><ComposaItem><Tag dt:dt='string' xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
         "Typed</Tag></ComposaItem></Object>",
         "Typed"},
        {"<Object><ComposaItem><Tag>[Condition]</Tag></ComposaItem></Object>", ""},
        {"<Object><ComposaItem><Tag>Trial [Condition] end</Tag></ComposaItem></Object>", ""},
        {"<Object><ComposaItem><Tag>a] then [b</Tag></ComposaItem></Object>", "a] then [b"},
        {"<Object><ComposaItem><Tag></Tag></ComposaItem></Object>", ""},
        {"<Object><ComposaItem/></Object>", ""},
        {"<Object><Other><Tag>x</Tag></Other></Object>", ""},
    };
    for (const auto& c : cases)
    {
        auto* object = new CDefinedObject();
        // Seeding a tag first shows that LoadXml clears it even when nothing is loaded.
        object->SetTag("before");
        const XmlDocument document = Load(c.xml);
        const XmlNode root = document.GetDocumentElement();
        object->LoadXml(&root, 0);
        EXPECT_EQ(object->GetTag(), c.tag) << c.xml;
        object->Release();
    }
}

TEST(RteObjectXmlTest, LoadXmlWithoutANodeOnlyResets)
{
    auto* object = new CDefinedObject();
    object->SetTag("before");
    object->LoadXml(nullptr, 0);
    EXPECT_EQ(object->GetTag(), "");
    object->SetTag("again");
    const XmlNode none;
    // An empty XmlNode behaves like nullptr whatever the version argument.
    object->LoadXml(&none, 7);
    EXPECT_EQ(object->GetTag(), "");
    object->Release();
}

TEST(RteObjectXmlTest, VersionPersistIsFoundHereOrAbove)
{
    const XmlDocument document = Load("<Definition>"
                                      "  <Version><_VersionPersist>12abc</_VersionPersist></Version>"
                                      "  <Item><Inner/></Item>"
                                      "  <Typed><Version><_VersionPersist dt:dt='int' "
                                      "xmlns:dt='urn:schemas-microsoft-com:datatypes'>7</_VersionPersist>"
                                      "</Version></Typed>"
                                      "  <Empty><Version><_VersionPersist/></Version></Empty>"
                                      "</Definition>");
    const XmlNode root = document.GetDocumentElement();
    const XmlNode inner = root.SelectSingleNode("Item/Inner");
    const XmlNode typed = root.SelectSingleNode("Typed");
    const XmlNode empty = root.SelectSingleNode("Empty");
    // '12abc' yields 12, so only the leading digits count. The inner node reaches the root's value
    // only when the ancestor flag is true; an empty _VersionPersist and a null node both give 0.
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&root, false), 12);
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&inner, false), 0);
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&inner, true), 12);
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&typed, true), 7);
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&empty, false), 0);
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(nullptr, true), 0);

    const XmlDocument bare = Load("<A><B/></A>");
    const XmlNode b = bare.GetDocumentElement().SelectSingleNode("B");
    EXPECT_EQ(CDefinedObject::GetVersionPersistFromNode(&b, true), 0);
}

} // namespace
