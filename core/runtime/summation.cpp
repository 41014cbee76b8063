/*
 * Keeps running statistics over a series of numbers (count, total, sum of squares, minimum,
 * maximum) and derives the mean and the population and sample variances from them. A collection
 * holds loggable summations and passes its log switch to every item it holds and to each item
 * added later.
 */
#include "core/runtime/summation.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kMostNegative = -std::numeric_limits<double>::max();

} // namespace

CSummation::CSummation()
{
    Reset();
}

void CSummation::Reset()
{
    m_nN = 0;
    m_dTotal = 0;
    m_dSumOfSquares = 0;
    // Min and max start at opposite extremes so that the first observation replaces both; Min and
    // Max also report these extremes while the summation is empty.
    m_dMax = kMostNegative;
    m_dMin = kLargest;
}

void CSummation::AddObservation(double x)
{
    // At the largest count, further observations are ignored entirely, so the total and the count
    // stay consistent.
    if (m_nN == std::numeric_limits<uint32_t>::max())
        return;
    ++m_nN;
    m_dTotal += x;
    m_dSumOfSquares += x * x;
    if (x < m_dMin)
        m_dMin = x;
    if (x > m_dMax)
        m_dMax = x;
}

void CSummation::RemoveObservation(double x)
{
    if (m_nN == 0)
        return;
    --m_nN;
    m_dTotal -= x;
    m_dSumOfSquares -= x * x;
    // Removing a value leaves min and max as they were; only when the count reaches 0 does Reset
    // restore them.
    if (m_nN == 0)
        Reset();
}

double CSummation::Min() const
{
    return m_nN == 0 ? kLargest : m_dMin;
}

double CSummation::Max() const
{
    return m_nN == 0 ? kMostNegative : m_dMax;
}

double CSummation::Mean() const
{
    return m_nN == 0 ? 0.0 : m_dTotal / m_nN;
}

double CSummation::VarP() const
{
    if (m_nN == 0)
        return 0.0;
    const double mean = Mean();
    // Mean of the squares minus the squared mean: for 1, 2, 3 that is 14/3 − 4 ≈ 0.667.
    return m_dSumOfSquares / m_nN - mean * mean;
}

double CSummation::VarS() const
{
    if (m_nN < 2)
        return 0.0;
    // For 1, 2, 3: (14 − 36/3) / 2 = 1.
    return (m_dSumOfSquares - m_dTotal * m_dTotal / m_nN) / (m_nN - 1.0);
}

double CSummation::StdDevP() const
{
    return std::sqrt(VarP());
}

double CSummation::StdDevS() const
{
    return std::sqrt(VarS());
}

void CSummation::Assign(const CSummation& other)
{
    m_nN = other.m_nN;
    m_dTotal = other.m_dTotal;
    m_dSumOfSquares = other.m_dSumOfSquares;
    m_dMax = other.m_dMax;
    m_dMin = other.m_dMin;
}

CLoggableSummationCollection::CLoggableSummationCollection() : CRteCollection(false, false, true) {}

void CLoggableSummationCollection::SetLogEnabled(bool enabled)
{
    std::lock_guard guard(GetCollectionLock());
    m_bLogEnabled = enabled;
    // Items are numbered from 1; the collection lock is held for the whole walk.
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(InternalGetItem(i));
        if (auto* summation = dynamic_cast<CLoggableSummation*>(item.Get()))
            summation->SetLogEnabled(enabled);
    }
}

std::optional<std::string> CLoggableSummationCollection::GetKey(uint32_t index)
{
    std::lock_guard guard(GetCollectionLock());
    CRtePtr<CRteObject> item;
    item.Attach(InternalGetItem(index));
    if (!item)
        return std::nullopt;
    return CRteCollection::GetKey(item.Get());
}

// Only CLoggableSummation objects are accepted.
bool CLoggableSummationCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CLoggableSummation*>(item) != nullptr;
}

void CLoggableSummationCollection::OnAdding(CRteObject* item)
{
    if (auto* summation = dynamic_cast<CLoggableSummation*>(item))
        summation->SetLogEnabled(m_bLogEnabled);
}
