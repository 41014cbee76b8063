// Bindings of the object model: life cycles, RteObject, RteVersion,
// RteCollection with its enumerator, the object table of Rte, and the casts.
#include <optional>
#include <string>

#include "core/object/int64.h"
#include "core/object/rte_collection.h"
#include "core/object/rte_version.h"
#include "core/runtime/auto_response.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/event_data.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/input_device.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/response_data.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/summation.h"
#include "core/runtime/target.h"
#include "core/runtime/target_manager.h"
#include "core/runtime/task.h"
#include "core/runtime/task_action.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/binding_list.h"
#include "core/script/startup_info.h"

namespace
{

// Copies the engine string into a std::string while it is locked, then unlocks it. The returned
// copy stays valid after the unlock, so callers may keep it or take views of it. Every caller
// checks for QZVT_STRING first.
std::string VariantText(qzHTHREAD thread, const qzVARIANT& v)
{
    std::string text = QzvmLockString(thread, v.strVal);
    QzvmUnlockString(thread, v.strVal);
    return text;
}

// Both engine integer widths count as whole numbers, so a script may pass an index or a position
// as either a short or a long integer.
bool IsWholeNumber(const qzVARIANT& v)
{
    return v.type == QZVT_INTEGER || v.type == QZVT_LONG;
}

// Call only after IsWholeNumber holds, because every type other than QZVT_INTEGER is read through
// lVal.
int32_t WholeNumber(const qzVARIANT& v)
{
    return v.type == QZVT_INTEGER ? v.iVal : v.lVal;
}

// A collection index from a script: 1-based, never negative.
uint32_t CollectionIndex(int32_t index)
{
    // Negatives clamp to 0 rather than wrapping: -3 gives 0u instead of 4294967293, and 5 stays 5.
    return index < 0 ? 0u : static_cast<uint32_t>(index);
}

} // namespace

// Id 0 yields null without consulting the object table, so both GetObjectById and the address cast
// return Nothing for 0.
CRteObject* FindRteObjectById(int32_t id)
{
    return id == 0 ? nullptr : CRteObject::GetRteObjectById(id);
}

// ---- Life cycles ----

void BindAbstractLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // A create request raises error 10069, so script code cannot create an abstract class. Every
    // other operation goes to the shared reference handling in LifeCycleReference.
    if (operation == QZVM_LIFE_CREATE)
    {
        ThrowRteException(10069);
    }
    LifeCycleReference(operation, args);
}

void BindRteVersionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CRteVersion>(operation, args);
}

void BindRteCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // The collection classes pass three extra true arguments to LifeCycleCreatable, while the
    // version, summation and response classes take its defaults.
    LifeCycleCreatable<CRteCollection>(operation, args, true, true, true);
}

void BindEchoClientCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CEchoClientCollection>(operation, args, true, true, true);
}

void BindEchoClientManagerLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CEchoClientManager>(operation, args);
}

void BindSummationLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CSummation>(operation, args);
}

void BindLoggableSummationLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CLoggableSummation>(operation, args);
}

void BindTargetResponseCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CTargetResponseCollection>(operation, args, true, true, true);
}

void BindTargetCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CTargetCollection>(operation, args, true, true, true);
}

void BindResponseDataCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CResponseDataCollection>(operation, args);
}

void BindAutoResponseLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CAutoResponse>(operation, args);
}

void BindAutoResponseCollectionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CAutoResponseCollection>(operation, args);
}

void BindInt64LifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CInt64>(operation, args);
}

// ---- RteObject ----

void BindRteObjectSetGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Slot 0 carries the object the call is made on, which BindingSelf reads, so the first script
    // argument is slot 1. The same layout holds for every binding in these files.
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CRteObject>(a)->SetGuid(a.Str(1));
}

void BindRteObjectGetGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetGuid());
}

void BindRteObjectGetID(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetID());
}

void BindRteObjectSetTag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CRteObject>(a)->SetTag(a.Str(1));
}

void BindRteObjectGetTag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetTag());
}

void BindRteObjectSetName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CRteObject>(a)->SetName(a.Str(1));
}

void BindRteObjectGetName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetScriptName());
}

void BindRteObjectGetTypeName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetTypeName());
}

void BindRteObjectGetVersion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CRteObject>(a)->GetVersion());
}

void BindRteObjectGetReserved1(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetReserved1());
}

void BindRteObjectGetReserved2(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetReserved2());
}

void BindRteObjectGetReserved3(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetReserved3());
}

void BindRteObjectGetReserved4(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetReserved4());
}

void BindRteObjectGetReserved5(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetReserved5());
}

void BindRteObjectGetLastErrorNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteObject>(a)->GetLastErrorNumber());
}

void BindRteObjectGetLastErrorMessage(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteObject>(a)->GetLastErrorMessage());
}

// ---- RteVersion ----

void BindRteVersionGetMajor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Each version part is narrowed to int32_t for ReturnLong.
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteVersion>(a)->GetMajor()));
}

void BindRteVersionGetMinor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteVersion>(a)->GetMinor()));
}

void BindRteVersionGetServicePack(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteVersion>(a)->GetServicePack()));
}

void BindRteVersionGetInternal(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteVersion>(a)->GetInternal()));
}

void BindRteVersionGetBuild(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteVersion>(a)->GetBuild()));
}

void BindRteVersionGetPatch(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Patch is a single UTF-16 unit, encoded below by hand to at most three UTF-8 bytes. For
    // example, 'a' (0x61) gives "a", 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC. A surrogate such
    // as 0xD800 becomes U+FFFD, which is EF BF BD.
    const char16_t patch = BindingSelf<CRteVersion>(a)->GetPatch();
    std::string text;
    // One UTF-16 unit as UTF-8 (a lone surrogate cannot be shown and reads
    // as the replacement character).
    char32_t c = (patch >= 0xD800 && patch <= 0xDFFF) ? U'\uFFFD' : patch;
    // A zero patch unit leaves the text empty instead of embedding a NUL byte.
    if (c == 0)
    {
    }
    else if (c < 0x80)
    {
        text += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        // No four-byte branch is needed: after the surrogate check c is at most 0xFFFF, so c >> 12
        // fits in four bits.
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    a.ReturnStr(text);
}

namespace
{

// count is the number of slots the engine passed, the object included. With just the object and
// the other version (count 2), the comparison runs at VersionPatch level. Otherwise the script's
// third value is cast to enumVersion.
CRteVersion::enumVersion VersionLevel(const CBSArgs& a, int32_t count)
{
    // The object and the version fill two slots; a third holds the level.
    return static_cast<CRteVersion::enumVersion>(count >= 3 ? a.Long(2) : CRteVersion::VersionPatch);
}

} // namespace

void BindRteVersionIsGreater(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ol", thread, true, count);
    CRteVersion* self = BindingSelf<CRteVersion>(a);
    CBindingObjectArg<CRteVersion> other(a, 1);
    // A missing other version (Nothing) counts as greater, so IsGreater with Nothing returns True.
    // Here True is passed as -1 and False as 0.
    a.ReturnBool(!other || self->IsGreater(other.Get(), VersionLevel(a, count)) ? -1 : 0);
}

void BindRteVersionIsEqual(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ol", thread, true, count);
    CRteVersion* self = BindingSelf<CRteVersion>(a);
    CBindingObjectArg<CRteVersion> other(a, 1);
    // Here Nothing is never equal: the check short-circuits before IsEqual, and the result is 0.
    a.ReturnBool(other && self->IsEqual(other.Get(), VersionLevel(a, count)) ? -1 : 0);
}

// ---- RteCollection ----

void BindCollectionItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(BindingSelf<CRteCollection>(a)->GetItem(std::string_view(a.Str(1))));
}

void BindCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The index goes through CollectionIndex, so a negative script index reaches GetItem as 0.
    a.ReturnObject(BindingSelf<CRteCollection>(a)->GetItem(CollectionIndex(a.Long(1))));
}

void BindCollectionGetCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(BindingSelf<CRteCollection>(a)->GetCount());
}

void BindCollectionAdd(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The script passes up to four arguments: the item, a key, and either a before or an after
    // position. count includes the object, so 2 means the item only, 3 adds the key, 4 adds a
    // before and 5 adds an after.
    CBSArgs a(args, "osvv", thread, true, count);
    CRteCollection* self = BindingSelf<CRteCollection>(a);
    CRteObject* item = a.Object(1);
    if (!item)
    {
        // An item of Nothing raises error 10029 before anything is added.
        ThrowRteException(10029);
    }
    // Without a key argument the item is added under an empty key.
    const std::string key = count >= 3 ? a.Str(2) : std::string();
    std::optional<uint32_t> index;
    std::optional<std::string> beforeKey;
    std::optional<std::string> afterKey;
    // A before position is a whole number (1-based), a key text or Empty; any other type raises
    // error 10028. For example, Add x, "k", 2 passes 2 as the before index.
    if (count == 4)
    {
        CHeldVariant before(a, 3);
        if (IsWholeNumber(*before))
        {
            // Zero counts as no position, so Add x, "k", 0 behaves like Add x, "k".
            if (WholeNumber(*before) != 0)
            {
                index = CollectionIndex(WholeNumber(*before));
            }
        }
        else if (before->type == QZVT_STRING)
        {
            beforeKey = VariantText(thread, *before);
        }
        else if (before->type != QZVT_EMPTY)
        {
            ThrowRteException(10028);
        }
    }
    else if (count >= 5)
    {
        CHeldVariant before(a, 3);
        CHeldVariant after(a, 4);
        // A before left out (Add item, key, , after) is no before: only so
        // can a script place an item after another.
        const bool noBefore = before->type == QZVT_EMPTY || IsMissingArgument(*before);
        // A before and an after together raise error 10026. After that only the after value is
        // read, and an Empty after raises error 10027. So with five slots the before must be Empty
        // or left out, and the after must be given.
        if (!noBefore && after->type != QZVT_EMPTY)
        {
            ThrowRteException(10026);
        }
        if (IsWholeNumber(*after))
        {
            if (WholeNumber(*after) != 0)
            {
                index = CollectionIndex(WholeNumber(*after));
            }
        }
        else if (after->type == QZVT_STRING)
        {
            afterKey = VariantText(thread, *after);
        }
        else if (after->type == QZVT_EMPTY)
        {
            ThrowRteException(10027);
        }
    }
    if (index)
    {
        // An after index places the item behind that element.
        const bool isAfter = count >= 5;
        // The unused position is passed as 0. Add x, "k", 3 calls Add(item, "k", 3, 0), and Add x,
        // "k", , 3 calls Add(item, "k", 0, 3).
        self->Add(item, key, isAfter ? 0u : *index, isAfter ? *index : 0u);
    }
    else if (beforeKey || afterKey)
    {
        // The views point into beforeKey and afterKey, locals that outlive the Add call. At most
        // one of them is set: the count-4 branch fills beforeKey and the count-5 branch fills
        // afterKey.
        std::optional<std::string_view> b, c;
        if (beforeKey)
        {
            b = *beforeKey;
        }
        if (afterKey)
        {
            c = *afterKey;
        }
        self->Add(item, key, b, c);
    }
    else
    {
        // When no position is given, or a zero index is given, the two-argument Add is used.
        self->Add(item, key);
    }
}

void BindCollectionRemove(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "v", thread, true);
    CRteCollection* self = BindingSelf<CRteCollection>(a);
    CHeldVariant selector(a, 1);
    // Remove accepts the item itself, its key or its 1-based index; any other selector type raises
    // error 10048.
    if (selector->type == QZVT_OBJECT)
    {
        self->Remove(static_cast<CRteObject*>(selector->objVal));
    }
    else if (selector->type == QZVT_STRING)
    {
        // The string_view refers to the temporary copy from VariantText. That copy lives until the
        // end of this full expression, and so through Remove.
        self->Remove(std::string_view(VariantText(thread, *selector)));
    }
    else if (IsWholeNumber(*selector))
    {
        self->Remove(CollectionIndex(WholeNumber(*selector)));
    }
    else
    {
        ThrowRteException(10048);
    }
}

void BindCollectionRemoveAll(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CRteCollection>(a)->RemoveAll();
}

void BindCollectionGetNewEnum(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CRteCollection>(a)->GetNewEnum());
}

void BindCollectionHasItem(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "v", thread, true);
    CRteCollection* self = BindingSelf<CRteCollection>(a);
    CHeldVariant selector(a, 1);
    bool has = false;
    // Unlike Remove, only an object or a key is tested; a number or any other type gives False
    // without an error.
    if (selector->type == QZVT_OBJECT)
    {
        has = self->HasItem(static_cast<CRteObject*>(selector->objVal));
    }
    else if (selector->type == QZVT_STRING)
    {
        has = self->HasItem(std::string_view(VariantText(thread, *selector)));
    }
    a.ReturnBool(has ? -1 : 0);
}

void BindCollectionRequestItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(BindingSelf<CRteCollection>(a)->RequestItem(std::string_view(a.Str(1))));
}

void BindCollectionRequestItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Indices clamp as in ItemByIndex, so negatives reach RequestItem as 0.
    a.ReturnObject(BindingSelf<CRteCollection>(a)->RequestItem(CollectionIndex(a.Long(1))));
}

void BindCollectionEnumNext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CRteCollectionEnum>(a)->Next());
}

// ---- The object table (Rte) ----

void BindRteGetObjectByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(CRteObject::GetRteObject(std::string_view(a.Str(1))));
}

void BindRteGetObjectById(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Id 0 returns Nothing through FindRteObjectById.
    a.ReturnObject(FindRteObjectById(a.Long(1)));
}

void BindRteGetObjectCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(CRteObject::GetRteObjectCount());
}

// ---- Casts ----

void BindCRteObjectFromAddress(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // The value is treated as an object id and looked up in the object table exactly as
    // GetObjectById does, with 0 giving Nothing. Its argument reader is built with false where
    // every other binding here passes true.
    a.ReturnObject(FindRteObjectById(a.Long(1)));
}

// Expands BASEKIT_DEFINE_CAST once for each entry the BASEKIT_CASTS list macro supplies, which
// defines the cast bindings here.
BASEKIT_CASTS(BASEKIT_DEFINE_CAST)
