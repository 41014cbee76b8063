// Running statistics of numeric observations (count, total, extremes, mean,
// variances, standard deviations) kept without the observations; the
// loggable kind carries a switch for the report, and a keyed collection of
// loggable ones switches them all at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/object/rte_collection.h"

class TESSALY_EXPORT CSummation : public CRteObject
{
public:
    CSummation();

    void Reset();
    // Ignored once the count has reached its largest value.
    void AddObservation(double x);
    // Takes x back out; min and max stay as they are. Reaching a count of 0
    // resets the summation. Nothing happens when it is empty.
    void RemoveObservation(double x);

    int32_t N() const { return static_cast<int32_t>(m_nN); }
    double Total() const { return m_dTotal; }
    // The largest finite double while empty.
    double Min() const;
    // The most negative finite double while empty.
    double Max() const;
    // 0 while empty.
    double Mean() const;
    // Population variance; 0 while empty.
    double VarP() const;
    // Sample variance; 0 below two observations.
    double VarS() const;
    double StdDevP() const;
    double StdDevS() const;

    // Copies the statistics, not the object's identity.
    void Assign(const CSummation& other);
    void operator=(const CSummation& other) { Assign(other); }

protected:
    ~CSummation() override = default;

private:
    uint32_t m_nN = 0;
    double m_dTotal = 0;
    double m_dSumOfSquares = 0;
    double m_dMax = 0;
    double m_dMin = 0;
};

class TESSALY_EXPORT CLoggableSummation : public CSummation
{
public:
    CLoggableSummation() = default;
    bool GetLogEnabled() const { return m_bLogEnabled; }
    void SetLogEnabled(bool enabled) { m_bLogEnabled = enabled; }

protected:
    ~CLoggableSummation() override = default;

private:
    bool m_bLogEnabled = true;
};

// Scripts may empty it but not add or remove single items.
class TESSALY_EXPORT CLoggableSummationCollection : public CRteCollection
{
public:
    CLoggableSummationCollection();

    bool GetLogEnabled() const { return m_bLogEnabled; }
    // Stores the switch and sets it on every item.
    void SetLogEnabled(bool enabled);
    // The key of the item at a 1-based position (empty for an item without
    // a key); nothing when there is no such item.
    std::optional<std::string> GetKey(uint32_t index);
    using CRteCollection::GetKey;

protected:
    ~CLoggableSummationCollection() override = default;
    bool CanAdd(CRteObject* item) override;
    // A new item takes the collection's switch.
    void OnAdding(CRteObject* item) override;

private:
    bool m_bLogEnabled = true;
};
