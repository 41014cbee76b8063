// General tools of the display module.
#include "display/engine/library_utilities.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <new>
#include <sstream>

#include "platform/clock/counter.h"

namespace
{
// One direction: 1 keeps the low edge, 3 the high one, else centred.
void AlignSpan(int32_t& low, int32_t& high, int32_t size, int32_t mode)
{
    if (mode == 1)
        high = low + size;
    else if (mode == 3)
        low = high - size;
    else
    {
        // Centring: low 0, high 100 and size 40 give 30..70; the division truncates toward zero.
        low = (low + high - size) / 2;
        high = low + size;
    }
}
} // namespace

void AlignSizeInRect(Rect& r, int32_t width, int32_t height, int32_t hmode, int32_t vmode)
{
    AlignSpan(r.left, r.right, width, hmode);
    AlignSpan(r.top, r.bottom, height, vmode);
}

void FitRectPair(Rect& s, Rect& d, int32_t mode, int32_t hmode, int32_t vmode)
{
    const int64_t w1 = s.Width(), h1 = s.Height(), w2 = d.Width(), h2 = d.Height();
    // A picture or place of no size has no proportion to keep.
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0)
        return;
    // hW is the height the picture takes at the destination's width, and wH the width at its
    // height: for a 200x100 source and 100x100 destination, wH is 200 and hW 50.
    const int64_t wH = w1 * h2 / h1;
    const int64_t hW = w2 * h1 / w1;
    int64_t sw = w1, sh = h1, dw = w2, dh = h2;
    // A shorter result shrinks the destination height; a taller one crops the source height to
    // h2*h1/hW instead.
    auto fitWidth = [&]
    {
        if (hW < h2)
            dh = hW;
        else if (hW > h2)
            sh = h2 * h1 / hW;
    };
    // A narrower result shrinks the destination width; a wider one crops the source width, to
    // 100*200/200 = 100 in the example.
    auto fitHeight = [&]
    {
        if (wH < w2)
            dw = wH;
        else if (wH > w2)
            sw = w2 * w1 / wH;
    };
    // Mode 2 stretches and 3 and 4 scale by width or height. 5 shows the whole picture (the
    // example gets a 100x50 destination), and 6 fills the destination by cropping. Any other mode
    // keeps 1:1 and cuts each side to the smaller size.
    switch (mode)
    {
    case 2:
        break;
    case 3:
        fitWidth();
        break;
    case 4:
        fitHeight();
        break;
    case 5:
        if (wH < w2)
            fitHeight();
        else
            fitWidth();
        break;
    case 6:
        if (wH <= w2)
            fitWidth();
        else
            fitHeight();
        break;
    default:
        if (w1 < w2)
            dw = w1;
        else if (w1 > w2)
            sw = w2;
        if (h1 < h2)
            dh = h1;
        else if (h1 > h2)
            sh = h2;
        break;
    }
    AlignSizeInRect(s, static_cast<int32_t>(sw), static_cast<int32_t>(sh), hmode, vmode);
    AlignSizeInRect(d, static_cast<int32_t>(dw), static_cast<int32_t>(dh), hmode, vmode);
}

Rect MapRectBetweenRects(const Rect& r, const Rect& to, const Rect& from)
{
    // A from of zero width or height returns r unchanged; otherwise from 0..100 mapped onto 0..200
    // turns a left of 10 into 20.
    if (from.Width() == 0 || from.Height() == 0)
        return r;
    const double fx = static_cast<double>(to.Width()) / from.Width();
    const double fy = static_cast<double>(to.Height()) / from.Height();
    auto map = [](int32_t v, int32_t origin, double f, int32_t target)
    { return static_cast<int32_t>(std::trunc((v - origin) * f + target)); };
    return {map(r.left, from.left, fx, to.left), map(r.top, from.top, fy, to.top),
            map(r.right, from.left, fx, to.left), map(r.bottom, from.top, fy, to.top)};
}

bool ClipRectPair(Rect& a, Rect& b, int32_t dx, int32_t dy)
{
    if (dx >= 0)
        a.left += dx;
    else
    {
        a.right += dx;
        b.left -= dx;
    }
    if (dy >= 0)
        a.top += dy;
    else
    {
        a.bottom += dy;
        b.top -= dy;
    }
    if (b.Width() > a.Width())
        b.right = b.left + a.Width();
    else
        a.right = a.left + b.Width();
    if (b.Height() > a.Height())
        b.bottom = b.top + a.Height();
    else
        a.bottom = a.top + b.Height();
    return b.left < b.right && b.top < b.bottom;
}

void CPatternSet::Push(const BitPattern& p)
{
    try
    {
        // Capacity grows to twice plus 20; a failed allocation here or in push_back becomes error
        // 10090.
        if (m_items.size() == m_items.capacity())
            m_items.reserve(m_items.capacity() * 2 + 20);
        m_items.push_back(p);
    }
    catch (const std::bad_alloc&)
    {
        throw CZvkException(10090, "Out of memory", 1);
    }
}

bool CPatternSet::Intersects(bool exact, uint32_t value, uint32_t mask) const
{
    if (exact)
        return m_items.size() == 1 && m_items[0] == BitPattern{value, mask};
    // This is true when some non-empty pattern agrees with value on the bits both masks fix.
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const BitPattern& p)
                       { return !p.IsEmpty() && (p.mask & p.value & mask) == (value & p.mask & mask); });
}

int32_t CPatternSet::Append(const CPatternSet& other)
{
    // The copy is taken because other may be this set; reserving first leaves insert with no
    // allocation to fail.
    const std::vector<BitPattern> copy = other.m_items; // other may be this set
    try
    {
        m_items.reserve(m_items.size() + copy.size());
    }
    catch (const std::bad_alloc&)
    {
        throw CZvkException(10090, "Out of memory", 1);
    }
    m_items.insert(m_items.end(), copy.begin(), copy.end());
    return static_cast<int32_t>(copy.size());
}

void CPatternSet::Normalize()
{
    // One pairwise pass: a pattern whose mask is inside the other's and agrees on it covers that
    // other, which is cleared. Two patterns with the same mask differing in one bit merge: values
    // 00 and 01 under mask 11 become 00 under mask 10.
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        for (size_t j = i + 1; j < m_items.size(); ++j)
        {
            BitPattern& p = m_items[i];
            BitPattern& q = m_items[j];
            if (p.IsEmpty() || q.IsEmpty())
                continue;
            const uint32_t c = p.mask & q.mask;
            const uint32_t d = (p.value ^ q.value) & c;
            if (d == 0 && c == p.mask)
                q = {};
            else if (d == 0 && c == q.mask)
            {
                p = q;
                q = {};
            }
            else if (std::popcount(d) == 1 && p.mask == q.mask)
            {
                p.value &= ~d;
                p.mask &= ~d;
                q = {};
            }
        }
    }
    std::erase_if(m_items, [](const BitPattern& p) { return p.IsEmpty(); });
}

void Intersection(CPatternSet& r, const CPatternSet& a, const CPatternSet& b)
{
    // r is cleared before a and b are read, so it must be a set other than both.
    r.m_items.clear();
    for (const BitPattern& x : a.m_items)
        for (const BitPattern& y : b.m_items)
        {
            if (x.IsEmpty() || y.IsEmpty())
                continue;
            if ((x.mask & y.mask & y.value) != (x.mask & y.mask & x.value))
                continue;
            // The meet takes x's values on x's bits and y's on the rest of y's: mask 01 value 01
            // with mask 10 value 00 gives value 01 under mask 11.
            const BitPattern p{(x.value & x.mask) | (~x.mask & y.value & y.mask), x.mask | y.mask};
            if (r.Accepts(p))
                r.Push(p);
        }
    r.Normalize();
}

void Difference(CPatternSet& r, const CPatternSet& a, const CPatternSet& b)
{
    r.m_items.clear();
    // Each pattern of a starts as one piece; every pattern of b turns the current pieces into new
    // ones appended after passEnd, and then the old ones are erased.
    for (const BitPattern& x : a.m_items)
    {
        if (x.IsEmpty())
            continue;
        const size_t s = r.m_items.size();
        r.Push(x);
        for (const BitPattern& y : b.m_items)
        {
            if (r.m_items.size() == s)
                break;
            if (y.IsEmpty())
                continue;
            const size_t passEnd = r.m_items.size();
            for (size_t i = s; i < passEnd; ++i)
            {
                const BitPattern p = r.m_items[i];
                if (p.IsEmpty())
                    continue;
                // A shared fixed bit that differs keeps p whole; if y fixes only bits p fixes too,
                // p lies inside y and is dropped.
                if (((p.value ^ y.value) & p.mask & y.mask) != 0)
                {
                    if (r.Accepts(p))
                        r.Push(p);
                }
                else if ((y.mask & p.mask) == y.mask)
                    continue;
                else
                {
                    // p splits on each bit y fixes and p leaves free, each piece fixing that bit
                    // against y: p free everywhere minus y = 11 gives bit0=0 and bit1=0, together
                    // everything but 11.
                    for (uint32_t e = y.mask & ~p.mask; e != 0; e &= e - 1)
                    {
                        const uint32_t bit = e & (~e + 1);
                        const BitPattern piece{(bit & ~y.value) | (p.value & ~bit), p.mask | bit};
                        if (r.Accepts(piece))
                            r.Push(piece);
                    }
                }
            }
            r.m_items.erase(r.m_items.begin() + static_cast<std::ptrdiff_t>(s),
                            r.m_items.begin() + static_cast<std::ptrdiff_t>(passEnd));
        }
    }
    r.Normalize();
}

void Union(CPatternSet& r, const CPatternSet& a, const CPatternSet& b)
{
    // When r is an input, only the other is appended; Append's copy covers all three being one
    // set.
    if (&r == &a)
        r.Append(b);
    else if (&r == &b)
        r.Append(a);
    else
    {
        r.m_items = a.m_items;
        r.Append(b);
    }
    r.Normalize();
}

namespace
{
char UtilityLower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

std::string ReplaceNoCase(std::string_view text, std::string_view find, std::string_view replacement)
{
    if (find.empty() || text.size() < find.size())
        return std::string(text);
    std::string result;
    size_t pos = 0, copied = 0;
    // Matching is byte by byte after std::tolower, left to right without overlap: "aAa" with find
    // "aa" and replacement "R" gives "Ra".
    while (pos + find.size() <= text.size())
    {
        bool match = true;
        for (size_t i = 0; i < find.size() && match; ++i)
            match = UtilityLower(text[pos + i]) == UtilityLower(find[i]);
        if (!match)
        {
            ++pos;
            continue;
        }
        result.append(text.substr(copied, pos - copied));
        result.append(replacement);
        pos += find.size();
        copied = pos;
    }
    result.append(text.substr(copied));
    return result;
}

double ParseDoubleInvariant(double& out, std::string_view text)
{
    // The classic locale reads '.' as the decimal point; "  2.5x" gives 2.5, and a failed read
    // gives 0, both stored and returned.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> std::ws >> value;
    out = in.fail() ? 0.0 : value;
    return out;
}

int32_t LookupEnumValue(const EnumMap& map, std::string_view name)
{
    // The table ends at the first entry without a name; the first name equal ignoring case wins.
    if (name.empty() || !map.table)
        return map.defaultValue;
    for (const EnumEntry* e = map.table; e->name; ++e)
    {
        const std::string_view n(e->name);
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(),
                       [](char x, char y) { return UtilityLower(x) == UtilityLower(y); }))
            return e->value;
    }
    return map.defaultValue;
}

CPerformanceCounterScale::CPerformanceCounterScale(int32_t unit)
{
    // Only the frequency's low 32 bits count: 10,000,000 gives 10000 counts per ms and 10 per µs.
    // An unknown unit leaves milliseconds.
    const auto f = static_cast<double>(static_cast<uint32_t>(tessaly::PerformanceFrequency()));
    m_dCountsPerMilli = f / 1000.0;
    m_dCountsPerMicro = f / 1000000.0;
    m_dCountsPerUnit = m_dCountsPerMilli;
    SetUnit(unit);
}

void CPerformanceCounterScale::SetUnit(int32_t unit)
{
    if (unit == Milliseconds)
        m_dCountsPerUnit = m_dCountsPerMilli;
    else if (unit == Microseconds)
        m_dCountsPerUnit = m_dCountsPerMicro;
    else
        return;
    m_nUnit = unit;
}

void AdjustSizingRectToAspect(const Rect& w, const SizingFrame& f, Rect& r, int32_t x, int32_t y)
{
    if (x <= 0 || y <= 0)
        return;
    const int32_t minW = f.minTrackWidth - f.frameWidth, minH = f.minTrackHeight - f.frameHeight;
    const int32_t maxW = f.maxTrackWidth - f.frameWidth, maxH = f.maxTrackHeight - f.frameHeight;
    auto clamp = [](int64_t v, int32_t lo, int32_t hi)
    { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, lo), hi)); };
    int32_t cw = r.Width() - f.frameWidth;
    int32_t ch = r.Height() - f.frameHeight;
    // The dragged side drives: a changed width is clamped, the height follows by ratio and is
    // clamped, and the width is recomputed so the ratio survives clamping; 16:9 with no frame and
    // width 320 gives height 180.
    if (r.Width() != w.Width())
    {
        cw = clamp(cw, minW, maxW);
        ch = clamp(static_cast<int64_t>(cw) * y / x, minH, maxH);
        cw = static_cast<int32_t>(static_cast<int64_t>(ch) * x / y);
    }
    else
    {
        ch = clamp(ch, minH, maxH);
        cw = clamp(static_cast<int64_t>(ch) * x / y, minW, maxW);
        ch = static_cast<int32_t>(static_cast<int64_t>(cw) * y / x);
    }
    const int32_t width = cw + f.frameWidth, height = ch + f.frameHeight;
    // The edge still matching the window's stays put, and the opposite edge moves.
    if (r.left == w.left)
        r.right = r.left + width;
    else
        r.left = r.right - width;
    if (r.top == w.top)
        r.bottom = r.top + height;
    else
        r.top = r.bottom - height;
}
