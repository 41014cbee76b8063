/*
 * Implements the slide slider's tick, response and accuracy-range objects and the collections that
 * hold them. Every collection here is indexed from 1 to GetCount through RequestItem, whose result
 * a CRtePtr takes over with Attach and releases at the end of each loop pass. The tick manager
 * inserts ticks in value order and lets go of a tick's label button as the tick is removed. The
 * accuracy collection scores a value against its ranges.
 */
#include "display/controls/slide_slider_items.h"

#include "core/runtime/device.h"
#include "display/controls/control_support.h"

using controls::Shared;

CSlideSliderTick::CSlideSliderTick(double value, std::string_view text, int32_t type, CRteObject* label)
    : m_dValue(value), m_strValue(text), m_nType(type)
{
    // dynamic_cast gives null for a null label or one that is not a slide button, so such a tick
    // has no label and GetVisible reports false.
    m_pLabel = dynamic_cast<CSlideButton*>(label);
}

std::string CSlideSliderTick::GetTickType() const
{
    return m_nType == Minor ? "Minor" : "Major";
}

bool CSlideSliderTick::GetVisible() const
{
    return m_pLabel && m_pLabel->GetVisible();
}

CSlideButton* CSlideSliderTick::GetSlideButton() const
{
    return Shared(m_pLabel);
}

void CSlideSliderTick::Shutdown()
{
    // The label reference is dropped before the base class shuts down, so a shut-down tick holds
    // no button.
    m_pLabel = nullptr;
    CRteObject::Shutdown();
}

bool CSlideSliderTickCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CSlideSliderTick*>(item) != nullptr;
}

void CSlideSliderTickManager::AddSorted(CSlideSliderTick* tick)
{
    if (!tick)
        return;
    const uint32_t count = GetCount();
    // Scans from the front for the first tick with a strictly greater value and passes over equal
    // ones. With values 1, 2, 2, 3, a new 2 goes in at index 4, before the 3.
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(RequestItem(i));
        auto* other = dynamic_cast<CSlideSliderTick*>(held.Get());
        if (other && other->GetValueDouble() > tick->GetValueDouble())
        {
            InternalAdd(tick, std::string_view(), i, 0);
            return;
        }
    }
    // No greater value was found, which includes an empty collection, so the tick is appended at
    // the end.
    InternalAdd(tick, std::string_view());
}

void CSlideSliderTickManager::OnRemoving(CRteObject* item)
{
    // The label buttons stay in the slide state, hidden; the tick no longer
    // keeps them.
    if (auto* tick = dynamic_cast<CSlideSliderTick*>(item))
        tick->DropSlideButton();
}

CSlideSliderResponse::CSlideSliderResponse(double value, std::string_view text, int32_t rt, int32_t rtTime,
                                           CRteObject* device)
    : m_nRT(rt), m_nRTTime(rtTime), m_dValue(value), m_strValue(text)
{
    m_pDevice = dynamic_cast<CDevice*>(device);
}

CDevice* CSlideSliderResponse::GetDevice() const
{
    return Shared(m_pDevice);
}

void CSlideSliderResponse::Shutdown()
{
    m_pDevice = nullptr;
    CRteObject::Shutdown();
}

CSlideSliderResponse* CSlideSliderResponseCollection::GetLast()
{
    const uint32_t count = GetCount();
    if (count == 0)
        return nullptr;
    CRtePtr<CRteObject> held;
    held.Attach(RequestItem(count));
    // Held gives null when the last item is not a response; Detach passes the reference on to the
    // caller while held releases its own.
    CRtePtr<CSlideSliderResponse> last = controls::Held<CSlideSliderResponse>(held.Get());
    return last.Detach();
}

bool CSlideSliderResponseCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CSlideSliderResponse*>(item) != nullptr;
}

int32_t CSlideSliderAccuracyRangeCollection::Score(double value)
{
    const uint32_t count = GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(RequestItem(i));
        auto* range = dynamic_cast<CSlideSliderAccuracyRange*>(held.Get());
        // With a range from 2 to 4, the values 2, 3.5 and 4 all score 1. An empty collection
        // scores 0.
        if (range && range->GetMin() <= value && range->GetMax() >= value)
            return 1;
    }
    return 0;
}

void CSlideSliderAccuracyRangeCollection::ReplaceAll(double min, double max)
{
    CRtePtr<CSlideSliderAccuracyRange> range;
    range.Attach(new CSlideSliderAccuracyRange());
    range->SetMin(min);
    range->SetMax(max);
    // The replacement is built before the old ranges are removed. A min greater than max gives a
    // range that no value falls in, so Score then returns 0.
    InternalRemoveAll();
    InternalAdd(range.Get(), std::string_view());
}

bool CSlideSliderAccuracyRangeCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CSlideSliderAccuracyRange*>(item) != nullptr;
}
