// DesignKit's declarations as the engine receives them: the golden dump of
// every item, the index plan, and the life cycle and cast entries every
// class shares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "design/lists/context.h"
#include "design/lists/design_state.h"
#include "design/script/design_strings.h"
#include "design/script/module_entry.h"
#include "design/script/registration.h"
#include "design/script/tests/support/module_fixture.h"

namespace
{
using designtest::DesignModuleTest;
using fake_engine::MemberKind;
using fake_engine::Value;

// The golden file lives in the test directory defined at build time.
const std::filesystem::path kGolden = std::filesystem::path(TESSALY_TEST_DIR) / "designkit_declarations.txt";

TEST_F(DesignModuleTest, DeclarationsMatchTheGoldenDump)
{
    const std::string dump = fake_engine::DumpDeclarations(DesignDeclarations());
    std::ifstream in(kGolden, std::ios::binary);
    // If the file is missing and TESSALY_WRITE_GOLDEN is set, the current dump is written and the
    // test is skipped. Without that variable, a missing file fails the assertion below.
    if (!in && std::getenv("TESSALY_WRITE_GOLDEN"))
    {
        std::ofstream(kGolden, std::ios::binary) << dump;
        GTEST_SKIP() << "golden dump written to " << kGolden;
    }
    ASSERT_TRUE(in) << kGolden;
    std::stringstream expected;
    // The whole file is read, and binary mode on both sides compares line endings byte for byte.
    expected << in.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

TEST_F(DesignModuleTest, EveryIndexFromOneTo203IsDeclaredOnceExceptTheSharedOne)
{
    const auto& module = DesignDeclarations();
    EXPECT_EQ(module.constants.size(), 7u);
    EXPECT_EQ(module.classes.size(), 28u);
    EXPECT_EQ(module.globals.size(), 48u); // 20 functions and 28 casts
    // A multiset is used so that an index declared twice is counted twice.
    std::multiset<int32_t> indices;
    for (const auto& g : module.globals)
        indices.insert(g.index);
    for (const auto& c : module.classes)
    {
        indices.insert(c.lifeIndex);
        for (const auto& m : c.members)
        {
            // A writable property's setter index is one below its getter index, and both indices
            // are counted.
            if (m.kind == MemberKind::Property && m.setIndex != -1)
            {
                EXPECT_EQ(m.setIndex + 1, m.index) << c.name << '.' << m.name;
                indices.insert(m.setIndex);
            }
            indices.insert(m.index);
        }
    }
    // 204 entries cover the 203 indices: each index from 1 to 203 appears once, except 122, which
    // appears twice.
    EXPECT_EQ(indices.size(), 204u);
    EXPECT_EQ(indices.count(122), 2u);
    for (int32_t i = 1; i <= 203; ++i)
        EXPECT_EQ(indices.count(i), i == 122 ? 2u : 1u) << i;
    // Every binding table slot from 1 up to kBindingTableSize minus one must be filled.
    for (int32_t i = 1; i < designkit::kBindingTableSize; ++i)
        EXPECT_NE(designkit::GetBindingTable()[i], nullptr) << i;
}

TEST_F(DesignModuleTest, OnlyTheCreatableClassesCanBeMadeWithNew)
{
    for (const char* cls :
         {"FactorSpace", "Order", "CellSpec", "FactorLevel", "OffsetOrder", "PickOne", "Trigger", "Cycles",
          "FactorAttrib", "FactorAttribCollection", "FactorLevelCollection"})
    {
        // Each of these is refused by New with 10069, and the refusal is not fatal.
        auto made = fake_engine::CreateObject(m_instance, cls);
        EXPECT_TRUE(made.raised) << cls;
        EXPECT_EQ(made.number, 10069) << cls;
        EXPECT_FALSE(made.fatal) << cls;
        EXPECT_EQ(made.text, "Can not create new instance of abstract object") << cls;
    }
    std::set<std::string> names;
    for (const char* cls :
         {"List", "Factor", "FactorTable", "Context", "DataFile", "InteractiveOrder", "SequentialOrder",
          "RandomOrder", "RandomReplaceOrder", "NoDeletion", "LatinSquares"})
    {
        CRteObject* object = New(cls);
        ASSERT_NE(object, nullptr) << cls;
        EXPECT_EQ(object->GetTypeName(), cls);
        // List, Factor and FactorTable receive automatic names. Three entries in the set show that
        // no two of them are equal.
        if (std::string(cls) == "List" || std::string(cls) == "Factor" || std::string(cls) == "FactorTable")
            names.insert(Get(cls, object, "Name").resultText);
        object->Release();
    }
    EXPECT_EQ(names.size(), 3u) << "automatic names are distinct";
}

TEST_F(DesignModuleTest, CastsFollowTheImplementingClasses)
{
    CRteObject* byName = ObjectOf(Global("ExplicitOrderByName", {Value::String("A,B")}));
    CRteObject* table = New("FactorTable");
    CRteObject* permutation = ObjectOf(Global("PermutationOrder", {Value::Long(1)}));
    // AddRef returns the new count, so subtracting one gives the count before the call. The
    // Release that follows restores it.
    const uint32_t before = byName->AddRef() - 1;
    byName->Release();

    struct Case
    {
        const char* cast;
        CRteObject* argument;
        bool same;
    } cases[] = {
        {"CExplicitOrder", byName, true},
        {"CSequentialOrder", byName, true},
        {"CFactor", table, false},
        {"CFactorSpace", table, true},
        {"COffsetOrder", permutation, true},
        {"CRandomOrder", permutation, false},
        {"CExplicitOrderByName", byName, true},
        {"CFactorTable", nullptr, false},
    };
    // "same" means the cast returns its argument; otherwise it returns null. No cast is expected
    // to raise, even with a null argument.
    for (const auto& c : cases)
    {
        auto result = Global(c.cast, {Value::Object(c.argument)});
        ASSERT_FALSE(result.raised) << c.cast;
        CRteObject* returned = ObjectOf(result);
        EXPECT_EQ(returned, c.same ? c.argument : nullptr) << c.cast;
        // A returned object carries a reference, released here, so byName's count ends where it
        // began.
        if (returned)
            returned->Release();
    }
    EXPECT_EQ(byName->AddRef() - 1, before) << "references stay balanced";
    byName->Release();
    for (CRteObject* o : {byName, table, permutation})
        o->Release();
}

TEST_F(DesignModuleTest, ConvertToSimpleContextTakesOnlyContexts)
{
    CRteObject* context = New("Context");
    CRteObject* list = New("List");
    const uint32_t count = context->AddRef() - 1;
    context->Release();
    CSimpleContext* converted = designkit::ConvertToSimpleContext(context);
    EXPECT_EQ(converted, dynamic_cast<CSimpleContext*>(context));
    // The conversion adds one reference. It is dropped below through the converted pointer.
    EXPECT_EQ(context->AddRef() - 1, count + 1);
    context->Release();
    converted->Release();
    // A non-context object and a null pointer both convert to null.
    EXPECT_EQ(designkit::ConvertToSimpleContext(list), nullptr);
    EXPECT_EQ(designkit::ConvertToSimpleContext(nullptr), nullptr);
    context->Release();
    list->Release();
}

TEST_F(DesignModuleTest, DepthAndGetLevelReachOneBinding)
{
    CRteObject* context = New("Context");
    Method("Context", context, "PushNewFrame");
    Method("Context", context, "PushNewFrame");
    auto depth = Method("Context", context, "Depth");
    auto level = Method("Context", context, "GetLevel");
    // With two frames pushed, Depth and GetLevel both answer 2.
    EXPECT_EQ(depth.result.iVal, 2);
    EXPECT_EQ(level.result.iVal, 2);
    context->Release();
}
} // namespace

// A host that keeps the module loaded runs each script with a fresh start of
// the module: names are spelled as this run spells them, and default list
// names count from the start again, as in a process of its own.
TEST_F(DesignModuleTest, EachRunStartsWithoutTheNamesOfAnEarlierOne)
{
    // Interns the name in capitals during the first run.
    const uint32_t earlier = designkit::InternName("CORRECT");
    EXPECT_EQ(designkit::NameText(earlier), "CORRECT");
    const std::string firstDefault = designkit::NextDefaultName();
    designkit::NextDefaultName();

    // The next run in the same process: the engine initialises the module
    // again.
    TearDown();
    // Calling SetUp again initialises the module afresh, as the engine does for the next run.
    SetUp();
    // Interning "Correct" now keeps this spelling, so the earlier run's "CORRECT" no longer
    // applies.
    EXPECT_EQ(designkit::NameText(designkit::InternName("Correct")), "Correct");
    EXPECT_EQ(designkit::NextDefaultName(), firstDefault);
    EXPECT_TRUE(designkit::RegisteredSpaces().empty());
}

// A factor space task's refusal of an unknown action is a guard no script
// reaches (the task is refused as it is made): its text is still the
// module's own, should the guard ever be passed.
TEST(DesignKitStrings, TheTaskActionGuardHasItsText)
{
    // DesignString looks up the module's own text by its number.
    EXPECT_EQ(designkit::DesignString(12105), "Invalid Action");
}
