// Module variants: copies of engine variants that own their text and hold
// their object, and their way back into engine variants.
#include <gtest/gtest.h>

#include <cstring>

#include "core/object/rte_object.h"
#include "core/runtime/module_variant.h"
#include "core/tests/engine_stub/engine_stub.h"

namespace
{

// A concrete CRteObject whose reference count the tests watch.
class ModuleVariantPlain : public CRteObject
{
};

// Builds an engine-side string variant. The caller owns it and frees it with QzvmClearVariant.
qzVARIANT EngineString(const std::string& text)
{
    qzVARIANT v{};
    v.type = QZVT_STRING;
    v.strVal = basekit_test::MakeString(text);
    return v;
}

// Reads the count without changing it: the AddRef is undone by the Release, which returns what
// remains.
uint32_t ModuleVariantRefCount(CRteObject* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace

TEST(ModuleVariant, CreateCopiesByType)
{
    // Resets the stub, so that the string counters checked below reflect only this test.
    basekit_test::ResetStub();
    // A null source gives an empty variant with all raw bits zero.
    qzVARIANT* empty = qzxCreateVariant(nullptr, nullptr);
    EXPECT_EQ(empty->type, QZVT_EMPTY);
    EXPECT_EQ(empty->raw, 0);
    qzxDestroyVariant(empty);

    qzVARIANT text = EngineString("hello");
    qzVARIANT* copy = qzxCreateVariant(nullptr, &text);
    // The engine's string is cleared before the copy is read, so passing shows the copy keeps its
    // own char text in objVal. A lockedStrings count of 0 shows that copying left no engine string
    // locked.
    QzvmClearVariant(&text);
    EXPECT_EQ(copy->type, QZVT_STRING);
    EXPECT_STREQ(static_cast<const char*>(copy->objVal), "hello") << "the module's own copy outlives the engine's";
    EXPECT_EQ(basekit_test::Stub().lockedStrings, 0);
    qzxDestroyVariant(copy);

    qzVARIANT number{};
    number.type = QZVT_DOUBLE;
    number.dblVal = 1.0 / 3.0;
    copy = qzxCreateVariant(nullptr, &number);
    EXPECT_EQ(copy->dblVal, 1.0 / 3.0) << "all eight bytes of a Double are kept";
    qzxDestroyVariant(copy);

    qzVARIANT dispatch{};
    dispatch.type = QZVT_DISPATCH;
    dispatch.objVal = &number;
    // A dispatch variant keeps its type but not its pointer.
    copy = qzxCreateVariant(nullptr, &dispatch);
    EXPECT_EQ(copy->type, QZVT_DISPATCH);
    EXPECT_EQ(copy->objVal, nullptr) << "an engine object is not copied";
    qzxDestroyVariant(copy);
    // Destroying a null variant is accepted and does nothing.
    qzxDestroyVariant(nullptr);
}

TEST(ModuleVariant, ObjectsAreHeldAndReleased)
{
    auto* object = new ModuleVariantPlain();
    qzVARIANT engine{};
    engine.type = QZVT_OBJECT;
    engine.objVal = object;

    qzVARIANT* held = qzxCreateVariant(nullptr, &engine);
    // The object starts at 1 and the module variant holds one more, giving 2. The duplicate adds a
    // third, and clearing it drops back to 2 and leaves the duplicate empty.
    EXPECT_EQ(ModuleVariantRefCount(object), 2u);
    qzVARIANT duplicate{};
    qzxDuplicateVariant(&duplicate, held);
    EXPECT_EQ(ModuleVariantRefCount(object), 3u);
    qzxClearVariant(&duplicate);
    EXPECT_EQ(duplicate.type, QZVT_EMPTY);
    EXPECT_EQ(ModuleVariantRefCount(object), 2u);

    // Back into an engine variant: the engine's slot gets its own reference.
    qzVARIANT slot{};
    qzxSetVariant(nullptr, &slot, held);
    EXPECT_EQ(ModuleVariantRefCount(object), 3u);
    QzvmClearVariant(&slot);
    qzxDestroyVariant(held);
    // Once the engine slot is cleared and the held variant destroyed, only the creation reference
    // remains.
    EXPECT_EQ(object->Release(), 0u);
}

TEST(ModuleVariant, GetAndSetRoundTripAText)
{
    basekit_test::ResetStub();
    qzVARIANT module{};
    module.type = QZVT_LONG;
    module.lVal = 5;

    qzVARIANT engine = EngineString("round trip");
    // qzxGetVariant replaces the module variant's long with a copy of the engine's text, so its
    // type becomes string.
    qzxGetVariant(nullptr, &engine, &module);
    EXPECT_EQ(module.type, QZVT_STRING);

    qzVARIANT duplicate{};
    qzxDuplicateVariant(&duplicate, &module);
    EXPECT_NE(duplicate.objVal, module.objVal) << "a duplicate owns its own text";
    qzxClearVariant(&module);

    // Set writes the duplicate's text into the engine variant over the string it already held. The
    // liveStrings count of 0 at the end shows that both the replaced string and the new one were
    // freed.
    qzxSetVariant(nullptr, &engine, &duplicate);
    EXPECT_EQ(engine.type, QZVT_STRING);
    EXPECT_EQ(basekit_test::StringText(engine.strVal), "round trip");
    QzvmClearVariant(&engine);
    qzxClearVariant(&duplicate);
    EXPECT_EQ(basekit_test::Stub().liveStrings, 0) << "the engine string replaced by Set was freed";

    // Null arguments do nothing.
    qzxGetVariant(nullptr, nullptr, &module);
    qzxSetVariant(nullptr, nullptr, &module);
    qzxDuplicateVariant(&module, nullptr);
    // The module variant was cleared above, so it is still empty after the null calls.
    EXPECT_EQ(module.type, QZVT_EMPTY);
}
