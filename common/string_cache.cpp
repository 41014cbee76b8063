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
    if (uint64_t{m_next} + length + 1 > UINT32_MAX)
        throw std::length_error("string cache full");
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
    if (m_offsets.size() == m_offsets.capacity())
        m_offsets.reserve(m_offsets.size() * 2 + 1);
    if (m_places.size() == m_places.capacity())
        m_places.reserve(m_places.size() * 2 + 1);
    std::vector<Slot>& chain = m_buckets[bucket];
    if (chain.size() == chain.capacity())
        chain.reserve(chain.size() * 2 + 1);
    if (capacity != m_capacity)
    {
        m_pool.resize(capacity, u'\0');
        m_capacity = capacity;
    }
    const uint32_t offset = m_next;
    const uint32_t place = m_used;
    std::copy(units.begin(), units.end(), m_pool.begin() + place);
    m_pool[place + length] = u'\0';
    m_used += length + 1;
    m_next += length + 1;
    // Appended: a chain holds about one text, so where in it a new text
    // lands costs nothing, and the first spelling is still the one found.
    chain.push_back(Slot{offset, place});
    m_offsets.push_back(offset);
    m_places.push_back(place);
    if (GetCount() > m_buckets.size() * 2)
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
    // Texts keep their order within a chain (the order of their offsets); a
    // failed allocation leaves the old buckets in place.
    std::vector<std::vector<Slot>> buckets(m_buckets.size() * 2 + 1);
    for (size_t i = 0; i < m_offsets.size(); ++i)
        if (m_places[i] != kForgotten)
            buckets[Hash(TextAt(m_places[i])) % static_cast<uint32_t>(buckets.size())].push_back(
                Slot{m_offsets[i], m_places[i]});
    m_buckets.swap(buckets);
}

std::optional<size_t> CStringCache::IndexOf(uint32_t offset) const
{
    auto start = std::lower_bound(m_offsets.begin(), m_offsets.end(), offset);
    if (start == m_offsets.end() || *start != offset)
        return std::nullopt;
    return static_cast<size_t>(start - m_offsets.begin());
}

void CStringCache::Remove(uint32_t offset)
{
    const auto index = IndexOf(offset);
    if (!index || m_places[*index] == kForgotten)
        return;
    const std::u16string_view text = TextAt(m_places[*index]);
    std::vector<Slot>& chain = m_buckets[Hash(text) % static_cast<uint32_t>(m_buckets.size())];
    std::erase_if(chain, [offset](const Slot& slot) { return slot.offset == offset; });
    m_places[*index] = kForgotten;
    ++m_forgotten;
    // Packing costs a pass over the live texts: only once at least as many
    // were forgotten since, so its cost per removal stays constant.
    if (m_forgotten >= 64 && m_forgotten * 2 >= m_offsets.size())
    {
        try
        {
            Pack();
        }
        catch (const std::bad_alloc&)
        {
            // Everything stays findable; the room is taken back next time.
        }
    }
}

void CStringCache::Pack()
{
    const size_t live = m_offsets.size() - m_forgotten;
    std::vector<char16_t> pool(m_capacity, u'\0');
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> places;
    offsets.reserve(live);
    places.reserve(live);
    std::vector<std::vector<Slot>> buckets(m_buckets.size());
    uint32_t used = 0;
    // In the order of their offsets, so a chain keeps the order in which its
    // texts were first added.
    for (size_t i = 0; i < m_offsets.size(); ++i)
    {
        if (m_places[i] == kForgotten)
            continue;
        const std::u16string_view text = TextAt(m_places[i]);
        std::copy(text.begin(), text.end(), pool.begin() + used);
        offsets.push_back(m_offsets[i]);
        places.push_back(used);
        buckets[Hash(text) % static_cast<uint32_t>(buckets.size())].push_back(Slot{m_offsets[i], used});
        used += static_cast<uint32_t>(text.size()) + 1;
    }
    // Everything is allocated; from here nothing can fail.
    m_pool.swap(pool);
    m_offsets.swap(offsets);
    m_places.swap(places);
    m_buckets.swap(buckets);
    m_used = used;
    m_forgotten = 0;
}

std::optional<uint32_t> CStringCache::Find(std::string_view text) const
{
    const std::u16string units = ToUnits(text);
    return FindIn(Hash(units) % static_cast<uint32_t>(m_buckets.size()), units);
}

std::string CStringCache::GetText(uint32_t offset) const
{
    const auto index = IndexOf(offset);
    if (!index || m_places[*index] == kForgotten)
        return {};
    return tessaly::Utf16ToUtf8(TextAt(m_places[*index]));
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
    for (const Slot& slot : m_buckets[bucket])
        if (Equal(TextAt(slot.place), text))
            return slot.offset;
    return std::nullopt;
}

std::u16string_view CStringCache::TextAt(uint32_t place) const
{
    const char16_t* start = m_pool.data() + place;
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
