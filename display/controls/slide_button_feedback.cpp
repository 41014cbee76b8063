/*
 * Ties sound files to button responses through bit-pattern conditions, and keeps a theme's entries
 * in a collection. It also merges a theme's own entries with its parent's effective ones. A
 * condition is normalised before it is stored, so it names the single gesture type it admits.
 * Lookups build a query pattern from a type word and two flag words, then take the first entry
 * whose conditions meet it. Adding or removing entries marks the theme for a full update, after
 * which BuildEffectiveFeedback rebuilds the effective collection; sounds load lazily from the
 * resolved path.
 */
#include "display/controls/slide_button_feedback.h"

#include <bit>

#include "common/resource_strings.h"
#include "common/rte_exception.h"
#include "common/string_cache.h"
#include "core/runtime/output_files.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_button_theme.h"

namespace
{
constexpr uint32_t kFlagMask = 0x70001;

const std::array<PropertyFieldInfo, 1>& FeedbackFieldInfo()
{
    // A single text field: the sound file name in texts[0].
    static const std::array<PropertyFieldInfo, 1> info = {PropertyFieldInfo{true, 0}};
    return info;
}

bool Acceptable(const BitPattern& p)
{
    // Normalises a copy, so the filter only tests a pattern and never alters it.
    BitPattern copy = p;
    return NormalizeButtonCondition(copy);
}
} // namespace

bool NormalizeButtonCondition(BitPattern& c)
{
    c.value &= c.mask;
    const uint32_t t = c.value & buttons::kGestures;
    // A value with two gesture bits set would demand two types at once.
    if (std::popcount(t) > 1)
        return false;
    if (t != 0)
    {
        // One gesture is chosen. The other gesture bits join the mask with value 0 there, so they
        // are plainly excluded.
        c.mask |= buttons::kGestures;
        return true;
    }
    // No gesture is chosen, so the gesture bits outside the mask are the ones still open. If none
    // is open, every gesture must be 0 and the condition admits nothing.
    const uint32_t open = ~c.mask & buttons::kGestures;
    if (open == 0)
        return false;
    // A single open bit is the only type left, so it is set and fixed. Example: with gestures A,
    // B, C and A, B masked to 0, C becomes required. Two or more open bits stay open.
    if (std::popcount(open) == 1)
    {
        c.value |= open;
        c.mask |= buttons::kGestures;
    }
    return true;
}

BitPattern FeedbackQuery(uint32_t types, uint32_t flagsT, uint32_t flagsF)
{
    // Value is the kFlagMask bits of flagsT, which must be 1. Mask is the gesture bits not in
    // types (which must be 0) plus the kFlagMask bits of either flag word. So a flag only in
    // flagsF must be 0, and the gestures of types stay open for the normaliser.
    return {flagsT & kFlagMask, (~types & buttons::kGestures) | ((flagsT | flagsF) & kFlagMask)};
}

uint32_t& CSlideButtonFeedback::ChangeCounter()
{
    // One counter shared by every feedback entry and returned by Counter().
    static uint32_t counter = 0;
    return counter;
}

CSlideButtonFeedback::CSlideButtonFeedback() : CPropertyTreeObjectBase(FeedbackFieldInfo())
{
    m_conditions.SetFilter(&Acceptable);
}

const CSlideButtonFeedback::Record& CSlideButtonFeedback::RootDefaults() const
{
    static const Record root = []
    {
        Record r;
        // The root gives an empty name, so a chain with no own sound name resolves to empty text.
        r.texts[0] = std::string();
        return r;
    }();
    return root;
}

const std::array<PropertyFieldInfo, 1>& CSlideButtonFeedback::FieldInfo() const
{
    return FeedbackFieldInfo();
}

int32_t CSlideButtonFeedback::GetResponseBase() const
{
    return m_conditions.GetCount() > 0 ? static_cast<int32_t>(m_conditions.Items()[0].value) : 0;
}

int32_t CSlideButtonFeedback::GetResponseMask() const
{
    return m_conditions.GetCount() > 0 ? static_cast<int32_t>(m_conditions.Items()[0].mask) : 0;
}

void CSlideButtonFeedback::SetFirstCondition(bool base, int32_t value)
{
    // Derived entries are rebuilt from their sources, so they are not edited here. An unchanged
    // value causes no counter bump.
    if (m_bDerived || m_conditions.GetCount() == 0 || (base ? GetResponseBase() : GetResponseMask()) == value)
        return;
    // Stored as given, without normalising: the next update rebuilds every
    // theme's effective entries from it.
    CPatternSet rebuilt;
    // The set is rebuilt with the first condition altered and the rest copied in order. The filter
    // is set only after the adds.
    for (int32_t i = 0; i < m_conditions.GetCount(); ++i)
    {
        BitPattern condition = m_conditions.Items()[i];
        if (i == 0)
            (base ? condition.value : condition.mask) = static_cast<uint32_t>(value);
        rebuilt.Add(condition);
    }
    rebuilt.SetFilter(&Acceptable);
    m_conditions = rebuilt;
    ++ChangeCounter();
}

void CSlideButtonFeedback::SetResponseBase(int32_t value)
{
    SetFirstCondition(true, value);
}

void CSlideButtonFeedback::SetResponseMask(int32_t value)
{
    SetFirstCondition(false, value);
}

std::string CSlideButtonFeedback::GetSoundFilename() const
{
    return GetEffective().texts[0].value_or(std::string());
}

void CSlideButtonFeedback::SetSoundFilename(std::string_view name)
{
    auto& current = Own().texts[0];
    // The inherit marker clears the own name so the inherited one shows. The entry is marked only
    // on an actual change.
    if (name == "!inherit!")
    {
        if (current)
        {
            current.reset();
            MarkChanged();
        }
        return;
    }
    if (current && CCaseInsStringCache::EqualNoCase(*current, name))
        return;
    current = std::string(name);
    MarkChanged();
}

bool CSlideButtonFeedback::AddCondition(BitPattern condition)
{
    if (!NormalizeButtonCondition(condition))
        return false;
    m_conditions.Add(condition);
    return true;
}

CSlideButtonFeedback* CSlideButtonFeedback::CreateDerived(const CSlideButtonFeedback& source,
                                                          const CPatternSet& conditions)
{
    auto* entry = new CSlideButtonFeedback();
    // Only the source's own record is copied. Inherited values come from the ancestors that
    // BuildEffectiveFeedback passes to ResolveProperties.
    entry->Own() = source.GetOwn();
    entry->m_conditions = conditions;
    entry->m_conditions.SetFilter(&Acceptable);
    entry->m_bDerived = true;
    return entry;
}

void CSlideButtonFeedback::OnPropertiesResolved()
{
    // A held sound from another path is dropped, so the next play loads the new one.
    m_strSoundPath = ReplaceNoCase(GetSoundFilename(), "@Resources", qzxGetResourcesFolder());
    if (m_sound && !m_sound->Is(nullptr, m_strSoundPath))
        m_sound = nullptr;
}

void CSlideButtonFeedback::LoadSound()
{
    CCachedSound::Load(m_sound, nullptr, m_strSoundPath);
}

void CSlideButtonFeedback::CheckSound()
{
    // A sound held already was loaded from this path.
    if (m_sound)
        return;
    // Whether the file is there is asked at every setup; opening it, which
    // reads its start, once.
    if (m_strOpenedPath == m_strSoundPath && !m_strOpenedPath.empty())
    {
        CCachedSound::CheckBeforeLoad(nullptr, m_strSoundPath, false);
        return;
    }
    // A failed check leaves the opened path unset, so the next call opens the file again.
    if (CCachedSound::CheckBeforeLoad(nullptr, m_strSoundPath))
        m_strOpenedPath = m_strSoundPath;
}

void CSlideButtonFeedback::PlaySound()
{
    if (!m_sound)
        LoadSound();
    if (m_sound)
        m_sound->Play();
}

// ---- collection

CSlideButtonFeedbackCollection::CSlideButtonFeedbackCollection(CRteObject* theme)
    : CRteCollection(false, true, true)
{
    m_pTheme = dynamic_cast<CSlideButtonTheme*>(theme);
}

void CSlideButtonFeedbackCollection::MarkTheme()
{
    // Any change to the entries marks the theme for a full update.
    if (m_pTheme)
        m_pTheme->MarkFullUpdate();
}

void CSlideButtonFeedbackCollection::OnAdding(CRteObject*)
{
    MarkTheme();
}

void CSlideButtonFeedbackCollection::OnRemoving(CRteObject*)
{
    MarkTheme();
}

void CSlideButtonFeedbackCollection::Shutdown()
{
    m_pTheme = nullptr;
    CRteCollection::Shutdown();
}

CSlideButtonFeedback* CSlideButtonFeedbackCollection::FindByCondition(bool exact, uint32_t value,
                                                                      uint32_t mask)
{
    // Positions are 1-based and the first matching entry wins, so earlier entries take precedence
    // over later overlapping ones.
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CSlideButtonFeedback> entry;
        entry.Attach(dynamic_cast<CSlideButtonFeedback*>(InternalGetItem(i)));
        if (!entry)
            continue;
        if (entry->Conditions().Intersects(exact, value, mask))
            return entry.Detach();
    }
    return nullptr;
}

CSlideButtonFeedback* CSlideButtonFeedbackCollection::FindMatch(uint32_t types, uint32_t flagsT,
                                                                uint32_t flagsF)
{
    const BitPattern q = FeedbackQuery(types, flagsT, flagsF);
    CSlideButtonFeedback* found = FindByCondition(false, q.value, q.mask);
    if (!found)
        ThrowDisplayError(10039);
    return found;
}

CSlideButtonFeedback* CSlideButtonFeedbackCollection::GetOrAdd(uint32_t types, uint32_t flagsT,
                                                               uint32_t flagsF)
{
    const BitPattern q = FeedbackQuery(types, flagsT, flagsF);
    // Exact: only an entry whose single condition is this query is reused; an entry that merely
    // overlaps it does not count.
    if (CSlideButtonFeedback* found = FindByCondition(true, q.value, q.mask))
        return found;
    CRtePtr<CSlideButtonFeedback> entry;
    entry.Attach(new CSlideButtonFeedback());
    // A query that normalises to nothing raises 10039, and entry then releases the new object.
    if (!entry->AddCondition(q))
        ThrowDisplayError(10039);
    InternalAdd(entry.Get(), "");
    return entry.Detach();
}

// ---- effective entries

void BuildEffectiveFeedback(CSlideButtonTheme& theme)
{
    CSlideButtonFeedbackCollection* effective = theme.GetEffectiveFeedbackCollection();
    CSlideButtonFeedbackCollection* own = theme.GetFeedback();
    if (!effective || !own)
        return;
    effective->InternalRemoveAll();
    CRtePtr<CSlideButtonTheme> parent;
    parent.Attach(theme.GetParent());
    CSlideButtonFeedbackCollection* parentEffective =
        parent ? parent->GetEffectiveFeedbackCollection() : nullptr;
    const uint32_t n = parentEffective ? parentEffective->GetCount() : 0;
    std::vector<CRtePtr<CSlideButtonFeedback>> parents(n);
    // remaining[i] holds the conditions of parent entry i that no own entry has claimed yet.
    std::vector<CPatternSet> remaining(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        parents[i].Attach(dynamic_cast<CSlideButtonFeedback*>(parentEffective->InternalGetItem(i + 1)));
        if (parents[i])
            remaining[i] = parents[i]->Conditions();
    }
    // Covered is the union of every condition already given to an effective entry. Where entries
    // overlap, earlier ones hide later ones.
    CPatternSet covered;
    covered.SetFilter(&Acceptable);
    auto append = [&](const CSlideButtonFeedback& source, const CPatternSet& conditions,
                      const CSlideButtonFeedback* ancestor)
    {
        CRtePtr<CSlideButtonFeedback> derived;
        derived.Attach(CSlideButtonFeedback::CreateDerived(source, conditions));
        std::vector<const CSlideButtonFeedback::Record*> ancestors;
        if (ancestor)
            ancestors.push_back(&ancestor->GetOwn());
        derived->ResolveProperties(true, ancestors);
        effective->InternalAdd(derived.Get(), "");
        CPatternSet united;
        Union(united, covered, conditions);
        covered = united;
    };
    for (uint32_t k = 1; k <= own->GetCount(); ++k)
    {
        CRtePtr<CSlideButtonFeedback> s;
        s.Attach(dynamic_cast<CSlideButtonFeedback*>(own->InternalGetItem(k)));
        if (!s)
            continue;
        CPatternSet cur = s->Conditions();
        if (cur.GetCount() > 0 && covered.GetCount() > 0)
        {
            CPatternSet cut = cur;
            // An own entry only gets what earlier own entries left.
            Difference(cut, cur, covered);
            cur = cut;
        }
        // Each overlap with a parent entry becomes a derived entry that inherits from that parent.
        // Example: own {A,B} against parent {B,C} gives own-on-B with the parent as ancestor, then
        // own-on-A without one, and later parent-on-C.
        for (uint32_t i = 0; i < n && cur.GetCount() > 0; ++i)
        {
            if (!parents[i])
                continue;
            CPatternSet tmp = cur;
            Intersection(tmp, cur, remaining[i]);
            if (tmp.GetCount() == 0)
                continue;
            append(*s, tmp, parents[i].Get());
            CPatternSet left = remaining[i];
            Difference(left, remaining[i], tmp);
            remaining[i] = left;
            CPatternSet rest = cur;
            Difference(rest, cur, tmp);
            cur = rest;
        }
        if (cur.GetCount() > 0)
            append(*s, cur, nullptr);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Parent conditions that no own entry covered are appended last, copied from the parent
        // entry with no ancestor, so own entries come first in lookup order.
        if (remaining[i].GetCount() > 0 && covered.GetCount() > 0)
        {
            CPatternSet left = remaining[i];
            Difference(left, remaining[i], covered);
            remaining[i] = left;
        }
        if (remaining[i].GetCount() > 0 && parents[i])
            append(*parents[i], remaining[i], nullptr);
    }
}
