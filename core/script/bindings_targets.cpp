// Bindings of targets, the target region (the module's factory of targets)
// and target observations. Rectangles from scripts arrive as VisualKit.Rect
// records: four Longs, left, top, right, bottom.
#include "core/runtime/response_data.h"
#include "core/runtime/target.h"
#include "core/script/binding_list.h"

namespace
{

// x + extent as the 32-bit script arithmetic wraps, without overflow in C++.
int32_t Far(int32_t origin, int32_t extent)
{
    // Origin 10 and extent 100 give 110, while origin 2147483647 and extent 1 give -2147483648.
    // Adding in uint32_t wraps by definition, where adding the int32_t values would overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent));
}

tessaly::WindowRect RecordRect(qzARGS* args, int32_t slot)
{
    // Slot 2 is a method's first script argument. The record is read as four int32_t fields in
    // left, top, right, bottom order, and a missing record raises run-time error 10048.
    const auto* fields = static_cast<const int32_t*>(QzvmGetArgRecord(args, slot));
    if (!fields)
    {
        ThrowRteException(10048);
    }
    return tessaly::WindowRect{fields[0], fields[1], fields[2], fields[3]};
}

// The module's target region for the length of one call.
class CRegion
{
public:
    // The region comes from the module at construction and may be null when the module has none,
    // which operator bool reports.
    CRegion() : m_pRegion(qzxGetTargetRegion()) {}
    ~CRegion()
    {
        if (m_pRegion)
        {
            // Dropping the reference at destruction ends the hold taken for the call on every
            // return path of the binding.
            CReferencedObject::DropReference(m_pRegion);
        }
    }
    // Copying is deleted, so exactly one CRegion drops the one reference it holds.
    CRegion(const CRegion&) = delete;
    CRegion& operator=(const CRegion&) = delete;
    CTargetRegion* operator->() const { return m_pRegion; }
    explicit operator bool() const { return m_pRegion != nullptr; }

private:
    CTargetRegion* m_pRegion;
};

} // namespace

// ---- Target ----

void BindTargetReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CTarget>(a)->Reset();
}

void BindTargetSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CTarget>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindTargetGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTarget>(a)->GetEnabled() ? kScriptTrue : 0);
}

void BindTargetSetFixationTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The fixation time is a Long kept as unsigned bits: -1 stores 4294967295 and reads back as
    // -1.
    BindingSelf<CTarget>(a)->SetFixationTime(static_cast<uint32_t>(a.Long(1)));
}

void BindTargetGetFixationTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CTarget>(a)->GetFixationTime()));
}

void BindTargetSetOccludes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CTarget>(a)->SetOccludes(a.Bool(1) != 0);
}

void BindTargetGetOccludes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTarget>(a)->GetOccludes() ? kScriptTrue : 0);
}

void BindTargetGetActive(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Only the presence of an active response matters here, so the reference GetActiveResponse
    // hands out is released after the Boolean is set. GetActiveResponse below passes that
    // reference to the script instead.
    CTargetResponse* response = BindingSelf<CTarget>(a)->GetActiveResponse();
    a.ReturnBool(response ? kScriptTrue : 0);
    if (response)
    {
        response->Release();
    }
}

void BindTargetGetFixated(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTarget>(a)->GetFixated() ? kScriptTrue : 0);
}

void BindTargetGetActiveResponse(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTarget>(a)->GetActiveResponse());
}

void BindTargetGetResponses(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTarget>(a)->GetResponses());
}

// ---- TargetRect, TargetCircle ----

#define BASEKIT_TARGET_LONG(cls, name, member)                                                                     \
    void Bind##cls##name(qzHTHREAD thread, int32_t, qzARGS* args)                                                  \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnLong(static_cast<int32_t>(BindingSelf<C##cls>(a)->member()));                                      \
    }
// Each accessor casts the member to 32 signed bits for the Long it returns. TargetObservation
// shares the macro for its time and its position.
BASEKIT_TARGET_LONG(TargetRect, Left, GetLeft)
BASEKIT_TARGET_LONG(TargetRect, Top, GetTop)
BASEKIT_TARGET_LONG(TargetRect, Right, GetRight)
BASEKIT_TARGET_LONG(TargetRect, Bottom, GetBottom)
BASEKIT_TARGET_LONG(TargetCircle, X, GetX)
BASEKIT_TARGET_LONG(TargetCircle, Y, GetY)
BASEKIT_TARGET_LONG(TargetCircle, Radius, GetRadius)
BASEKIT_TARGET_LONG(TargetObservation, Time, GetTime)
BASEKIT_TARGET_LONG(TargetObservation, X, GetX)
BASEKIT_TARGET_LONG(TargetObservation, Y, GetY)
#undef BASEKIT_TARGET_LONG

void BindTargetRectGetArea(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The record argument is filled in place rather than returned, with the area's four sides
    // written into the caller's record. A missing record raises run-time error 10048 after GetArea
    // has already been called.
    CBSArgs a(args, "r", thread, true);
    const tessaly::WindowRect area = BindingSelf<CTargetRect>(a)->GetArea();
    auto* fields = static_cast<int32_t*>(QzvmGetArgRecord(args, 2));
    if (!fields)
    {
        ThrowRteException(10048);
    }
    fields[0] = area.left;
    fields[1] = area.top;
    fields[2] = area.right;
    fields[3] = area.bottom;
}

void BindTargetRectSetAreaRecord(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "r", thread, true);
    CTargetRect* self = BindingSelf<CTargetRect>(a);
    const tessaly::WindowRect area = RecordRect(args, 2);
    self->SetArea(&area);
}

void BindTargetRectSetArea(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "llll", thread, true);
    // The arguments are left, top, width and height, turned into sides with Far. For example, 10,
    // 20, 100, 50 give left 10, top 20, right 110, bottom 70.
    const tessaly::WindowRect area{a.Long(1), a.Long(2), Far(a.Long(1), a.Long(3)), Far(a.Long(2), a.Long(4))};
    BindingSelf<CTargetRect>(a)->SetArea(&area);
}

void BindTargetCircleSetArea(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "lll", thread, true);
    // The circle is given as x, y and radius and passed on as it comes.
    BindingSelf<CTargetCircle>(a)->SetArea(a.Long(1), a.Long(2), a.Long(3));
}

// ---- TargetRegion (the module's object: slot 1 is never read) ----

void BindTargetRegionCreateCircle(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "lll", thread, true);
    // The region is held only for this statement. With no region, the call returns without setting
    // a result object.
    if (CRegion region; region)
    {
        a.ReturnObject(region->CreateCircle(a.Long(1), a.Long(2), a.Long(3)));
    }
}

void BindTargetRegionCreateRectRecord(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "r", thread, true);
    if (CRegion region; region)
    {
        // RecordRect runs only once a region exists, so without a region a missing record raises
        // no error.
        a.ReturnObject(region->CreateRect(RecordRect(args, 2)));
    }
}

void BindTargetRegionCreateRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "llll", thread, true);
    if (CRegion region; region)
    {
        // This uses the same left, top, width, height form as TargetRect.SetArea, turned into
        // sides before the region creates the rectangle.
        const tessaly::WindowRect area{a.Long(1), a.Long(2), Far(a.Long(1), a.Long(3)), Far(a.Long(2), a.Long(4))};
        a.ReturnObject(region->CreateRect(area));
    }
}

// ---- Observations ----

void BindTargetObservationResponseData(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTargetObservation>(a)->GetResponseData());
}

void BindTargetObservationManagerSetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The count is read as unsigned, so -1 from the script becomes 4294967295.
    BindingSelf<CTargetObservationManager>(a)->SetMaxCount(a.ULong(1));
}

void BindTargetObservationManagerGetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(BindingSelf<CTargetObservationManager>(a)->GetMaxCount());
}

// The script class TargetObservationCollection has one kind of object behind
// it, the target manager's observation list, so the cast is to that class.
void BindCTargetObservationCollection(qzHTHREAD thread, int32_t, qzARGS* args)
{
    Cast<CTargetObservationManager>(thread, args);
}
