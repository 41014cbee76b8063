/*
 * Checks the PersistXML helpers. They create XML documents, write typed child elements, and read
 * text, numbers, flags and attributes back with defaults. They also load strings that may be
 * bracketed attribute references. Written documents are passed to the xmllint tool to confirm they
 * are well-formed. Created documents declare the dt data-types namespace on the root, and typed
 * children carry dt:dt attributes that rely on that declaration. Several helpers are called with a
 * null XmlNode, and they then give the default or do nothing.
 */
#include "common/attribute_reference.h"
#include "common/persist_xml.h"
#include "common/rte_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
int Xmllint(const std::string& text)
{
    const fs::path file =
        fs::temp_directory_path() / ("tessaly-persist-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << text;
    // Returns the status from std::system, which is 0 when xmllint finds the file well-formed; the
    // quotes keep the path as one shell word.
    const int rc = std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str());
    fs::remove(file);
    return rc;
}

XmlNode Load(XmlDocument& doc, const char* text)
{
    // A failed load is recorded, but the test goes on with whatever root the document has.
    EXPECT_TRUE(doc.LoadText(text)) << text;
    return doc.GetDocumentElement();
}
} // namespace

TEST(PersistXml, CreatedDocumentSavesDeclarationAndNamespace)
{
    XmlNode root;
    std::optional<XmlDocument> doc = PersistXML_CreateDocument("StartupInfo", true, &root);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(root);
    EXPECT_EQ(doc->SaveToText(),
              "<?xml version=\"1.0\"?>\n<StartupInfo xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" />\n");
    // A name with a space is not a valid element name, so no document is made.
    EXPECT_FALSE(PersistXML_CreateDocument("bad name", false));
    // A null name gives a document without a root element.
    std::optional<XmlDocument> bare = PersistXML_CreateDocument(nullptr, true);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->GetDocumentElement());
    EXPECT_FALSE(PersistXML_CreateNode(nullptr, "x"));
}

TEST(PersistXml, WritersProduceTypedChildrenThatReadBack)
{
    XmlNode root;
    std::optional<XmlDocument> doc = PersistXML_CreateDocument("Report", true, &root);
    ASSERT_TRUE(doc);
    XmlNode child;
    // Markup characters in the value are escaped when saved and come back unchanged.
    PersistXML_SetString(root, "Name", "A <b> & \"c\"", true, &child);
    EXPECT_EQ(child.GetName(), "Name");
    PersistXML_SetInt(root, "Count", -12, true);
    // 4000000000 is above INT32_MAX, so reading it as a long gives its low 32 bits: 4000000000 -
    // 2^32 = -294967296.
    PersistXML_SetUInt(root, "Build", 4000000000u, true);
    PersistXML_SetDouble(root, "Mean", 16.6667, true);
    PersistXML_SetBool(root, "Present", true, true);
    PersistXML_SetBool(root, "Enabled", false, true);
    // With reuse true, the existing Count child is overwritten, so it reads 7; the call with false
    // adds a second Count holding 8.
    PersistXML_SetInt(root, "Count", 7, true);  // reuse: replaces
    PersistXML_SetInt(root, "Count", 8, false); // no reuse: a second child
    // A null value writes no child, and a null parent is ignored.
    PersistXML_SetString(root, "Skipped", nullptr, true);
    PersistXML_SetString(XmlNode(), "X", "y", true);
    // Each property becomes a Property child holding PropertyName and PropertyValue elements, both
    // typed as string; the XPath predicate below selects it by name.
    PersistXML_AddStringProperty(root, "Description", "Linux");
    // The double is written without a fraction, as "10000000".
    PersistXML_AddDoubleProperty(root, "Frequency", 10000000.0);

    // There are two Count children: the replaced one and the one added without reuse.
    EXPECT_EQ(root.SelectNodes("Count").size(), 2u);
    EXPECT_FALSE(root.SelectSingleNode("Skipped"));
    EXPECT_EQ(PersistXML_GetText(root, "Name", "-"), "A <b> & \"c\"");
    EXPECT_EQ(PersistXML_GetLong(root, "Count", 0), 7);
    EXPECT_EQ(PersistXML_GetLong(root, "Build", 0), -294967296); // low 32 bits
    EXPECT_EQ(PersistXML_GetText(root, "Mean", ""), "16.6667");
    EXPECT_TRUE(PersistXML_GetBool(root, "Present", false));
    EXPECT_FALSE(PersistXML_GetBool(root, "Enabled", true));
    EXPECT_EQ(PersistXML_GetText(root, "Property[PropertyName='Frequency']/PropertyValue", ""), "10000000");
    EXPECT_EQ(root.SelectSingleNode("Property/PropertyValue").GetDataType(), "string");
    EXPECT_EQ(root.SelectSingleNode("Present").GetDataType(), "boolean");

    const std::string text = doc->SaveToText();
    EXPECT_EQ(Xmllint(text), 0) << text;
    // Typed children carry dt:dt under the root's declaration, not their own.
    EXPECT_NE(text.find("<Build dt:dt=\"ui4\">4000000000</Build>"), std::string::npos) << text;
    EXPECT_NE(text.find("<PropertyName dt:dt=\"string\">Description</PropertyName>"), std::string::npos)
        << text;
}

TEST(PersistXml, ReadersTable)
{
    XmlDocument doc;
    const XmlNode root = Load(doc, R"(<r xmlns:dt="urn:schemas-microsoft-com:datatypes">
        <digits>12abc</digits><empty/><blank> </blank><!-- whitespace-only text is dropped on load --><neg>  -5</neg><big>99999999999999999999</big>
        <zero>0</zero><two>2</two><word>true</word><typed dt:dt="int">41</typed>
        <typedbool dt:dt="boolean">1</typedbool><badint dt:dt="int">7x</badint>
        <wrap>4294967297</wrap></r>)");
    struct Case
    {
        const char* path;
        int32_t asLong;
        bool asBool;
    };
    // In every row GetBool follows the number GetLong reads: nonzero is true, 0 is false, and the
    // word "true" reads as 0. Missing, empty, blank and too-large values give the default. "12abc"
    // and "7x" give their leading digits, and 4294967297 keeps its low 32 bits, 1.
    const Case cases[] = {
        {"digits", 12, true},  {"empty", -1, true},    {"blank", -1, true}, {"neg", -5, true},
        {"big", -1, true},     {"zero", 0, false},     {"two", 2, true},    {"word", 0, false},
        {"typed", 41, true},   {"typedbool", 1, true}, {"badint", 7, true}, {"wrap", 1, true},
        {"missing", -1, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PersistXML_GetLong(root, c.path, -1), c.asLong) << c.path;
        EXPECT_EQ(PersistXML_GetBool(root, c.path, true), c.asBool) << c.path;
    }
    EXPECT_EQ(PersistXML_GetText(root, "missing", "dflt"), "dflt");
    // An empty element yields empty text, not the default.
    EXPECT_EQ(PersistXML_GetText(root, "empty", "dflt"), "");
    // The last argument binds XPath variables, here $v.
    EXPECT_EQ(PersistXML_GetText(root, "*[text()=$v]", "none", {{"v", "12abc"}}), "12abc");
    EXPECT_EQ(PersistXML_GetText(XmlNode(), "digits", "dflt"), "dflt");
}

TEST(PersistXml, GetOrCreateChildAndAttributes)
{
    XmlDocument doc;
    XmlNode root = Load(doc, "<r><a/></r>");
    // With reuse true, the existing child is returned.
    EXPECT_EQ(PersistXML_GetOrCreateChild(root, "a", true), root.SelectSingleNode("a"));
    // With reuse false, a second "a" is added even though one exists.
    PersistXML_GetOrCreateChild(root, "a", false);
    EXPECT_EQ(root.SelectNodes("a").size(), 2u);
    // The name is compared, not queried.
    XmlNode odd = PersistXML_GetOrCreateChild(root, "a|b", true);
    // "a|b" is not a valid element name, so nothing is created and the result is null.
    EXPECT_FALSE(odd);
    EXPECT_EQ(root.SelectNodes("*").size(), 2u);

    // A value holding both kinds of quote must still be written as well-formed XML, which xmllint
    // checks at the end.
    PersistXML_SetAttribute(root, "itemName", "x'y\"z");
    EXPECT_EQ(*PersistXML_GetAttribute(root, "itemName"), "x'y\"z");
    // A null value leaves the attribute as it was.
    PersistXML_SetAttribute(root, "itemName", nullptr);
    EXPECT_EQ(*PersistXML_GetAttribute(root, "itemName"), "x'y\"z");
    EXPECT_FALSE(PersistXML_GetAttribute(root, "missing"));
    // An empty name finds no attribute.
    EXPECT_FALSE(PersistXML_GetAttribute(root, ""));
    EXPECT_FALSE(PersistXML_GetAttribute(XmlNode(), "itemName"));
    EXPECT_EQ(Xmllint(doc.SaveToText()), 0);
}

TEST(PersistXml, LoadString)
{
    XmlDocument doc;
    const XmlNode root = Load(doc, R"(<ComposaItem><ObjectData><Tag>[Stim]</Tag><Plain>hello</Plain>
        <Mixed>a [b] c</Mixed><Back>x]y[</Back><Group><Value>v</Value></Group></ObjectData></ComposaItem>)");
    const XmlNode data = root.SelectSingleNode("ObjectData");
    struct Case
    {
        const char* path;
        const char* second;
        bool allowReference;
        const char* defaultText;
        bool result;
        const char* text;
    };
    // The arguments are: path, an optional second path under it, whether a missing value throws,
    // whether a reference is allowed, the default text, and the output. Text that is a bracketed
    // reference fails unless references are allowed, and "a [b] c" fails as well, yet out still
    // receives the text in both cases. A missing value gives the default and true, or, with no
    // default, false and out unchanged.
    const Case cases[] = {
        {"Plain", nullptr, false, nullptr, true, "hello"},
        {"Tag", nullptr, false, nullptr, false, "[Stim]"},
        {"Tag", nullptr, true, nullptr, true, "[Stim]"},
        {"Mixed", nullptr, false, nullptr, false, "a [b] c"},
        {"Back", nullptr, false, nullptr, true, "x]y["},
        {"Group", "Value", false, nullptr, true, "v"},
        {"Group", "Nothing", false, "d", true, "d"},
        {"Group", "Nothing", false, nullptr, false, "unchanged"},
        {"Missing", nullptr, false, "d", true, "d"},
        {"Missing", nullptr, false, nullptr, false, "unchanged"},
    };
    for (const Case& c : cases)
    {
        std::string out = "unchanged";
        EXPECT_EQ(PersistXML_LoadString(data, c.path, c.second, false, c.allowReference, c.defaultText, out),
                  c.result)
            << c.path;
        EXPECT_EQ(out, c.text) << c.path;
    }

    std::string out;
    try
    {
        // With the third argument true, a missing value throws even though a default is given.
        PersistXML_LoadString(data, "Missing", nullptr, true, true, "d", out);
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        // Error 10061 is not fatal, and its message is not empty.
        EXPECT_EQ(e.ErrNum(), 10061u);
        EXPECT_FALSE(e.IsFatal());
        EXPECT_STRNE(e.ErrMsg(), "");
    }
}

TEST(AttributeReference, Table)
{
    struct Case
    {
        const char* text;
        bool whole;
        bool result;
    };
    // With whole true, the text must be one bracket pair around a non-empty name, with no other
    // bracket. With whole false, a non-empty bracketed part anywhere is enough, but "] [" or an
    // unclosed "[" is not.
    const Case cases[] = {
        {"[a]", true, true},     {"[]", true, false},      {"[a]b", true, false}, {"[a[]", true, false},
        {"[ab]", true, true},    {"x [a] y", false, true}, {"] [", false, false}, {"plain", false, false},
        {"[open", false, false}, {"[a]", false, true},     {"", false, false},    {"", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAttributeReference(c.text, c.whole), c.result) << c.text << " " << c.whole;
}
