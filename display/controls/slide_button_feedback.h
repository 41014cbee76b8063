// Button feedback: entries that tie a sound file to the button responses
// whose type words their conditions accept, the theme's collections of
// them, and the computation of a theme's effective entries from its own
// and its parent's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "display/controls/property_tree.h"
#include "display/engine/library_utilities.h"
#include "sound/cached_sound.h"

class CSlideButtonTheme;

// Rewrites a condition so that it names its admissible types plainly;
// false when it admits no type or demands two.
bool NormalizeButtonCondition(BitPattern& condition);

class CSlideButtonFeedback : public CPropertyTreeObjectBase<1>
{
public:
    CSlideButtonFeedback();
    std::string GetTypeName() const override { return "SlideButtonFeedback"; }

    // The first condition's value and mask (0 without one); setting either
    // does nothing on a derived entry or one without a condition.
    int32_t GetResponseBase() const;
    int32_t GetResponseMask() const;
    void SetResponseBase(int32_t value);
    void SetResponseMask(int32_t value);
    std::string GetSoundFilename() const;
    void SetSoundFilename(std::string_view name);
    const std::string& GetSoundPath() const { return m_strSoundPath; }

    CPatternSet& Conditions() { return m_conditions; }
    const CPatternSet& Conditions() const { return m_conditions; }
    // Normalises the condition first; false when it was rejected.
    bool AddCondition(BitPattern condition);
    bool IsDerived() const { return m_bDerived; }

    // A new entry of a theme's effective collection.
    static CSlideButtonFeedback* CreateDerived(const CSlideButtonFeedback& source,
                                               const CPatternSet& conditions);

    // The sound of the resolved path, loaded into the sound module's cache
    // (an empty path holds none); its loading errors pass to the caller.
    void LoadSound();
    // Without loading the sound: what its load checks first, so that a
    // file that is not there, or holds no sound, is told before the sound
    // is first played. A file is opened once for a path.
    void CheckSound();
    // Plays the sound, loading it first when it is not held yet.
    void PlaySound();

    void ReleaseResources() override { m_sound = nullptr; }
    void OnPropertiesResolved() override;

    static uint32_t& ChangeCounter();

protected:
    ~CSlideButtonFeedback() override = default;
    uint32_t& Counter() const override { return ChangeCounter(); }
    const Record& RootDefaults() const override;
    const std::array<PropertyFieldInfo, 1>& FieldInfo() const override;

private:
    void SetFirstCondition(bool base, int32_t value);

    std::string m_strSoundPath;
    // The path whose file CheckSound opened as a sound.
    std::string m_strOpenedPath;
    bool m_bDerived = false;
    CPatternSet m_conditions;
    CRef<CCachedSound> m_sound;
};

class CSlideButtonFeedbackCollection : public CRteCollection
{
public:
    explicit CSlideButtonFeedbackCollection(CRteObject* theme);
    std::string GetTypeName() const override { return "SlideButtonFeedbackCollection"; }

    // The first entry whose conditions meet the query; exact: the entry's one
    // condition equals it. With a reference added, or null.
    CSlideButtonFeedback* FindByCondition(bool exact, uint32_t value, uint32_t mask);
    // 10039 without a match.
    CSlideButtonFeedback* FindMatch(uint32_t types, uint32_t flagsT, uint32_t flagsF);
    // The entry of exactly this query, else a new one; 10039 when the query
    // admits no response.
    CSlideButtonFeedback* GetOrAdd(uint32_t types, uint32_t flagsT, uint32_t flagsF);

    void Shutdown() override;

protected:
    ~CSlideButtonFeedbackCollection() override = default;
    void OnAdding(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

private:
    void MarkTheme();
    CRtePtr<CSlideButtonTheme> m_pTheme;
};

// The query pattern of FindMatch and GetOrAdd.
BitPattern FeedbackQuery(uint32_t types, uint32_t flagsT, uint32_t flagsF);

// Rebuilds the theme's effective entries from its own and its parent's.
void BuildEffectiveFeedback(CSlideButtonTheme& theme);
