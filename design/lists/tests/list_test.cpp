// Lists: levels, attribute values and weights, the registry of names, and
// loading from tab-separated and spreadsheet-XML list files and from the
// list's object definition.
#include <cstdlib>

#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"
#include "platform/xml/xml_document.h"

using designtest::DesignTest;
using designtest::ErrorOf;

namespace
{
// Fails the test, naming the attribute, when GetAttrib reports no such level or column, so a
// missing column shows up as a failure rather than as an empty value.
std::string Value(CFactor* list, int32_t level, const std::string& attribute)
{
    std::string value;
    EXPECT_TRUE(list->GetAttrib(level, attribute, value)) << attribute;
    return value;
}

using DesignListTest = DesignTest;
} // namespace

TEST_F(DesignListTest, LevelsAttributesAndWeights)
{
    // The list starts with levels "1" and "2" and a Stim column. Integer level names must match
    // their position, so "4" as the third level is refused while "3" is accepted.
    CFactor* list = MakeList("TrialList", {"1", "2"}, {"Stim"});
    EXPECT_EQ(ErrorOf([&] { list->AddLevel("4"); }),
              "Factor Error:\nLevel name that is an integer with level count mismatch");
    EXPECT_EQ(ErrorOf([&] { list->AddLevel(""); }), "Factor Error:\nLevel name is illegal");
    list->AddLevel("3");
    // "Extra" gets weight 2 and the others keep weight 1, so the four levels count 1 + 1 + 1 + 2 =
    // 5 with weight.
    list->AddLevel("Extra", 2);
    EXPECT_EQ(list->Size(), 4);
    EXPECT_EQ(list->SizeWithWeight(), 5);

    EXPECT_EQ(Value(list, 0, "Stim"), "???") << "never set";
    list->SetAttrib(0, "Stim", "");
    EXPECT_EQ(Value(list, 0, "Stim"), "");
    // Level and attribute names match without regard to case: "extra" and "stim" reach level 3 and
    // the Stim column.
    list->SetAttrib("extra", "stim", "Red");
    EXPECT_EQ(Value(list, 3, "Stim"), "Red");
    EXPECT_EQ(Value(list, 1, "trialLIST"), "2") << "the list's own name reads the level name";
    // A value with an unbalanced bracket is refused here, just as the file loaders refuse it.
    EXPECT_EQ(ErrorOf([&] { list->SetAttrib(0, "Stim", "[x"); }), "Factor Error:\nIllegal Attribute Value");
    EXPECT_EQ(ErrorOf([&] { list->SetAttrib("nope", "Stim", "x"); }),
              "Factor Error:\nNo such level \"nope\"");
    // Level indices are zero-based, so 9 is past the four levels. An unknown level name and a bad
    // index raise different messages.
    EXPECT_EQ(ErrorOf([&] { list->SetAttrib(9, "Stim", "x"); }),
              "Factor Error:\nLevel specified is not valid");
    EXPECT_EQ(ErrorOf([&] { list->SetAttrib(0, "Missing", "x"); }),
              "Factor Error:\nNo such attribute \"Missing\"");
    // A column may not share the list's name in any case, because that name already reads the
    // level name.
    EXPECT_EQ(ErrorOf([&] { list->AddAttrib("trialList"); }),
              "Attribute Name: \"trialList\" is the same as Object Name: \"TrialList\"");
    // A name that begins with a digit is refused with its own message, not the Factor Error
    // prefix.
    EXPECT_EQ(ErrorOf([&] { list->AddAttrib("9lives"); }), "Illegal Attribute Name: \"9lives\"\nMarker: 254");

    list->AddAttrib("Stim"); // an existing column keeps its values
    EXPECT_EQ(Value(list, 3, "Stim"), "Red");

    int32_t weight = 0;
    // GetWeight reports a bad index by returning false, while SetWeight raises an error for the
    // same kind of index.
    EXPECT_FALSE(list->GetWeight(7, weight));
    EXPECT_EQ(ErrorOf([&] { list->SetWeight(4, 1); }), "Factor Error:\nLevel out of range: 4");
}

TEST_F(DesignListTest, WeightBySpecThatNamesNoSingleLevelIsRefused)
{
    CFactor* list = MakeList("L", {"a", "b"});
    CellSpec two(list, "a");
    two.Add(list, "b");
    for (const CellSpec& spec : {CellSpec(), two, CellSpec(list, "zz")})
    {
        // An empty spec, a spec with two levels and a spec with an unknown level all resolve to
        // level -1. Each is refused with the same message, and the weights stay 1, 1.
        EXPECT_EQ(ErrorOf([&] { list->SetWeight(spec, 5); }), "Factor Error:\nLevel out of range: -1")
            << spec.GetText();
    }
    EXPECT_EQ(list->Weights(), (std::vector<int32_t>{1, 1}));
    list->SetWeight(CellSpec(list, "b"), 4);
    EXPECT_EQ(list->Weights(), (std::vector<int32_t>{1, 4}));
}

TEST_F(DesignListTest, RegistryKeepsNamesAndSpacesOneToOne)
{
    CFactor* first = MakeList("Alpha", {"x"});
    CFactor* second = new CListObject;
    // Without SetSpaceName the list is registered under a generated default name, while GetName
    // stays empty.
    second->InitList(); // a default name
    const std::string defaultName = second->GetSpaceName();

    // A rename to a name in use changes nothing at all, object name included.
    EXPECT_EQ(ErrorOf([&] { second->SetSpaceName("alpha"); }),
              "Factor Error:\nThe name alpha is already in use.");
    EXPECT_EQ(second->GetName(), "");
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName("Alpha")), first);
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName(defaultName)), second);
    // Renaming drops the registration of the default name, so that name finds nothing afterwards;
    // lookups ignore case, as "BETA" shows.
    second->SetSpaceName("Beta");
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName(defaultName)), nullptr);
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName("BETA")), second);

    // A script that gave the next default name to its own list: the next
    // default name skips it, and no space loses its entry.
    const std::string taken = designkit::NextDefaultName();
    // NextDefaultName gives the name the next InitList would take. Registering it first forces
    // InitList to choose another name.
    CFactor* named = MakeList(taken, {"x"});
    CFactor* third = new CListObject;
    third->InitList();
    EXPECT_NE(third->GetSpaceName(), taken);
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName(taken)), named);
    // Releasing the unnamed list must leave the entry of the list that holds the taken name in
    // place.
    third->Release();
    EXPECT_EQ(designkit::FindRegisteredSpace(*designkit::FindName(taken)), named);
}

TEST_F(DesignListTest, LevelsOfASpec)
{
    CFactor* list = MakeList("L", {"a", "b", "c"});
    CFactor* other = MakeList("M", {"x"});
    // Collects the level indices that GetLevelIndices yields for a spec.
    auto levels = [&](const CellSpec& spec)
    {
        std::vector<int32_t> out;
        list->GetLevelIndices(spec, out);
        return out;
    };
    CellSpec bc(list, "c");
    bc.Add(list, "b");
    bc.Add(list, "nope"); // no such level: matches nothing
    // Indices come back in level order, whatever order the spec names them in: c then b gives 1,
    // 2.
    EXPECT_EQ(levels(bc), (std::vector<int32_t>{1, 2}));
    // An empty spec selects every level, as does a spec with only another list's cell or the
    // wildcard "*".
    EXPECT_EQ(levels(CellSpec()), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(levels(CellSpec(other, "x")), (std::vector<int32_t>{0, 1, 2})) << "no cell of this list";
    EXPECT_EQ(levels(CellSpec(list, "*")), (std::vector<int32_t>{0, 1, 2}));
    // GetLevelIndex picks this list's cell out of a product with another list's cell; a spec that
    // selects two levels gives -1.
    EXPECT_EQ(list->GetLevelIndex(CellSpec(list, "b").Product(CellSpec(other, "x"))), 1);
    EXPECT_EQ(list->GetLevelIndex(bc), -1);
}

TEST_F(DesignListTest, LoadsATabSeparatedFile)
{
    CFactor* list = MakeList("L", {});
    // The fixture holds two levels with weights 2 and 1, so the weighted size is 3.
    list->LoadFromFile(designtest::FixturePath("two_levels.txt"));
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->GetLevelName(0), "1");
    EXPECT_EQ(list->Weights(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(list->SizeWithWeight(), 3);
    EXPECT_EQ(Value(list, 0, "Stim"), "A");
    EXPECT_EQ(Value(list, 1, "Stim"), "B");
    EXPECT_EQ(Value(list, 0, "Procedure"), "TrialProc");
    EXPECT_EQ(Value(list, 0, "Nested"), "???") << "an empty Nested cell leaves the value";
}

TEST_F(DesignListTest, SingleByteFileWithCrLfAndExtraFields)
{
    CFactor* list = MakeList("L", {});
    list->LoadFromFile(designtest::FixturePath("latin1_crlf.txt"));
    ASSERT_EQ(list->Size(), 2);
    // The UTF-8 bytes expected here show each byte of the single-byte file read as one character.
    EXPECT_EQ(Value(list, 0, "Word"), "caf\xC3\xA9") << "one character per byte";
    // Escapes are read once each from the left: a stored backslash pair
    // stays one backslash, never the start of a line feed.
    EXPECT_EQ(Value(list, 0, "Path"), "C:\\new\tdir");
    // Escaped brackets are stored in the file and read back as plain brackets.
    EXPECT_EQ(Value(list, 1, "Word"), "x[y]");
    EXPECT_EQ(Value(list, 1, "Path"), "end") << "fields beyond the header are ignored";
}

TEST_F(DesignListTest, TabSeparatedTextCases)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* error; // null: loads
        // Levels present after the load, counting those added before an error. For the unbalanced
        // value, the row's level already exists when its value is refused, so the count is 1.
        int levels;
    } cases[] = {
        {"EOF first in row three", "Weight\tProcedure\tNested\tS\n1\tP\t\ta\n1\tP\t\tb\nEOF\tP\t\tc\n",
         nullptr, 2},
        {"EOF later in row three", "Weight\tProcedure\tNested\tS\n1\tP\t\ta\n1\tP\t\tb\n1\tP\teof\tc\n",
         nullptr, 3},
        {"no trailing line feed", "Weight\tProcedure\tNested\tS\n1\tP\t\ta", nullptr, 1},
        {"an empty line is a row", "Weight\tProcedure\tNested\tS\n1\tP\t\ta\n\n", nullptr, 2},
        {"missing Nested", "Weight\tProcedure\tS\n1\tP\ta\n",
         "Factor Error:\nCannot load factor because of missing Weight, Procedure, or Nested attribute", 0},
        {"empty file", "", "Factor Error:\nFilename contains an invalid Attribute", 0},
        {"two tabs in the header", "Weight\t\tProcedure\tNested\n",
         "Factor Error:\nFilename contains an invalid Attribute", 0},
        {"two words in a header field", "Weight\tProcedure\tNested\tmy stim\n",
         "Factor Error:\nFilename contains an invalid Attribute", 0},
        {"a column named like the list", "Weight\tProcedure\tNested\tl\n",
         "Attribute Name: \"l\" is the same as Object Name: \"L\"", 0},
        {"an unbalanced value", "Weight\tProcedure\tNested\tS\n1\tP\t\t[a\n",
         "Factor Error:\nIllegal Attribute Value", 1},
    };
    for (const Case& c : cases)
    {
        CFactor* list = MakeList("L", {});
        // EOF ends the file only as the first field of a row; "eof" in another field is an
        // ordinary value.
        EXPECT_EQ(ErrorOf([&] { list->LoadText(c.text); }), c.error ? c.error : "(no error)") << c.what;
        EXPECT_EQ(list->Size(), c.levels) << c.what;
        list->Release();
        // Each case releases its list and the design objects before the next case makes another
        // list named L.
        ReleaseDesignObjects();
    }
}

TEST_F(DesignListTest, UnescapeCases)
{
    struct Case
    {
        const char* stored;
        const char* read;
    } cases[] = {
        {"a\\tb", "a\tb"},
        {"\\[x\\]", "[x]"},
        {"say \\\"hi\\\"", "say \"hi\""},
        {"it\\'s", "it's"},
        {"C:\\\\new", "C:\\new"},
        {"line\\nnext", "line\nnext"},
        {"trailing\\", "trailing\\"},
        {"\\q", "\\q"},
    };
    // Only known escapes are rewritten: a double backslash becomes one, while a trailing backslash
    // and an unknown escape such as \q stay as stored.
    for (const Case& c : cases)
        EXPECT_EQ(designkit::UnescapeListValue(c.stored), c.read) << c.stored;
}

TEST_F(DesignListTest, LoadsASpreadsheet)
{
    CFactor* list = MakeList("L", {});
    list->LoadFromFile(designtest::FixturePath("sheet.xml"));
    ASSERT_EQ(list->Size(), 3);
    // The sheet gives its three rows the weights 3, 1 and 1.
    EXPECT_EQ(list->Weights(), (std::vector<int32_t>{3, 1, 1}));
    EXPECT_EQ(Value(list, 0, "Stim"), "Red");
    EXPECT_EQ(Value(list, 0, "Procedure"), "TrialProc");
    // ss:Index 3 alone: column 3 set, column 2 emptied (an empty procedure
    // leaves the value), column 1 kept.
    EXPECT_EQ(Value(list, 1, "Nested"), "Inner");
    EXPECT_EQ(Value(list, 1, "Procedure"), "???");
    // A huge ss:Index is ignored; the columns up to the header's end are emptied.
    EXPECT_EQ(Value(list, 2, "Stim"), "");

    tessaly::xml::XmlDocument document;
    // A workbook with a table but no rows raises a different error from a document with no
    // worksheet at all.
    ASSERT_TRUE(document.LoadText("<Workbook><Worksheet><Table/></Worksheet></Workbook>"));
    EXPECT_EQ(ErrorOf([&] { list->LoadExcelXml(document.GetDocumentElement()); }),
              "Factor Error:\nExcel XML contains no rows");
    ASSERT_TRUE(document.LoadText("<Workbook/>"));
    EXPECT_EQ(ErrorOf([&] { list->LoadExcelXml(document.GetDocumentElement()); }),
              "Factor Error:\nNot valid Excel XML (no worksheet)");
    // A missing file, a path built from an empty name and /dev/zero all raise the same load error.
    for (const std::string& path :
         {designtest::FixturePath("no_such_file.txt"), designtest::FixturePath(""), std::string("/dev/zero")})
    {
        EXPECT_EQ(ErrorOf([&] { list->LoadFromFile(path); }), "Factor Error:\nUnable to load from file")
            << path;
    }
}

TEST_F(DesignListTest, LoadsItsObjectDefinition)
{
    tessaly::xml::XmlDocument document;
    ASSERT_TRUE(document.LoadText(R"(<List><ComposaItem><ObjectData>
      <LoadMethod>0</LoadMethod>
      <Attributes>
        <Attribute><Name>Weight</Name></Attribute><Attribute><Name>Procedure</Name></Attribute>
        <Attribute><Name>Nested</Name></Attribute><Attribute><Name>Stim</Name></Attribute>
        <Attribute><Name>Hidden</Name></Attribute>
      </Attributes>
      <LoggingItems><LoggingItem><Name>Hidden</Name><Log>0</Log></LoggingItem></LoggingItems>
      <Levels><Level>2&#9;Proc&#9;&#9;Red&#9;h</Level><Level>1&#9;Proc&#9;&#9;Blue</Level></Levels>
    </ObjectData></ComposaItem></List>)"));
    CFactor* list = MakeList("L", {});
    const tessaly::xml::XmlNode root = document.GetDocumentElement();
    // LoadXml reads the ObjectData under ComposaItem: the columns, the logging flags and the
    // levels.
    list->LoadXml(&root, 0);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(Value(list, 1, "Stim"), "Blue");
    // The second level has one field fewer than there are columns, so Hidden stays unset there.
    EXPECT_EQ(Value(list, 1, "Hidden"), "???");
    EXPECT_FALSE(list->GetAttribLogFlag("Hidden"));
    // Stim has no LoggingItem, so it keeps logging; only Hidden is turned off.
    EXPECT_TRUE(list->GetAttribLogFlag("Stim"));

    // A file name holding a reference is left for the script to load.
    ASSERT_TRUE(document.LoadText(
        "<List><ComposaItem><ObjectData><LoadMethod>1</LoadMethod><Filename>[ListFile]</Filename>"
        "</ObjectData></ComposaItem></List>"));
    CFactor* later = MakeList("Later", {});
    const tessaly::xml::XmlNode root2 = document.GetDocumentElement();
    later->LoadXml(&root2, 0);
    // The bracketed file name is not kept, but the file load method is, so a file name set later
    // can still be loaded.
    EXPECT_EQ(later->GetFilename(), "");
    EXPECT_EQ(later->GetLoadMethod(), CFactor::kLoadFile);
    later->SetFilename(designtest::FixturePath("two_levels.txt"));
    later->Load();
    EXPECT_EQ(later->Size(), 2);
    // Load works only with the file load method; after switching to the script method it raises
    // instead.
    later->SetLoadMethod(CFactor::kLoadScript);
    EXPECT_EQ(ErrorOf([&] { later->Load(); }),
              "Factor Error:\nLoad function only permitted with LoadMethod of qzLoadMethodFile (12101)");
}
