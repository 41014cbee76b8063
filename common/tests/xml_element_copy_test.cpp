// Copying an element between XML documents.
#include <gtest/gtest.h>

#include "common/xml_element_copy.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

TEST(XmlElementCopy, NamesChildrenAndTextCrossToTheOtherDocumentUnplaced)
{
    XmlDocument source;
    ASSERT_TRUE(source.LoadText("<Definition kind=\"clock\"><Guid>{1}</Guid><!-- note -->"
                                "<Events><Event>a &amp; b</Event><Event/></Events></Definition>"));
    XmlDocument target;
    ASSERT_TRUE(target.LoadText("<Root/>"));

    XmlNode copy = CopyXmlElement(target, source.GetDocumentElement());
    ASSERT_TRUE(copy);
    // Made in the target's document but not placed until the caller does.
    EXPECT_EQ(target.SaveToText(), "<Root />\n");
    ASSERT_TRUE(target.GetDocumentElement().AppendChild(copy));
    // The source may go: the copy is the target's own.
    source = XmlDocument();
    EXPECT_EQ(target.SaveToText(), "<Root>\n\t<Definition>\n\t\t<Guid>{1}</Guid>\n\t\t<Events>\n"
                                   "\t\t\t<Event>a &amp; b</Event>\n\t\t\t<Event />\n\t\t</Events>\n"
                                   "\t</Definition>\n</Root>\n");
}
