// Bindings of DisplayDevice and Palette.
#include <cmath>

#include "common/percentage_text.h"
#include "core/runtime/echo_client.h"
#include "display/engine/canvas.h"
#include "display/engine/color_palette.h"
#include "display/engine/display_device.h"
#include "display/engine/display_utilities.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{

namespace
{
// The script's DisplayDeviceInfo: seven Longs and a Boolean, in place.
struct ScriptDisplayDeviceInfo
{
    // The field order and widths must match the script's DisplayDeviceInfo record exactly, because
    // BindDisplayDeviceOpen reads the record's memory through this struct; reordering or resizing
    // a field would shift every value after it.
    int32_t XRes;
    int32_t YRes;
    int32_t ColorDepth;
    int32_t DisplayIndex;
    int32_t DefaultColor;
    int32_t RefreshRateRequested;
    int32_t NumPages;
    // The script Boolean takes 16 bits here. Open treats any nonzero value as set, so both 1 and
    // -1 turn desktop settings on.
    int16_t UseDesktopSettings;
};

// Every binding below reaches its device through this helper, so all of them work on the object
// the script called the method on.
CDisplayDevice* Device(const CBSArgs& a)
{
    return Self<CDisplayDevice>(a);
}

// A null record leaves everything as it is. The four sides are copied into the record in the order
// left, top, right, bottom.
void WriteRect(ScriptRect* out, const tessaly::display::Rect& r)
{
    if (!out)
        return;
    *out = ScriptRect{r.left, r.top, r.right, r.bottom};
}

// The monitor is looked up again on each call. Reading Left and then Right therefore does two
// lookups, and each lookup can fail with the error named below.
tessaly::display::Rect MonitorRect(const CBSArgs& a)
{
    return GetMonitorRectByDisplayIndex(Device(a)->GetDisplayIndex()).rect;
}

// Clamps a negative value to zero and leaves the rest unchanged: -10 becomes 0, and 0 and 25 stay
// as they are.
int32_t NotNegative(int32_t value)
{
    return value < 0 ? 0 : value;
}

// Palette ranges: nOffset is optional (0 when absent).
template <void (CColorPalette::*Member)(qzHTHREAD, int32_t, int32_t, qzHARRAY, int32_t)>
void PaletteEntries(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The count passed here bounds what GetArgCount reports below. That is how a call with three
    // arguments is told apart from one that also gives nOffset.
    CBSArgs a(args, "llol", thread, true, count - 1);
    CColorPalette* palette = Self<CColorPalette>(a);
    // A call with three arguments gets an offset of 0. The array in argument 3 is not read through
    // CBSArgs: it is taken straight from the raw slot, shifted by the slot offset in the same way
    // as the other arguments.
    const int32_t offset = a.GetArgCount() >= 4 ? a.Long(4) : 0;
    (palette->*Member)(thread, a.Long(1), a.Long(2), QzvmGetArgArray(args, 3 + a.GetSlotOffset()), offset);
}
} // namespace

VISUALKIT_CREATABLE_LIFE(LifeDisplayDevice, CDisplayDevice)
VISUALKIT_CAST(BindCastDisplayDevice, CDisplayDevice)

#define VK_DEVICE_GETTER(binding, type, expression)                                                          \
    void binding(qzHTHREAD thread, int32_t, qzARGS* args)                                                    \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        [[maybe_unused]] CDisplayDevice* device = Device(a);                                                 \
        a.Return##type(expression);                                                                          \
    }

VK_DEVICE_GETTER(BindDisplayDeviceGetCalculatedRefreshDuration, Double,
                 device->GetCalculatedRefreshDuration())
VK_DEVICE_GETTER(BindDisplayDeviceGetXRes, Long, device->GetXRes())
VK_DEVICE_GETTER(BindDisplayDeviceGetYRes, Long, device->GetYRes())
VK_DEVICE_GETTER(BindDisplayDeviceGetColorDepth, Long, device->GetColorDepth())
VK_DEVICE_GETTER(BindDisplayDeviceGetUseDesktopSettings, Bool, ScriptBool(device->GetUseDesktopSettings()))
VK_DEVICE_GETTER(BindDisplayDeviceGetDisplayIndex, Long, device->GetDisplayIndex())
VK_DEVICE_GETTER(BindDisplayDeviceGetRequestedRefreshRate, Long, device->GetRequestedRefreshRate())
VK_DEVICE_GETTER(BindDisplayDeviceGetCalculatedRefreshRate, Double, device->GetCalculatedRefreshRate())
VK_DEVICE_GETTER(BindDisplayDeviceGetVerticalBlankDetectedCount, Long,
                 device->GetVerticalBlankDetectedCount())
VK_DEVICE_GETTER(BindDisplayDeviceGetVerticalBlankSimulatedCount, Long,
                 device->GetVerticalBlankSimulatedCount())
VK_DEVICE_GETTER(BindDisplayDeviceGetVerticalBlankSimulationEnabled, Bool,
                 ScriptBool(device->GetVerticalBlankSimulationEnabled()))
VK_DEVICE_GETTER(BindDisplayDeviceGetSegmentCopyHeight, Long, device->GetSegmentCopyHeight())
VK_DEVICE_GETTER(BindDisplayDeviceGetSegmentCopyVerticalOffset, Long, device->GetSegmentCopyVerticalOffset())
VK_DEVICE_GETTER(BindDisplayDeviceGetSegmentCopyAlignmentOffset, Long,
                 device->GetSegmentCopyAlignmentOffset())
VK_DEVICE_GETTER(BindDisplayDeviceGetFlippingEnabled, Bool, ScriptBool(device->GetFlippingEnabled()))
VK_DEVICE_GETTER(BindDisplayDeviceGetAPI, Str, device->GetApi())
VK_DEVICE_GETTER(BindDisplayDeviceGetVideoMemoryTotal, Long, device->GetVideoMemoryTotal())
VK_DEVICE_GETTER(BindDisplayDeviceGetVideoMemoryFree, Long, device->GetVideoMemoryFree())
// A script is never handed an address: the handle of an open display is
// the display's own ID, which names it as the window did; 0 without one.
VK_DEVICE_GETTER(BindDisplayDeviceGetHandle, Long, device->GetWindow() ? device->GetID() : 0)
// Each side of the monitor of the device's display index (11066 when no
// attached display has it).
VK_DEVICE_GETTER(BindDisplayDeviceGetLeft, Long, MonitorRect(a).left)
VK_DEVICE_GETTER(BindDisplayDeviceGetTop, Long, MonitorRect(a).top)
VK_DEVICE_GETTER(BindDisplayDeviceGetRight, Long, MonitorRect(a).right)
VK_DEVICE_GETTER(BindDisplayDeviceGetBottom, Long, MonitorRect(a).bottom)

void BindDisplayDeviceGetRefreshDurationStats(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Both stats getters hand out an object that the device holds, through ReturnHeldObject,
    // instead of building a new one.
    ReturnHeldObject(a, Device(a)->GetRefreshDurationStats());
}

void BindDisplayDeviceGetVerticalBlankDurationStats(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnHeldObject(a, Device(a)->GetVerticalBlankDurationStats());
}

void BindDisplayDeviceGetEchoClients(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The device hands out the collection with a reference of its own,
    // which the engine adopts.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Device(a)->GetEchoClients());
}

void BindDisplayDeviceSetUseForDialogs(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script Boolean counts as true.
    Device(a)->SetUseForDialogs(a.Bool(1) != 0);
}

VK_DEVICE_GETTER(BindDisplayDeviceGetUseForDialogs, Bool, ScriptBool(device->GetUseForDialogs()))
VK_DEVICE_GETTER(BindDisplayDeviceGetScanLine, Long, device->GetScanLine())

void BindDisplayDeviceSetVerticalBlankSimulationEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The device ignores the flag until its refresh has been measured.
    CBSArgs a(args, "b", thread, true);
    Device(a)->SetVerticalBlankSimulationEnabled(a.Bool(1) != 0);
}

void BindDisplayDeviceSetSegmentCopyHeight(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // A negative height is stored as 0, so SegmentCopyHeight = -10 reads back as 0. The two offset
    // setters below clamp in the same way.
    Device(a)->SetSegmentCopyHeight(NotNegative(a.Long(1)));
}

void BindDisplayDeviceSetSegmentCopyVerticalOffset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    Device(a)->SetSegmentCopyVerticalOffset(NotNegative(a.Long(1)));
}

void BindDisplayDeviceSetSegmentCopyAlignmentOffset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    Device(a)->SetSegmentCopyAlignmentOffset(NotNegative(a.Long(1)));
}

void BindDisplayDeviceSetFlippingEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    Device(a)->SetFlippingEnabled(a.Bool(1) != 0);
}

void BindDisplayDeviceSetRefreshAlignment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // An alignment of 76 % or more would leave no time to draw before the
    // blank: it is dropped without an error.
    CBSArgs a(args, "s", thread, true);
    // The text is parsed into a fraction by CPercentageText. The check below compares that
    // fraction, not the text.
    const CPercentageText alignment(a.Str(1));
    // The test is strict: "75%" gives 0.75 and is stored, while "76%" gives 0.76 and leaves the
    // previous alignment in place.
    if (alignment.GetValue() < 0.76)
        Device(a)->SetRefreshAlignment(alignment);
}

void BindDisplayDeviceGetRefreshAlignment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The stored fraction goes through TruncatedPercent and gets a "%" appended. The text read
    // back is rebuilt from the value, not the text that was set.
    a.ReturnStr(std::to_string(TruncatedPercent(Device(a)->GetRefreshAlignment().GetValue())) + "%");
}

void BindDisplayDeviceCalcActualRefreshRate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Arguments 1 and 2 are Longs, 3 and 4 are Summation objects, and 5 to 7 are Longs that the
    // device both reads and updates.
    CBSArgs a(args, "lloolll", thread, true);
    CDisplayDevice* device = Device(a);
    // The three counters are copied into locals so the device can update them by reference. Their
    // initial values are the ones the script passed in.
    int32_t totalTime = a.Long(5);
    int32_t thresholdExceeded = a.Long(6);
    int32_t errors = a.Long(7);
    device->CalcActualRefreshRate(a.Long(1), a.Long(2), ObjectArg<CSummation>(a, 3),
                                  ObjectArg<CSummation>(a, 4), totalTime, thresholdExceeded, errors);
    // Without these writes the caller's variables would keep their old values. GetSlotOffset maps
    // argument numbers 5 to 7 onto the raw slots in the same way CBSArgs does.
    QzvmSetArgLong(args, 5 + a.GetSlotOffset(), totalTime);
    QzvmSetArgLong(args, 6 + a.GetSlotOffset(), thresholdExceeded);
    QzvmSetArgLong(args, 7 + a.GetSlotOffset(), errors);
}

void BindDisplayDeviceCalculateRefreshRate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    Device(a)->CalculateRefreshRate(a.Long(1));
}

// Close of DisplayDevice and ButtonDevice: the device's own close.
void BindDeviceClose(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The binding casts to the common CDevice base, so one function serves DisplayDevice and
    // ButtonDevice alike.
    Self<CDevice>(a)->Close();
}

void BindDisplayDeviceGetMonitorRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayDevice* device = Device(a);
    // A missing record is skipped without an error, unlike Open, which throws for one.
    if (auto* rect = RecordArg<ScriptRect>(a, 1))
        WriteRect(rect, GetMonitorRectByDisplayIndex(device->GetDisplayIndex()).rect);
}

// The frame host manager's clipping rectangle: a missing record, like a
// device without a host manager, leaves everything as it is.
void BindDisplayDeviceGetDisplayFrameHostManagerClippingRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayDevice* device = Device(a);
    auto* record = RecordArg<ScriptRect>(a, 1);
    if (!record)
        return;
    // The record's current values seed the rectangle. If the device does not fill it, the
    // write-back below stores those same values again.
    tessaly::display::Rect rect{record->Left, record->Top, record->Right, record->Bottom};
    device->GetDisplayFrameHostManagerClippingRect(rect);
    // The record is rewritten with whatever the device left in the rectangle.
    WriteRect(record, rect);
}

void BindDisplayDeviceSetDisplayFrameHostManagerClippingRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayDevice* device = Device(a);
    // A missing rectangle argument makes no call, so the clipping rectangle stays as it was.
    if (const auto rect = RectArg(a, 1))
        device->SetDisplayFrameHostManagerClippingRect(*rect);
}

void BindDisplayDeviceGetRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayDevice* device = Device(a);
    // WriteRect skips a null record, so a call without a record does nothing.
    WriteRect(RecordArg<ScriptRect>(a, 1), device->GetRect());
}

void BindDisplayDeviceOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayDevice* device = Device(a);
    const auto* record = RecordArg<ScriptDisplayDeviceInfo>(a, 1);
    // A missing record is refused with kErrInvalidParameter before any field is read.
    if (!record)
        ThrowScriptError(kErrInvalidParameter);
    DisplayDeviceInfo info;
    info.XRes = record->XRes;
    info.YRes = record->YRes;
    info.ColorDepth = record->ColorDepth;
    info.DisplayIndex = record->DisplayIndex;
    info.DefaultColor = record->DefaultColor;
    info.RefreshRateRequested = record->RefreshRateRequested;
    info.NumPages = record->NumPages;
    // Any nonzero Boolean value sets the flag.
    info.UseDesktopSettings = record->UseDesktopSettings != 0;
    device->OpenWithDeviceInfo(info);
}

void BindDisplayDeviceWaitForVerticalBlank(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // A script's own wait is counted: while the display flips, it costs an
    // extra refresh, and the advisor reports how often the script asked.
    Device(a)->WaitForVerticalBlank(0, 0, true);
}

void BindDisplayDeviceCanvas(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Returns the device's own canvas, not a new one.
    a.ReturnObject(Device(a)->Canvas());
}

void BindDisplayDeviceCreateCanvas(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "lll", thread, true, count - 1);
    CDisplayDevice* device = Device(a);
    // The arguments given decide which form is called. With none, the engine's default
    // CreateCanvas is used. With one, the size comes from the device: on a 1024 x 768 display,
    // CreateCanvas(2) becomes CreateCanvas(2, 1024, 768). With two, only the height comes from
    // YRes.
    const int32_t given = a.GetArgCount();
    if (given == 0)
    {
        a.ReturnObject(device->CreateCanvas());
        return;
    }
    const int32_t width = given >= 2 ? a.Long(2) : device->GetXRes();
    const int32_t height = given >= 3 ? a.Long(3) : device->GetYRes();
    a.ReturnObject(device->CreateCanvas(a.Long(1), width, height));
}

void BindDisplayDevicePalette(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The display's one palette object: it reads the display's palette at
    // each call (there is one only while an 8-bit display is open).
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Device(a)->GetPalette());
}

void BindDisplayDeviceGetReservedValue(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The reserved value is narrowed to a 32-bit Long. Any value that does not fit in 32 bits
    // wraps.
    a.ReturnLong(static_cast<int32_t>(Device(a)->GetReservedValue(a.Long(1))));
}

#undef VK_DEVICE_GETTER

// ---- Palette

VISUALKIT_CREATABLE_LIFE(
    LifePalette, CColorPalette,
    CColorPalette::PaletteSource([] { return std::shared_ptr<tessaly::display::Palette>(); }))
VISUALKIT_CAST(BindCastPalette, CColorPalette)

void BindPaletteGetEntries(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // GetEntries and SetEntries share one argument layout and differ only in the member they call.
    PaletteEntries<&CColorPalette::GetEntries>(thread, count, args);
}

void BindPaletteSetEntries(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    PaletteEntries<&CColorPalette::SetEntries>(thread, count, args);
}
} // namespace visualkit
