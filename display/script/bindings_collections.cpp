// The Item pair that every collection class of the module shares: by key or
// by 1-based position, through the collection's own GetItem (10039 for a
// missing key, 10041 for a position out of range).
#include "core/object/rte_collection.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
void BindCollectionItemByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    CRteCollection* collection = Self<CRteCollection>(a);
    a.ReturnObject(collection->GetItem(std::string_view(a.Str(1))));
}

void BindCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A negative position wraps to one far past the end: 10041 as well.
    CBSArgs a(args, "l", thread, true);
    a.ReturnObject(Self<CRteCollection>(a)->GetItem(static_cast<uint32_t>(a.Long(1))));
}
} // namespace visualkit
