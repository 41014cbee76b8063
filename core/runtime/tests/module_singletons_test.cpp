// Module singletons: the random number generator's ownership rules, the
// last run and onset objects, colour texts and the binding to the design
// module.
#include <gtest/gtest.h>

#include "common/random_number_generator.h"
#include "core/object/rte_object.h"
#include "core/runtime/module_singletons.h"

namespace
{

// A bare subclass gives the tests a concrete CRteObject whose reference count they can watch.
class ModuleSingletonsPlain : public CRteObject
{
};

// Reads the current count without changing it: AddRef raises it by one, and Release drops that one
// again and returns the count that is left.
uint32_t ModuleSingletonsRefCount(CRteObject* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace

TEST(ModuleSingletons, RandomNumberGeneratorOwnership)
{
    qzxDestroyRandomNumberGenerator(nullptr); // none yet: nothing
    CRandomNumberGenerator* module = qzxGetRandomNumberGenerator();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(qzxGetRandomNumberGenerator(), module);

    auto* other = new CRandomNumberGenerator(5);
    qzxDestroyRandomNumberGenerator(other); // not the module's: only it goes
    EXPECT_EQ(qzxGetRandomNumberGenerator(), module);

    qzxDestroyRandomNumberGenerator(module);
    CRandomNumberGenerator* created = qzxCreateRandomNumberGenerator();
    EXPECT_EQ(qzxGetRandomNumberGenerator(), created);

    auto* installed = new CRandomNumberGenerator(1);
    EXPECT_EQ(qzxSetRandomNumberGenerator(installed), installed);
    delete created; // a replaced generator is left to whoever made it
    qzxDestroyRandomNumberGenerator(nullptr); // destroys the installed one
}

TEST(ModuleSingletons, LastObjectsHoldOneReferenceEach)
{
    auto* first = new ModuleSingletonsPlain();
    auto* second = new ModuleSingletonsPlain();
    SetLastRunObject(first);
    SetLastOnsetObject(first);
    // A new object starts at 1, and each of the two slots holds one more reference, so the count
    // is 3.
    EXPECT_EQ(ModuleSingletonsRefCount(first), 3u);
    SetLastRunObject(second);
    // Replacing the run slot releases that slot's reference on first, which leaves 2: the creation
    // reference and the onset slot's reference.
    EXPECT_EQ(ModuleSingletonsRefCount(first), 2u);

    CRteObject* got = GetLastRunObject();
    EXPECT_EQ(got, second);
    // GetLastRunObject hands out a reference of its own, which the caller has to release.
    got->Release();

    ReleaseLastObjects();
    EXPECT_EQ(GetLastRunObject(), nullptr);
    EXPECT_EQ(GetLastOnsetObject(), nullptr);
    // After ReleaseLastObjects each object has only its creation reference left, so its last
    // Release returns 0.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST(ModuleSingletons, ColorTexts)
{
    // The cases show the packing: red in the low byte, green times 256 and blue times 65536.
    // Spaces around parts are ignored, a part over 255 keeps only its low byte (257 gives 1), ';'
    // separates parts as ',' does, and missing parts count as 0.
    const struct
    {
        const char* text;
        uint32_t value;
    } cases[] = {
        {" 255, 0 ,128 ", 128u * 65536u + 255u},
        {"10,20", 10u + 20u * 256u},
        {"256,257,258", 0u + 1u * 256u + 2u * 65536u},
        {"1;2;3", 1u + 2u * 256u + 3u * 65536u},
        {"12", 12u},
        {"0,0,0", 0u},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(qzxGetColor(c.text), c.value) << c.text;
    }

    EXPECT_EQ(qzxGetColor("Red"), 0u) << "no colour manager: names give 0";
    // The lookup is given the trimmed, lower-cased name, so "  RED " reaches it as "red". It is
    // reset to nullptr at the end so that later tests see no lookup.
    SetColorNameLookup([](const std::string& name) -> uint32_t { return name == "red" ? 255u : 0u; });
    EXPECT_EQ(qzxGetColor("  RED "), 255u);
    EXPECT_EQ(qzxGetColor("mauve"), 0u);
    SetColorNameLookup(nullptr);
}

TEST(ModuleSingletons, MissingDesignModuleIsSilent)
{
    // The test's temporary folder holds no design module, so loading binds nothing and raises no
    // error.
    LoadDesignKitBinding(::testing::TempDir());
    EXPECT_FALSE(IsDesignKitBound());
    auto* plain = new ModuleSingletonsPlain();
    // With nothing bound, the conversion gives nullptr rather than failing.
    EXPECT_EQ(qzxSimpleContextFromContext(plain), nullptr);
    plain->Release();
    FreeDesignKitBinding();
}
