// General tools the slide controls, overlays, movie graphs and windowed run
// share: placing and fitting rectangles, sets of 32-bit bit patterns for
// matching responses, case-insensitive replacement, invariant number
// parsing, name-to-value lookup, a performance-counter scale and the
// sizing rule that keeps a window's client area in proportion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/surface.h"

using tessaly::display::Rect;

// Gives r the size, placed by the modes: 1 keeps the left (top), 3 the
// right (bottom), anything else centres.
void AlignSizeInRect(Rect& r, int32_t width, int32_t height, int32_t hmode, int32_t vmode);
// Fits a picture's source rectangle into a destination rectangle: 1 (and
// unknown modes) actual size, 2 stretch, 3 fit width, 4 fit height, 5 fit
// whole, 6 fill; then aligns both. Zero-sized rectangles change nothing.
void FitRectPair(Rect& source, Rect& destination, int32_t mode, int32_t hmode, int32_t vmode);
// r mapped from the from-rectangle's frame into the to-rectangle's; a
// zero-sized from-rectangle gives r unchanged.
Rect MapRectBetweenRects(const Rect& r, const Rect& to, const Rect& from);
// Offsets the source, trims both to the smaller size; true when the
// destination is not empty.
bool ClipRectPair(Rect& source, Rect& destination, int32_t dx, int32_t dy);

// The error of these utilities (flag 1 wherever they raise it).
class CZvkException
{
public:
    CZvkException(int32_t number, std::string message, int32_t flag)
        : m_nNumber(number), m_strMessage(std::move(message)), m_nFlag(flag)
    {
    }
    virtual ~CZvkException() = default;
    int32_t GetNumber() const { return m_nNumber; }
    const std::string& GetMessage() const { return m_strMessage; }
    int32_t GetFlag() const { return m_nFlag; }

private:
    int32_t m_nNumber;
    std::string m_strMessage;
    int32_t m_nFlag;
};

// Every word w with (w AND mask) = (value AND mask); (0, 0) is an empty slot.
struct BitPattern
{
    uint32_t value = 0;
    uint32_t mask = 0;
    bool operator==(const BitPattern&) const = default;
    bool IsEmpty() const { return value == 0 && mask == 0; }
};

// A union of bit patterns; raises CZvkException 10090 when it cannot grow
// (keeping what it holds).
class CPatternSet
{
public:
    using Filter = std::function<bool(const BitPattern&)>;

    void SetFilter(Filter filter) { m_filter = std::move(filter); }
    const std::vector<BitPattern>& Items() const { return m_items; }
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    void Add(BitPattern p) { Push(p); }
    void Clear() { m_items.clear(); }

    bool Intersects(bool exact, uint32_t value, uint32_t mask) const;
    // Appends the other set's patterns; returns how many.
    int32_t Append(const CPatternSet& other);
    // Drops patterns inside others and merges neighbours differing in one bit.
    void Normalize();

    friend void Intersection(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);
    friend void Difference(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);
    friend void Union(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);

private:
    void Push(const BitPattern& p);
    bool Accepts(const BitPattern& p) const { return !m_filter || m_filter(p); }

    std::vector<BitPattern> m_items;
    Filter m_filter;
};

// The result is a third set; for Union it may be either operand.
void Intersection(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);
void Difference(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);
void Union(CPatternSet& result, const CPatternSet& a, const CPatternSet& b);

// Every non-overlapping occurrence of find, ignoring ASCII case, replaced.
std::string ReplaceNoCase(std::string_view text, std::string_view find, std::string_view replacement);
// The leading number of the text in the "C" locale (0 without one).
double ParseDoubleInvariant(double& out, std::string_view text);

struct EnumEntry
{
    int32_t value;
    const char* name; // null ends the table
};
struct EnumMap
{
    const EnumEntry* table;
    int32_t defaultValue;
};
// The first entry whose name equals the name ignoring case; the default
// for an empty name or none.
int32_t LookupEnumValue(const EnumMap& map, std::string_view name);

class CPerformanceCounterScale
{
public:
    enum : int32_t
    {
        Milliseconds = 0,
        Microseconds = 1
    };
    explicit CPerformanceCounterScale(int32_t unit);
    // Another unit keeps the selection.
    void SetUnit(int32_t unit);
    double GetCountsPerUnit() const { return m_dCountsPerUnit; }
    double GetCountsPerMilli() const { return m_dCountsPerMilli; }
    double GetCountsPerMicro() const { return m_dCountsPerMicro; }

private:
    int32_t m_nUnit = Milliseconds;
    double m_dCountsPerMilli = 0;
    double m_dCountsPerMicro = 0;
    double m_dCountsPerUnit = 0;
};

// The window's frame and the tracking limits of the system, for the sizing
// rule.
struct SizingFrame
{
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t minTrackWidth = 136;
    int32_t minTrackHeight = 39;
    int32_t maxTrackWidth = 32767;
    int32_t maxTrackHeight = 32767;
};
// Corrects the sizing rectangle so that the client area keeps x : y, the
// edge being dragged moving and the other staying; window is the rectangle
// before the drag.
void AdjustSizingRectToAspect(const Rect& window, const SizingFrame& frame, Rect& sizing, int32_t x,
                              int32_t y);
