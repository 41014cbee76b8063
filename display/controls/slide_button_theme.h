// Button themes: the ten styles of a button's circumstances with the chains
// along which they inherit (within the theme and from a parent theme), the
// own and effective feedback entries, and the module's list of themes, in
// which named themes are found by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "display/controls/slide_button_feedback.h"
#include "display/controls/slide_button_style.h"

class CSlideButtonTheme : public CRteObject
{
public:
    enum StyleIndex : int32_t
    {
        Normal,
        Hover,
        Fixated,
        Down,
        Disabled,
        Checked,
        CheckedHover,
        CheckedFixated,
        CheckedDown,
        CheckedDisabled,
        StyleCount
    };

    CSlideButtonTheme();
    std::string GetTypeName() const override { return "SlideButtonTheme"; }

    // The style without a reference added.
    CSlideButtonStyle* Style(int32_t index) const { return m_styles[index].Get(); }
    // With a reference added; null for a name that is none of the ten.
    CSlideButtonStyle* GetStyle(std::string_view name) const;
    CSlideButtonFeedbackCollection* GetFeedback() const { return m_pOwnFeedback.Get(); }
    CSlideButtonFeedbackCollection* GetEffectiveFeedbackCollection() const
    {
        return m_pEffectiveFeedback.Get();
    }
    // With a reference added, or null.
    CSlideButtonFeedback* GetEffectiveFeedback(uint32_t type, uint32_t mask);
    // With a reference added, or null.
    CSlideButtonTheme* GetParent() const;
    // 11129 for a parent whose chain holds this theme; anything but a
    // theme clears the parent.
    void SetParent(CRteObject* parent);
    bool GetAutoUpdate() const { return m_bAutoUpdate; }
    void SetAutoUpdate(bool update);
    void Update(bool automatic, bool force);
    void MarkFullUpdate() { m_bFullUpdate = true; }
    uint32_t GetUpdateCount() const { return m_nUpdateCount; }

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t flags) override;
    // 11130 without a name, 11131 when the data section has no such theme.
    void LoadProperties();
    void LoadMedia(const std::string& displayName, bool force);
    // The picture files of the ten styles for a display (by name).
    void LoadPictureFiles(const std::string& displayName);
    // That the sound files of the effective feedback can be loaded, without
    // loading them.
    void CheckFeedbackSounds();
    void ReleaseMedia();

    void OnNameSet() override;
    void Shutdown() override;

    // A theme made under a name that no theme carried yet, because an
    // object definition named it before the script made it: it stands in
    // until the script makes a theme of that name (which then takes its
    // place as every button's parent) or fills this one itself (loads it,
    // or is handed it by name).
    bool IsStandIn() const { return m_bStandIn; }
    void MarkFilled() { m_bStandIn = false; }

protected:
    ~CSlideButtonTheme() override;

private:
    template <class F> void ForEachEffectiveFeedback(F&& call);

    std::array<CRtePtr<CSlideButtonStyle>, StyleCount> m_styles;
    CRtePtr<CSlideButtonFeedbackCollection> m_pEffectiveFeedback;
    CRtePtr<CSlideButtonFeedbackCollection> m_pOwnFeedback;
    CRtePtr<CSlideButtonTheme> m_pParent;
    friend CSlideButtonTheme* FindOrMakeSlideButtonTheme(std::string_view name);

    bool m_bStandIn = false;
    bool m_bAutoUpdate = true;
    bool m_bFullUpdate = true;
    uint32_t m_nStyleStamp = 0;
    uint32_t m_nFeedbackStamp = 0;
    uint32_t m_nUpdateCount = 0;
    uint32_t m_nParentUpdateCount = 0;
};

// The named theme, the most recently named first; 10039 when asked to
// raise, else null.
CSlideButtonTheme* FindSlideButtonTheme(std::string_view name, bool raise);

// The named theme, as FindSlideButtonTheme finds it; when none carries the
// name, a new empty theme of that name stands in for it (with a reference
// added either way).
CSlideButtonTheme* FindOrMakeSlideButtonTheme(std::string_view name);
