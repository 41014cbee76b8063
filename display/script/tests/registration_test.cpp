// VisualKit's declarations as the engine receives them: the golden dump of
// every item, the index plan with its landmarks, the counts per kind, the
// entries still waiting for their classes, and the dispatch rules that every
// index shares (range, argument counts, life cycles, casts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/rte_ptr.h"
#include "display/script/registration.h"
#include "display/script/tests/support/visual_module_fixture.h"

namespace
{
using fake_engine::MemberKind;
using fake_engine::Value;
using visualtest::VisualModuleTest;

// DeclarationsMatchTheGoldenDump creates this file only when it is missing and
// TESSALY_WRITE_GOLDEN is set.
const std::filesystem::path kGolden = std::filesystem::path(TESSALY_TEST_DIR) / "visualkit_declarations.txt";

// Appends each record type and its fields to the engine's dump, so a changed field name or type
// code also breaks the golden comparison. std::dec restores decimal output after each hex type
// code.
std::string DumpRecords(const fake_engine::ModuleDecl& module)
{
    std::ostringstream out;
    for (const auto& r : module.records)
    {
        out << "type " << r.name << '\n';
        for (const auto& [name, type] : r.fields)
            out << "  field " << name << " type=0x" << std::hex << type.type << std::dec << '\n';
    }
    return out.str();
}

TEST_F(VisualModuleTest, DeclarationsMatchTheGoldenDump)
{
    const std::string dump =
        fake_engine::DumpDeclarations(VisualDeclarations()) + DumpRecords(VisualDeclarations());
    // Binary mode keeps line endings untranslated, so the comparison is byte for byte.
    std::ifstream in(kGolden, std::ios::binary);
    // A missing golden file is written only on request and the test then skips. Without the
    // variable, the assertion below fails instead.
    if (!in && std::getenv("TESSALY_WRITE_GOLDEN"))
    {
        std::ofstream(kGolden, std::ios::binary) << dump;
        GTEST_SKIP() << "golden dump written to " << kGolden;
    }
    ASSERT_TRUE(in) << kGolden;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

// The indices add up as 63 globals + 47 class life cycles + 101 method subs + 52 method functions
// + 457 property getters + 286 setters = 1006. The 57 functions are the 10 global functions plus
// the 47 casts.
TEST_F(VisualModuleTest, EveryIndexFromOneTo1006IsDeclaredOnceAndTheCounterEndsAt1007)
{
    const auto& module = VisualDeclarations();
    EXPECT_EQ(module.constants.size(), 76u);
    EXPECT_EQ(module.classes.size(), 47u);
    EXPECT_EQ(module.globals.size(), 63u); // 6 procedures, 10 functions, 47 casts
    EXPECT_EQ(module.records.size(), 9u);
    size_t fields = 0;
    for (const auto& r : module.records)
        fields += r.fields.size();
    EXPECT_EQ(fields, 34u);

    std::map<MemberKind, int> kinds;
    int readWrite = 0;
    int readOnly = 0;
    // A multiset keeps duplicates, so the size check and the count of 1 per index together rule
    // out both gaps and repeats in 1..1006.
    std::multiset<int32_t> indices;
    for (const auto& g : module.globals)
    {
        indices.insert(g.index);
        ++kinds[g.kind];
    }
    for (const auto& c : module.classes)
    {
        indices.insert(c.lifeIndex);
        for (const auto& m : c.members)
        {
            ++kinds[m.kind];
            if (m.kind == MemberKind::Property)
            {
                if (m.setIndex == -1)
                    ++readOnly;
                else
                {
                    ++readWrite;
                    // A writable property's setter takes the index just below its getter.
                    EXPECT_EQ(m.setIndex + 1, m.index) << c.name << '.' << m.name << ": setter first";
                    indices.insert(m.setIndex);
                }
            }
            indices.insert(m.index);
        }
    }
    EXPECT_EQ(kinds[MemberKind::Sub], 6);
    EXPECT_EQ(kinds[MemberKind::Function], 57);
    EXPECT_EQ(readWrite, 286);
    EXPECT_EQ(readOnly, 171);
    EXPECT_EQ(kinds[MemberKind::MethodSub], 101);
    EXPECT_EQ(kinds[MemberKind::MethodFunction], 52);
    EXPECT_EQ(indices.size(), 1006u);
    for (int32_t i = 1; i <= 1006; ++i)
        EXPECT_EQ(indices.count(i), 1u) << i;

    // The counter that Register owns follows the declarations (a list the
    // engine refuses still counts every entry).
    int32_t counter = 1;
    visualkit::RegisterDisplayPrototypes(nullptr, &counter);
    // Starting from 1, the 1006 declared entries leave the counter at 1007.
    EXPECT_EQ(counter, 1007);
}

// Each class's life index and its cast's index are fixed, and the cast is named "C" plus the class
// name. Index 1 is CreateDefaultPort, 16 is PointInRect and 1006 is the last cast.
TEST_F(VisualModuleTest, LandmarksSitAtTheirFixedIndices)
{
    struct Landmark
    {
        const char* cls;
        int32_t life;
        int32_t cast;
    } landmarks[] = {{"ButtonDevice", 17, 54},       {"Canvas", 76, 143},       {"DisplayDevice", 144, 200},
                     {"MovieDisplay", 309, 338},     {"Palette", 361, 364},     {"Slide", 365, 390},
                     {"SlideButtonStyle", 441, 538}, {"SlideSlider", 690, 781}, {"StimDisplay", 932, 974},
                     {"Summation", 975, 988},        {"TextDisplay", 989, 1006}};
    for (const auto& l : landmarks)
    {
        // Classes are found under their "VisualKit."-qualified names.
        const auto* cls = fake_engine::FindClass(m_instance, std::string("VisualKit.") + l.cls);
        ASSERT_NE(cls, nullptr) << l.cls;
        EXPECT_EQ(cls->lifeIndex, l.life) << l.cls;
        EXPECT_EQ(visualkit::DispatchName(l.cast), std::string("C") + l.cls);
    }
    EXPECT_EQ(visualkit::DispatchName(1), "CreateDefaultPort");
    EXPECT_EQ(visualkit::DispatchName(16), "PointInRect");
    EXPECT_EQ(visualkit::DispatchName(1006), "CTextDisplay");
    const auto& constants = VisualDeclarations().constants;
    EXPECT_EQ(constants.front().name, "qzROPModeCopy");
    EXPECT_EQ(constants[42].name, "qzSlideButtonStyleInherit");
    EXPECT_EQ(constants[42].value, INT32_MIN);
    // qzFOREVER sits at position 5 and must be declared with the Integer type.
    EXPECT_EQ(constants[5].type, static_cast<uint32_t>(QZVT_INTEGER)) << "qzFOREVER is an Integer";
    EXPECT_EQ(constants[43].text, "!inherit!");
    EXPECT_EQ(constants.back().name, "qzSlideChoiceAccuracyModeAny");
    EXPECT_EQ(constants.back().text, "Any");
    EXPECT_EQ(constants[73].text, "Ordinal") << constants[73].name;
}

// The entries of classes this build does not carry yet. Binding one of them
// takes its indices out of this list; nothing may join it.
const std::vector<std::pair<int32_t, int32_t>> kUnbound = {
#include "display/script/tests/unbound_indices.inc"
};

// The check runs both ways. An unavailable index missing from the list fails as newly unbound, and
// a listed index that is now available fails until the include drops it. Each listed pair is an
// inclusive range.
TEST_F(VisualModuleTest, OnlyTheListedIndicesAreStillUnbound)
{
    std::set<int32_t> listed;
    for (const auto& [first, last] : kUnbound)
        for (int32_t i = first; i <= last; ++i)
            listed.insert(i);
    std::set<int32_t> unbound;
    for (int32_t i = 1; i <= visualkit::kLastDispatchIndex; ++i)
        if (visualkit::IsUnavailable(i))
            unbound.insert(i);
    for (int32_t i : unbound)
        EXPECT_TRUE(listed.count(i)) << i << ' ' << visualkit::DispatchName(i) << " became unbound";
    for (int32_t i : listed)
        EXPECT_TRUE(unbound.count(i))
            << i << ' ' << visualkit::DispatchName(i) << " is bound now: take it out of unbound_indices.inc";
}

// This test demands that no index is unavailable. Together with the test above, both pass only
// while unbound_indices.inc lists nothing.
TEST_F(VisualModuleTest, TheSliderClassesAreBoundLikeEveryOther)
{
    CRtePtr<CRteObject> slider;
    slider.Attach(New("SlideSlider"));
    EXPECT_TRUE(slider);
    auto tick = fake_engine::CreateObject(m_instance, "SlideSliderTick");
    // SlideSliderTick cannot be created from a script and raises 10069.
    EXPECT_TRUE(tick.raised);
    EXPECT_EQ(tick.number, 10069);
    for (int32_t i = 1; i <= visualkit::kLastDispatchIndex; ++i)
        EXPECT_FALSE(visualkit::IsUnavailable(i)) << i << ' ' << visualkit::DispatchName(i);
}

// An unknown theme raises 10039 without the fatal flag, so the script's own handling still
// applies.
TEST_F(VisualModuleTest, AThemeNoNamedThemeCarriesIsNotFound)
{
    auto result = Global("GetSlideButtonTheme", {Value::String("x")});
    EXPECT_TRUE(result.raised);
    EXPECT_EQ(result.number, 10039);
    EXPECT_FALSE(result.fatal);
}

// Index 0 and 1007 sit just outside 1..1006, and 65535 is the largest uint16_t. Each raises 10110
// flagged fatal.
TEST_F(VisualModuleTest, AnIndexOutsideTheTableIsTheFatalInternalError)
{
    for (uint16_t index : {uint16_t{0}, uint16_t{1007}, uint16_t{65535}})
    {
        auto result = Call(index, {qzVARIANT{}});
        EXPECT_TRUE(result.raised) << index;
        EXPECT_EQ(result.number, 10110) << index;
        EXPECT_TRUE(result.fatal) << index;
    }
}

// AddObservation is registered with exactly one value after the object. Called with none or with
// two, it neither raises nor adds, and N called with an extra value writes no result. Only the
// call with one value moves N from 0 to 1.
TEST_F(VisualModuleTest, ACountOutsideTheRegisteredRangeDoesNothing)
{
    CRteObject* sum = New("Summation");
    ASSERT_NE(sum, nullptr);
    const auto* cls = fake_engine::FindClass(m_instance, "VisualKit.Summation");
    int32_t add = 0;
    int32_t n = 0;
    // Member indices come from the registered class by name, so this test follows any renumbering.
    for (const auto& m : cls->members)
    {
        if (m.name == "AddObservation")
            add = m.index;
        if (m.name == "N")
            n = m.index;
    }
    qzVARIANT self{};
    self.type = QZVT_OBJECT;
    // self carries the raw pointer; no reference is added for it.
    self.objVal = sum;
    qzVARIANT value{};
    value.type = QZVT_DOUBLE;
    value.dblVal = 2.0;
    EXPECT_FALSE(Call(static_cast<uint16_t>(add), {qzVARIANT{}, self}).raised);
    EXPECT_FALSE(Call(static_cast<uint16_t>(add), {qzVARIANT{}, self, value, value}).raised);
    auto counted = Call(static_cast<uint16_t>(n), {qzVARIANT{}, self, value});
    EXPECT_FALSE(counted.raised);
    EXPECT_EQ(counted.result.type, QZVT_EMPTY) << "a getter with an extra argument writes nothing";
    EXPECT_EQ(Method("Summation", sum, "N").result.lVal, 0);
    EXPECT_FALSE(Call(static_cast<uint16_t>(add), {qzVARIANT{}, self, value}).raised);
    EXPECT_EQ(Method("Summation", sum, "N").result.lVal, 1);
    // Drops the reference New returned.
    sum->Release();
}

// Both a null object and a Canvas passed where a Summation is expected raise the non-fatal 10048
// with its text.
TEST_F(VisualModuleTest, AMemberOnNothingOrAnotherClassRaises10048)
{
    CRteObject* canvas = New("Canvas");
    for (void* object : {static_cast<void*>(nullptr), static_cast<void*>(canvas)})
    {
        auto result = Method("Summation", object, "Reset");
        EXPECT_TRUE(result.raised);
        EXPECT_EQ(result.number, 10048);
        EXPECT_FALSE(result.fatal);
        EXPECT_EQ(result.text, "A parameter passed to the method/function is invalid");
    }
    canvas->Release();
}

TEST_F(VisualModuleTest, CastsGiveTheObjectOfTheirClassOrNothing)
{
    CRteObject* sum = New("Summation");
    CRteObject* canvas = New("Canvas");
    // Reads the reference count as AddRef's result minus the one it added, then undoes that
    // AddRef.
    const uint32_t before = sum->AddRef() - 1;
    sum->Release();
    struct Case
    {
        const char* cast;
        CRteObject* argument;
        bool same;
    } cases[] = {{"CSummation", sum, true},
                 {"CCanvas", sum, false},
                 {"CCanvas", canvas, true},
                 {"CDisplayDevice", canvas, false},
                 {"CPalette", nullptr, false}};
    // A matching cast returns the same object with a reference of its own, released here. A
    // mismatch or null gives no object.
    for (const auto& c : cases)
    {
        auto result = Global(c.cast, {Value::Object(c.argument)});
        ASSERT_FALSE(result.raised) << c.cast;
        CRteObject* returned = ObjectOf(result);
        EXPECT_EQ(returned, c.same ? c.argument : nullptr) << c.cast;
        if (returned)
            returned->Release();
    }
    // The AddRef here and the reference New returned take the two Releases that follow.
    EXPECT_EQ(sum->AddRef() - 1, before) << "references stay balanced";
    sum->Release();
    sum->Release();
    canvas->Release();
}

// The operation is chosen by how many arguments follow the object. With none (operation 1), the
// count rises from 1 to 2. With one (operation 2), it falls back to 1. With two (operation 3), it
// stays at 1.
TEST_F(VisualModuleTest, LifeCyclesCountReferencesAndIgnoreOtherOperations)
{
    CRteObject* sum = New("Summation");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->GetTypeName(), "Summation");
    const auto life =
        static_cast<uint16_t>(fake_engine::FindClass(m_instance, "VisualKit.Summation")->lifeIndex);
    qzVARIANT self{};
    self.type = QZVT_OBJECT;
    self.objVal = sum;
    auto references = [sum]
    {
        const uint32_t n = sum->AddRef() - 1;
        sum->Release();
        return n;
    };
    EXPECT_EQ(references(), 1u);
    EXPECT_FALSE(Call(life, {qzVARIANT{}, self}).raised); // operation 1
    EXPECT_EQ(references(), 2u);
    EXPECT_FALSE(Call(life, {qzVARIANT{}, self, qzVARIANT{}}).raised); // operation 2
    EXPECT_EQ(references(), 1u);
    EXPECT_FALSE(Call(life, {qzVARIANT{}, self, qzVARIANT{}, qzVARIANT{}}).raised); // operation 3
    EXPECT_EQ(references(), 1u);
    // Drops New's reference.
    sum->Release();

    // StimDisplay refuses creation from a script with 10069, like SlideSliderTick.
    auto refused = fake_engine::CreateObject(m_instance, "StimDisplay");
    EXPECT_TRUE(refused.raised);
    EXPECT_EQ(refused.number, 10069);
}
} // namespace
