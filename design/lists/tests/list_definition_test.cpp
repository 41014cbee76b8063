// A list's definition in the experiment's data sections, loaded the way a
// script loads it: the list is given its GUID and reads its data section.
// Good definitions give the levels, weights, procedures and values they
// hold; malformed ones raise the list's error and keep what was loaded.
#include <string>
#include <vector>

#include "core/runtime/data_sections.h"
#include "design/lists/factor_exception.h"
#include "design/lists/tests/support/design_fixture.h"
#include "platform/xml/xml_document.h"

using designtest::DesignTest;
using designtest::ErrorOf;

namespace
{
constexpr const char* kGuid = "{5A0C1B11-0012-4C1E-9A52-5D1E7F000012}";

// The data sections of an experiment with one list whose object data is
// `objectData`; `objectData` null gives a section without ComposaItem.
std::string Sections(const char* objectData)
{
    std::string section = std::string("<DataSection Guid=\"") + kGuid + "\">";
    if (objectData)
        section += std::string("<ComposaItem><Name>Trials</Name><ObjectData>") + objectData +
                   "</ObjectData></ComposaItem>";
    section += "</DataSection>";
    return "<DataSections><DataSection><ExperimentObject><Name>ListDefinition</Name></ExperimentObject>"
           "</DataSection>" +
           section + "</DataSections>";
}

// Each level as "name*weight" and the values of `attributes` ("-" for a
// column the list does not have), levels separated by " | ".
std::string Describe(CFactor* list, const std::vector<std::string>& attributes)
{
    std::string out;
    for (int32_t level = 0; level < list->Size(); ++level)
    {
        int32_t weight = 0;
        list->GetWeight(level, weight);
        out += (level ? " | " : "") + list->GetLevelName(level) + "*" + std::to_string(weight);
        for (const std::string& attribute : attributes)
        {
            std::string value;
            out += " " + (list->GetAttrib(level, attribute, value) ? value : std::string("-"));
        }
    }
    return out;
}

// The reserved columns and two attributes, in the order the levels use.
constexpr const char* kColumns = "<Attributes><Attribute><Name>Weight</Name></Attribute>"
                                 "<Attribute><Name>Procedure</Name></Attribute>"
                                 "<Attribute><Name>Nested</Name></Attribute>"
                                 "<Attribute><Name>Word</Name></Attribute>"
                                 "<Attribute><Name>Ink</Name></Attribute></Attributes>";

class ListDefinitionTest : public DesignTest
{
protected:
    void TearDown() override
    {
        qzxSetDataSections(nullptr);
        DesignTest::TearDown();
    }

    // Loads the list "Trials" from data sections holding `objectData`
    // (null: a section without object data); the error text, or "(no error)".
    std::string Load(CFactor*& list, const char* objectData)
    {
        const std::string text = Sections(objectData);
        // The held sections keep the document alive.
        tessaly::xml::XmlDocument document;
        EXPECT_TRUE(document.LoadText(text)) << text;
        const tessaly::xml::XmlNode root = document.GetDocumentElement();
        qzxSetDataSections(&root);
        list = MakeList("Trials", {});
        list->SetGuid(kGuid);
        return ErrorOf([&] { list->LoadProperties(); });
    }
};

std::string Columns()
{
    return kColumns;
}
} // namespace

TEST_F(ListDefinitionTest, DefinitionsLoadTheirLevelsOrFailWithTheListsError)
{
    const std::vector<std::string> attributes = {"Procedure", "Nested", "Word", "Ink"};
    const std::string missingColumns =
        "Factor Error:\nCannot load factor because of missing Weight, Procedure, or Nested attribute";
    struct Case
    {
        const char* what;
        std::string objectData;
        std::string error; // empty: loads
        std::string levels;
    } cases[] = {
        {"levels with weights, procedures and values",
         "<LoadMethod>0</LoadMethod>" + Columns() +
             "<Levels><Level>4&#9;TrialProc&#9;&#9;RED&#9;red</Level>"
             "<Level>2&#9;TrialProc&#9;&#9;RED&#9;green</Level></Levels>",
         "", "1*4 TrialProc ??? RED red | 2*2 TrialProc ??? RED green"},
        {"no load method is the embedded one",
         Columns() + "<Levels><Level>1&#9;P&#9;Inner&#9;a&#9;b</Level></Levels>", "", "1*1 P Inner a b"},
        {"escapes in values and white space kept",
         Columns() + "<Levels><Level>1&#9;P&#9;&#9;\\[x\\]&#9; a\\tb </Level></Levels>", "",
         "1*1 P ??? [x]  a\tb "},
        {"a short level leaves the rest unset, a long one's extra fields go nowhere",
         Columns() +
             "<Levels><Level>3&#9;P</Level><Level>1&#9;P&#9;&#9;a&#9;b&#9;extra&#9;more</Level></Levels>",
         "", "1*3 P ??? ??? ??? | 2*1 P ??? a b"},
        {"weights read as leading integers",
         Columns() + "<Levels><Level>x&#9;P</Level><Level> -2&#9;P</Level>"
                     "<Level>99999999999&#9;P</Level></Levels>",
         "", "1*0 P ??? ??? ??? | 2*-2 P ??? ??? ??? | 3*2147483647 P ??? ??? ???"},
        {"an empty last level changes nothing", Columns() + "<Levels><Level>1&#9;P</Level><Level/></Levels>",
         "", "1*1 P ??? ??? ???"},
        {"no attributes and no levels", "<LoadMethod>0</LoadMethod>", "", ""},
        {"the script load method loads nothing",
         "<LoadMethod>2</LoadMethod>" + Columns() + "<Levels><Level>1&#9;P</Level></Levels>", "", ""},
        {"a missing reserved column",
         "<Attributes><Attribute><Name>Weight</Name></Attribute><Attribute><Name>Procedure</Name></Attribute>"
         "<Attribute><Name>Word</Name></Attribute></Attributes><Levels><Level>1&#9;P&#9;a</Level></Levels>",
         missingColumns, ""},
        {"an attribute without a name", "<Attributes><Attribute><Name/></Attribute></Attributes>",
         "Factor Error:\nInvalid attribute found", ""},
        {"an attribute name that is no name",
         "<Attributes><Attribute><Name>Weight</Name></Attribute><Attribute><Name>two words</Name></Attribute>"
         "</Attributes>",
         "Factor Error:\nInvalid attribute found", ""},
        {"an attribute named like the list",
         "<Attributes><Attribute><Name>Weight</Name></Attribute><Attribute><Name>trials</Name></Attribute>"
         "</Attributes>",
         "Attribute Name: \"trials\" is the same as Object Name: \"Trials\"", ""},
        {"an unbalanced bracket keeps the levels before it",
         Columns() + "<Levels><Level>1&#9;P&#9;&#9;a&#9;b</Level><Level>1&#9;P&#9;&#9;[a</Level></Levels>",
         "Factor Error:\nIllegal Attribute Value", "1*1 P ??? a b | 2*1 P ??? ??? ???"},
        {"an empty level before others", Columns() + "<Levels><Level/><Level>1&#9;P</Level></Levels>",
         "Factor Error:\nLevel name that is an integer with level count mismatch", ""},
        {"a list file that is not there",
         "<LoadMethod>1</LoadMethod><Filename>/nonexistent/levels.txt</Filename>",
         "Factor Error:\nUnable to load from file", ""},
    };
    for (const Case& c : cases)
    {
        CFactor* list = nullptr;
        EXPECT_EQ(Load(list, c.objectData.c_str()), c.error.empty() ? "(no error)" : c.error) << c.what;
        EXPECT_EQ(Describe(list, attributes), c.levels) << c.what;
        list->Release();
        ReleaseDesignObjects();
    }
    CFactor* list = nullptr;
    EXPECT_EQ(Load(list, nullptr), "Factor Error:\nInternal error loading XML for List");
}

TEST_F(ListDefinitionTest, AttributesLogUnlessTheirLoggingItemSaysNot)
{
    CFactor* list = nullptr;
    ASSERT_EQ(
        Load(list, (Columns() + "<LoggingItems><LoggingItem><Name>Ink</Name><Log>0</Log></LoggingItem>"
                                "<LoggingItem><Name>Word</Name><Log>1</Log></LoggingItem></LoggingItems>")
                       .c_str()),
        "(no error)");
    EXPECT_TRUE(list->GetAttribLogFlag("Word"));
    EXPECT_FALSE(list->GetAttribLogFlag("Ink"));
}

TEST_F(ListDefinitionTest, ALoadReplacesTheLevelsAndAMissingSectionKeepsThem)
{
    CFactor* list = nullptr;
    ASSERT_EQ(Load(list, (Columns() +
                          "<Levels><Level>1&#9;P&#9;&#9;a</Level><Level>1&#9;P&#9;&#9;b</Level></Levels>")
                             .c_str()),
              "(no error)");
    ASSERT_EQ(list->Size(), 2);
    // Loading again starts from no levels; the columns stay.
    list->LoadProperties();
    EXPECT_EQ(Describe(list, {"Word"}), "1*1 a | 2*1 b");
    // A list whose GUID names no section keeps what it has.
    list->SetGuid("{00000000-0000-0000-0000-000000000000}");
    list->LoadProperties();
    EXPECT_EQ(list->Size(), 2);
}
