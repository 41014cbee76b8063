// Interning string caches.
#include "common/string_cache.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/text/utf.h"

namespace
{

// Keys behave as terminated texts: anything after an embedded 0 is ignored.
std::u16string ToUnits(std::string_view text)
{
    std::u16string units = tessaly::Utf8ToUtf16(text);
    units.resize(std::min(units.size(), units.find(u'\0')));
    return units;
}

char16_t Fold(char16_t c)
{
    return tessaly::ToUpperUtf16(c);
}

bool EqualFolded(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

} // namespace

CStringCache::CStringCache() : CStringCache(kDefaultBuckets, kDefaultPool, kDefaultGrowth) {}

CStringCache::CStringCache(uint32_t buckets, uint32_t pool, uint32_t growth)
    : m_pool(pool, u'\0'), m_buckets(std::max<uint32_t>(buckets, 1)), m_capacity(pool),
      m_growth(std::max<uint32_t>(growth, 1))
{
}

CStringCache::~CStringCache() = default;

uint32_t CStringCache::Add(std::string_view text)
{
    const std::u16string units = ToUnits(text);
    const uint32_t bucket = Hash(units) % static_cast<uint32_t>(m_buckets.size());
    if (auto found = FindIn(bucket, units))
        return *found;

    const auto length = static_cast<uint32_t>(units.size());
    uint32_t capacity = m_capacity;
    if (m_used + length + 1 >= capacity)
    {
        // At least double, in whole growth steps, so that copying the pool
        // costs a constant per unit interned over the life of the cache.
        const uint64_t needed = uint64_t{m_used} + length + 2;
        const uint64_t doubled = std::max<uint64_t>(needed, uint64_t{capacity} * 2);
        const uint64_t stepped = (doubled + m_growth - 1) / m_growth * m_growth;
        if (stepped > UINT32_MAX)
            throw std::length_error("string cache full");
        capacity = static_cast<uint32_t>(stepped);
    }
    // Make every allocation first so that a failed one leaves the cache as
    // it was; a vector's own growth is geometric.
    if (m_starts.size() == m_starts.capacity())
        m_starts.reserve(m_starts.size() * 2 + 1);
    std::vector<uint32_t>& chain = m_buckets[bucket];
    if (chain.size() == chain.capacity())
        chain.reserve(chain.size() * 2 + 1);
    if (capacity != m_capacity)
    {
        m_pool.resize(capacity, u'\0');
        m_capacity = capacity;
    }
    const uint32_t offset = m_used;
    std::copy(units.begin(), units.end(), m_pool.begin() + offset);
    m_pool[offset + length] = u'\0';
    m_used += length + 1;
    // Appended: a chain holds about one text, so where in it a new text
    // lands costs nothing, and the first spelling is still the one found.
    chain.push_back(offset);
    m_starts.push_back(offset);
    if (m_starts.size() > m_buckets.size() * 2)
    {
        try
        {
            GrowBuckets();
        }
        catch (const std::bad_alloc&)
        {
            // The text is stored; its chains just stay longer.
        }
    }
    return offset;
}

void CStringCache::GrowBuckets()
{
    // Texts keep their order within a chain; a failed allocation leaves the
    // old buckets in place.
    std::vector<std::vector<uint32_t>> buckets(m_buckets.size() * 2 + 1);
    for (uint32_t offset : m_starts)
        buckets[Hash(TextAt(offset)) % static_cast<uint32_t>(buckets.size())].push_back(offset);
    m_buckets.swap(buckets);
}

void CStringCache::Remove(uint32_t offset)
{
    auto start = std::lower_bound(m_starts.begin(), m_starts.end(), offset);
    if (start == m_starts.end() || *start != offset)
        return;
    std::vector<uint32_t>& chain = m_buckets[Hash(TextAt(offset)) % static_cast<uint32_t>(m_buckets.size())];
    std::erase(chain, offset);
    m_starts.erase(start);
}

std::optional<uint32_t> CStringCache::Find(std::string_view text) const
{
    const std::u16string units = ToUnits(text);
    return FindIn(Hash(units) % static_cast<uint32_t>(m_buckets.size()), units);
}

std::string CStringCache::GetText(uint32_t offset) const
{
    if (!std::binary_search(m_starts.begin(), m_starts.end(), offset))
        return {};
    return tessaly::Utf16ToUtf8(TextAt(offset));
}

uint32_t CStringCache::Hash(std::u16string_view text) const
{
    uint32_t h = 0;
    for (char16_t c : text)
        h = h * 31 + c;
    return h;
}

bool CStringCache::Equal(std::u16string_view a, std::u16string_view b) const
{
    return a == b;
}

std::optional<uint32_t> CStringCache::FindIn(uint32_t bucket, std::u16string_view text) const
{
    for (uint32_t offset : m_buckets[bucket])
        if (Equal(TextAt(offset), text))
            return offset;
    return std::nullopt;
}

std::u16string_view CStringCache::TextAt(uint32_t offset) const
{
    const char16_t* start = m_pool.data() + offset;
    return std::u16string_view(start, std::char_traits<char16_t>::length(start));
}

bool CCaseInsStringCache::EqualNoCase(std::string_view a, std::string_view b)
{
    return EqualFolded(ToUnits(a), ToUnits(b));
}

std::string CCaseInsStringCache::Folded(std::string_view text)
{
    std::u16string units = ToUnits(text);
    for (char16_t& c : units)
        c = Fold(c);
    return tessaly::Utf16ToUtf8(units);
}

uint32_t CCaseInsStringCache::Hash(std::u16string_view text) const
{
    uint32_t h = 0;
    for (char16_t c : text)
        h = h * 31 + Fold(c);
    return h;
}

bool CCaseInsStringCache::Equal(std::u16string_view a, std::u16string_view b) const
{
    return EqualFolded(a, b);
}
