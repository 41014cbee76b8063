/*
 * Exercises XmlDocument and XmlNode with gtest, covering six areas. These are XPath selection with
 * bound variables, typed values read through the datatypes namespace attribute, building and
 * saving a document, node handles that outlive removal or reloading, refusal of DTD entities, and
 * copying nodes between documents. Some tests check that saved text is well formed by running the
 * xmllint command-line tool on a temporary file, so those checks depend on xmllint being runnable.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tessaly::xml;
namespace fs = std::filesystem;

namespace
{
// Flattens nodes to "name=text" strings so that child order and content compare in one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<XmlNode>& nodes)
{
    std::vector<std::string> out;
    for (const XmlNode& n : nodes)
        out.push_back(n.GetName() + "=" + n.GetText());
    return out;
}

// xmllint's verdict on a text: 0 when well formed and namespace-correct.
int Xmllint(const std::string& text)
{
    // The process id keeps concurrent test processes from sharing the file; the path is
    // single-quoted for the shell.
    const fs::path file = fs::temp_directory_path() / ("tessaly-xml-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << text;
    // Returns std::system's raw status, so any nonzero value, including one from a missing
    // xmllint, fails the caller's expectation.
    const int rc = std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str());
    fs::remove(file);
    return rc;
}

// The second item's attribute holds both quote characters, one through &quot;; the third item has
// mixed content, whose text the tests expect to join to "Ann B.".
const char* kItems = R"(<?xml version="1.0"?>
<StartupInfo xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <StartupInfoItem itemName="Subject" dt:dt="int">12</StartupInfoItem>
  <StartupInfoItem itemName="it's &quot;odd&quot;">quoted</StartupInfoItem>
  <StartupInfoItem itemName="Name">Ann <b>B.</b></StartupInfoItem>
</StartupInfo>)";
} // namespace

TEST(XmlDocument, SelectWithBoundVariables)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText(kItems));
    const XmlNode root = doc.GetDocumentElement();
    ASSERT_EQ(root.GetName(), "StartupInfo");

    // A name with both kinds of quote cannot be pasted into a query; as a
    // variable it matches exactly and injects nothing.
    struct Case
    {
        std::string name;
        std::string text;
    };
    // The fourth name tries to close the predicate and add a union; bound as a variable it must
    // match no item, and the empty name matches none either.
    const Case cases[] = {
        {"Subject", "12"},  {"it's \"odd\"", "quoted"},
        {"Name", "Ann B."}, {"x'] | //*[@itemName='Subject", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        const XmlNode n = root.SelectSingleNode("StartupInfoItem[@itemName=$name]", {{"name", c.name}});
        // A missing node compares as an empty string, so the cases expecting "" pass only when
        // nothing was selected.
        EXPECT_EQ(n ? n.GetText() : std::string(), c.text) << c.name;
    }
    EXPECT_EQ(root.SelectNodes("StartupInfoItem").size(), 3u);
    // //b searches the whole document from any context node and finds the b nested in the third
    // item.
    EXPECT_EQ(root.SelectNodes("//b").size(), 1u);
    EXPECT_FALSE(root.SelectSingleNode("StartupInfoItem[")); // invalid query selects nothing
    EXPECT_FALSE(root.SelectSingleNode("count(*)"));         // not a node set
    EXPECT_FALSE(root.SelectSingleNode("StartupInfoItem[@itemName=$undeclared]"));
}

TEST(XmlDocument, TypedValuesThroughDataTypeAttribute)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText(kItems));
    XmlTypedValue v;
    // XPath positions start at 1, so [1] is the Subject item.
    const XmlNode subject = doc.AsNode().SelectSingleNode("/StartupInfo/StartupInfoItem[1]");
    EXPECT_EQ(subject.GetDataType(), "int");
    ASSERT_TRUE(subject.GetTypedValue(v));
    EXPECT_EQ(v.kind, XmlValueKind::Integer);
    EXPECT_EQ(v.variantType, 3);
    EXPECT_EQ(v.integer, 12);

    // Another prefix bound to the same namespace names the type as well; the
    // dt prefix bound elsewhere does not.
    ASSERT_TRUE(doc.LoadText(R"(<r xmlns:t="urn:schemas-microsoft-com:datatypes" xmlns:dt="urn:other">)"
                             R"(<a t:dt="boolean">1</a><b dt:dt="int">5</b></r>)"));
    EXPECT_EQ(doc.GetDocumentElement().SelectSingleNode("a").GetDataType(), "boolean");
    XmlNode b = doc.GetDocumentElement().SelectSingleNode("b");
    EXPECT_EQ(b.GetDataType(), "");
    ASSERT_TRUE(b.SetDataType("ui4"));
    EXPECT_EQ(b.GetDataType(), "ui4");
    // ui4 takes 4000000000 but refuses a negative Int32, and the refused set leaves the text as it
    // was.
    EXPECT_TRUE(b.SetTypedValue(XmlTypedValue::UInt32(4000000000u)));
    EXPECT_FALSE(b.SetTypedValue(XmlTypedValue::Int32(-1)));
    EXPECT_EQ(b.GetText(), "4000000000");
    EXPECT_FALSE(b.SetDataType("no-such-type"));
    // After SetDataType adds the datatypes attribute to b, the saved text must still be
    // namespace-correct even though dt is bound elsewhere on the root.
    EXPECT_EQ(Xmllint(doc.SaveToText()), 0) << doc.SaveToText();
}

TEST(XmlDocument, BuildAndSave)
{
    XmlDocument doc;
    doc.AppendDeclaration();
    XmlNode root = doc.CreateElement("Report");
    ASSERT_TRUE(doc.SetDocumentElement(root));
    XmlNode item = doc.CreateElement("Item");
    // A created element is outside the tree until appended, so a document-wide search misses it.
    EXPECT_FALSE(doc.AsNode().SelectSingleNode("//Item")); // not placed yet
    ASSERT_TRUE(item.SetDataType("r8"));
    ASSERT_TRUE(item.SetTypedValue(XmlTypedValue::Double(0.1)));
    ASSERT_TRUE(item.SetAttribute("note", "a<b & \"c\""));
    ASSERT_TRUE(root.AppendChild(item));
    EXPECT_EQ(item.GetParent(), root);
    EXPECT_FALSE(doc.CreateElement("1bad"));
    EXPECT_FALSE(item.SetAttribute("bad name", "x"));
    // Appending the root under its own child would make a cycle and is refused; the next line
    // shows that a second document element is refused too.
    EXPECT_FALSE(item.AppendChild(root)); // an ancestor
    EXPECT_FALSE(doc.AsNode().AppendChild(doc.CreateElement("Second")));

    // This snapshot is taken before Typed is added, so the Xmllint check below sees the document
    // without it.
    const std::string text = doc.SaveToText();
    // rfind at position 0 tests that the text starts with the declaration followed by the root
    // element on the next line.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<Report>", 0), 0u) << text;
    // The data-type attribute brings its own namespace declaration because no ancestor has one.
    EXPECT_NE(text.find("<Item xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"r8\""),
              std::string::npos)
        << text;

    // Placed below an element that declares the namespace, a node built
    // apart drops its own declaration.
    XmlNode typed = doc.CreateElement("Typed");
    ASSERT_TRUE(typed.SetDataType("int"));
    ASSERT_TRUE(item.AppendChild(typed));
    EXPECT_EQ(typed.GetXml(), "<Typed dt:dt=\"int\"/>");
    EXPECT_EQ(typed.GetDataType(), "int");
    ASSERT_TRUE(item.RemoveChild(typed));
    EXPECT_EQ(Xmllint(text), 0) << text;

    const fs::path file = fs::temp_directory_path() / ("tessaly-save-" + std::to_string(::getpid()) + ".xml");
    ASSERT_TRUE(doc.Save(file.string()));
    XmlDocument back;
    ASSERT_TRUE(back.LoadFile(file.string()));
    XmlTypedValue v;
    ASSERT_TRUE(back.AsNode().SelectSingleNode("/Report/Item").GetTypedValue(v));
    // Exact equality: 0.1 must be saved with enough digits to read back as the same double.
    EXPECT_EQ(v.real, 0.1);
    EXPECT_EQ(*back.AsNode().SelectSingleNode("/Report/Item").GetAttribute("note"), "a<b & \"c\"");
    fs::remove(file);
    EXPECT_FALSE(doc.Save("/nonexistent-folder/x.xml"));
}

TEST(XmlDocument, RemovedAndReplacedNodesStaySafe)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<r><a>1</a><b>2</b></r>"));
    XmlNode root = doc.GetDocumentElement();
    XmlNode a = root.SelectSingleNode("a");
    XmlNode text = a.SelectSingleNode("text()");
    a.SetText("replaced");
    // The handle still reads the replaced text node's old value after SetText.
    EXPECT_EQ(text.GetText(), "1"); // the old text node is parked, not freed
    EXPECT_EQ(Names(root.GetChildElements()), (std::vector<std::string>{"a=replaced", "b=2"}));
    ASSERT_TRUE(root.RemoveChild(a));
    EXPECT_FALSE(a.GetParent());
    EXPECT_EQ(a.GetText(), "replaced");
    EXPECT_EQ(root.SelectNodes("//a").size(), 0u);
    ASSERT_TRUE(root.AppendChild(a));
    // Appending a removed node again puts it last, after b.
    EXPECT_EQ(Names(root.GetChildElements()), (std::vector<std::string>{"b=2", "a=replaced"}));

    // Loading replaces the content; handles into the old one keep it.
    ASSERT_TRUE(doc.LoadText("<other/>"));
    EXPECT_EQ(a.GetText(), "replaced");
    // After the reload, handles into the old content still read it but cannot be attached to the
    // new document.
    EXPECT_FALSE(doc.AsNode().AppendChild(a)); // belongs to the old content
    // The serialiser writes an empty element as "<other />" and ends with a newline.
    EXPECT_EQ(doc.SaveToText(), "<other />\n");
}

TEST(XmlDocument, NoDtdOrExternalEntityIsLoaded)
{
    const fs::path secret = fs::temp_directory_path() / ("tessaly-secret-" + std::to_string(::getpid()));
    std::ofstream(secret) << "SECRET";
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                             secret.string() + "\"><!ENTITY y \"yy\">]>\n<r>&x;&y;&amp;&#65;</r>";
    XmlDocument doc;
    std::string error;
    // The loader may reject the DTD outright; the entity checks run only when it loads.
    if (doc.LoadText(text, &error))
    {
        const std::string value = doc.GetDocumentElement().GetText();
        EXPECT_EQ(value.find("SECRET"), std::string::npos);
        EXPECT_EQ(value.find("yy"), std::string::npos);
        // Predefined and character references still expand: &amp; and &#65; give "&A".
        EXPECT_NE(value.find("&A"), std::string::npos);
    }
    fs::remove(secret);

    EXPECT_FALSE(doc.LoadText("<r><unclosed></r>", &error));
    EXPECT_FALSE(error.empty());
    // A failed load leaves no document element behind.
    EXPECT_FALSE(doc.GetDocumentElement());
    EXPECT_FALSE(doc.LoadFile("/nonexistent/file.xml", &error));
}

// A node of another document cannot be moved in, but it can be copied in
// with its subtree; the source document keeps its own.
TEST(XmlDocument, ANodeOfAnotherDocumentIsCopiedNotMoved)
{
    XmlDocument target;
    ASSERT_TRUE(target.LoadText("<List><Entry><Key>a</Key></Entry></List>"));
    XmlDocument source;
    ASSERT_TRUE(source.LoadText("<List><Entry><Key>b</Key><Name>B</Name></Entry></List>"));
    const XmlNode entry = source.AsNode().SelectSingleNode("List/Entry");
    XmlNode list = target.GetDocumentElement();
    // AppendChild refuses a node of another document; AppendCopy copies its subtree in and returns
    // the copy.
    EXPECT_FALSE(list.AppendChild(entry));
    const XmlNode copy = list.AppendCopy(entry);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy.GetParent(), list);
    EXPECT_EQ(target.AsNode().SelectSingleNode("List/Entry[Key='b']/Name").GetText(), "B");
    // The source document keeps its own entry after the copy.
    EXPECT_EQ(source.AsNode().SelectSingleNode("List/Entry/Name").GetText(), "B");
    EXPECT_FALSE(target.AsNode().AppendCopy(entry)); // a second root element
    // An empty XmlNode gives nothing to copy, so AppendCopy returns an empty node.
    EXPECT_FALSE(list.AppendCopy(XmlNode()));
}
