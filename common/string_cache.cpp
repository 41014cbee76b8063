// Interning string caches.
#include "common/string_cache.h"

#include <algorithm>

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
    while (m_used + length + 1 >= capacity)
        capacity += m_growth;
    // Reserve every slot first so that a failed allocation leaves the cache
    // as it was.
    m_starts.reserve(m_starts.size() + 1);
    m_buckets[bucket].reserve(m_buckets[bucket].size() + 1);
    if (capacity != m_capacity)
    {
        m_pool.resize(capacity, u'\0');
        m_capacity = capacity;
    }
    const uint32_t offset = m_used;
    std::copy(units.begin(), units.end(), m_pool.begin() + offset);
    m_pool[offset + length] = u'\0';
    m_used += length + 1;
    m_buckets[bucket].insert(m_buckets[bucket].begin(), offset);
    m_starts.push_back(offset);
    return offset;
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
