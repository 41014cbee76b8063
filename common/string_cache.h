// Interning string caches: every text added once to a pool of UTF-16 units
// and identified afterwards by its offset, so that keys compare as integers
// and keep the order in which texts were first added. The case-insensitive
// cache keeps the first spelling it saw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

class TESSALY_EXPORT CStringCache
{
public:
    static constexpr uint32_t kDefaultBuckets = 1031;
    static constexpr uint32_t kDefaultPool = 10000;
    static constexpr uint32_t kDefaultGrowth = 10000;

    CStringCache();
    // Bucket count, initial pool size and growth step, in UTF-16 units.
    CStringCache(uint32_t buckets, uint32_t pool, uint32_t growth);
    virtual ~CStringCache();

    // Interns text (UTF-8) and returns its offset; a text already present
    // returns the offset it was first stored at.
    // The pool grows by at least the growth step and at least doubles, and
    // the buckets double with the number of texts, so interning n texts
    // costs time in proportion to n.
    uint32_t Add(std::string_view text);
    // Forgets the text stored at offset, for an owner that knows nothing
    // refers to it any more. Its offset is never handed out again, so
    // offsets keep the order in which texts were first interned and stay
    // unique; interning the same text later gives a new offset. Once the
    // forgotten texts outnumber the live ones the pool is packed, so a long
    // run that interns and forgets texts holds room only for the live ones.
    void Remove(uint32_t offset);
    // The offset of text when it has been interned, without adding it.
    std::optional<uint32_t> Find(std::string_view text) const;
    // A copy of the text stored at offset (as given by Add or Find); the
    // empty text for an offset that does not start a stored text.
    std::string GetText(uint32_t offset) const;

    // Units of the pool in use, by live texts and by forgotten ones not yet
    // packed away; while nothing was forgotten, also the next offset.
    uint32_t GetUsed() const { return m_used; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetBucketCount() const { return static_cast<uint32_t>(m_buckets.size()); }
    // Texts currently interned.
    uint32_t GetCount() const { return static_cast<uint32_t>(m_offsets.size() - m_forgotten); }

protected:
    virtual uint32_t Hash(std::u16string_view text) const;
    virtual bool Equal(std::u16string_view a, std::u16string_view b) const;

private:
    // A text in a bucket's chain: its offset (the key handed out) and where
    // its units stand in the pool. The two are equal until the pool is first
    // packed.
    struct Slot
    {
        uint32_t offset;
        uint32_t place;
    };
    static constexpr uint32_t kForgotten = UINT32_MAX;

    std::optional<uint32_t> FindIn(uint32_t bucket, std::u16string_view text) const;
    std::u16string_view TextAt(uint32_t place) const;
    // The index of offset in m_offsets, when a text was stored there.
    std::optional<size_t> IndexOf(uint32_t offset) const;

    // Doubles the buckets once the texts outnumber them, so that a bucket
    // holds about one text however many are interned.
    void GrowBuckets();
    // Copies the live texts into a fresh pool of the same capacity and
    // rebuilds the chains: costs time in proportion to the texts, paid for
    // by the at least as many removals since the last packing.
    void Pack();

    std::vector<char16_t> m_pool;
    std::vector<std::vector<Slot>> m_buckets;
    // Every offset handed out and not yet packed away, ascending, and the
    // place of its units in the pool (kForgotten once removed).
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_places;
    uint32_t m_forgotten = 0;
    uint32_t m_used = 0;
    uint32_t m_next = 0;
    uint32_t m_capacity;
    uint32_t m_growth;
};

// Hashes and compares with one and the same case folding, so that two texts
// that compare equal always land in the same bucket.
class TESSALY_EXPORT CCaseInsStringCache : public CStringCache
{
public:
    CCaseInsStringCache() = default;
    CCaseInsStringCache(uint32_t buckets, uint32_t pool, uint32_t growth)
        : CStringCache(buckets, pool, growth)
    {
    }

    // Whether two UTF-8 texts are equal ignoring case, by the same folding.
    static bool EqualNoCase(std::string_view a, std::string_view b);
    // The text in that folding (UTF-8): two texts are EqualNoCase exactly
    // when their folded texts are equal, so it serves as a hash key.
    static std::string Folded(std::string_view text);

protected:
    uint32_t Hash(std::u16string_view text) const override;
    bool Equal(std::u16string_view a, std::u16string_view b) const override;
};
