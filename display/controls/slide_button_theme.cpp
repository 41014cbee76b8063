#include "display/controls/slide_button_theme.h"

#include <algorithm>
#include <list>
#include <vector>

#include "common/resource_strings.h"
#include "common/rte_exception.h"
#include "common/string_cache.h"
#include "core/runtime/data_sections.h"
#include "display/engine/display_strings.h"
#include "platform/xml/xml_document.h"

namespace
{
// Indexed by StyleIndex. GetStyle matches a name against all ten entries, while the constructor
// uses only the first five as state names.
constexpr const char* kStyleNames[CSlideButtonTheme::StyleCount] = {
    "Normal",  "Hover",        "Fixated",        "Down",        "Disabled",
    "Checked", "CheckedHover", "CheckedFixated", "CheckedDown", "CheckedDisabled"};

// The ancestors of each style within the theme, simplest last; the
// parent's same style follows them.
const std::vector<int32_t> kChains[CSlideButtonTheme::StyleCount] = {
    {},
    {CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Hover, CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Checked, CSlideButtonTheme::Hover, CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Checked, CSlideButtonTheme::Fixated, CSlideButtonTheme::Hover,
     CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Checked, CSlideButtonTheme::Down, CSlideButtonTheme::Normal},
    {CSlideButtonTheme::Checked, CSlideButtonTheme::Disabled, CSlideButtonTheme::Normal},
};

// Named themes stand at the front, the most recently named first.
std::list<CSlideButtonTheme*>& Themes()
{
    // Built on first use, so the list exists whenever a theme is constructed, whatever the order
    // in which the module's statics are initialised.
    static std::list<CSlideButtonTheme*> themes;
    return themes;
}

// The key of the data section in which LoadProperties looks for a theme of this theme's name.
constexpr const char* kThemeSectionGuid = "{D1CEAC34-EA7F-48B9-943D-C34DD79F3AF3}";
} // namespace

CSlideButtonTheme::CSlideButtonTheme()
{
    for (int32_t i = 0; i < StyleCount; ++i)
    {
        // For CheckedDown (8), 8 minus Checked (5) gives 3, so the style gets the state name
        // "Down" with the checked flag set; a stored state name never carries the "Checked"
        // prefix.
        const char* state = kStyleNames[i >= Checked ? i - Checked : i];
        m_styles[i].Attach(new CSlideButtonStyle(state, i >= Checked));
    }
    m_pEffectiveFeedback.Attach(new CSlideButtonFeedbackCollection(this));
    m_pOwnFeedback.Attach(new CSlideButtonFeedbackCollection(this));
    // An unnamed theme goes to the back. FindSlideButtonTheme stops at the first empty name, so
    // named themes must stay in front; OnNameSet moves them there.
    Themes().push_back(this);
    // A forced update ignores the auto-update flag and resolves every style, so the styles have
    // effective values before any parent is set.
    Update(true, true);
}

CSlideButtonTheme::~CSlideButtonTheme()
{
    // Removing a theme that is not in the list does nothing, so this is harmless after Shutdown
    // has already removed it.
    Themes().remove(this);
}

void CSlideButtonTheme::Shutdown()
{
    // Taken out of the list first, so no lookup by name can return a theme whose styles are being
    // shut down.
    Themes().remove(this);
    for (auto& style : m_styles)
    {
        if (style)
            style->Shutdown();
        style = nullptr;
    }
    for (auto* collection : {&m_pEffectiveFeedback, &m_pOwnFeedback})
    {
        if (*collection)
            (*collection)->Shutdown();
        *collection = nullptr;
    }
    // Drops the reference to the parent, so the parent chain no longer keeps ancestors alive.
    m_pParent = nullptr;
    CRteObject::Shutdown();
}

void CSlideButtonTheme::OnNameSet()
{
    auto& themes = Themes();
    // Removing and then pushing to the front also covers a rename: the theme appears once, as the
    // most recently named.
    themes.remove(this);
    themes.push_front(this);
    if (m_bStandIn)
        return;
    // A theme that stood in under this name is this theme from now on:
    // whatever took it as parent takes this one.
    const std::string name = GetName();
    // The loop runs over a copy, so changes to the list during the SetParent calls cannot
    // invalidate it.
    const std::vector<CSlideButtonTheme*> all(themes.begin(), themes.end());
    std::vector<CRtePtr<CSlideButtonTheme>> replaced;
    for (CSlideButtonTheme* theme : all)
    {
        CSlideButtonTheme* parent = theme->m_pParent.Get();
        if (theme == this || !parent || !parent->m_bStandIn ||
            !CCaseInsStringCache::EqualNoCase(parent->GetName(), name))
            continue;
        CRtePtr<CSlideButtonTheme> held;
        held = parent;
        replaced.push_back(held);
        try
        {
            theme->SetParent(this);
        }
        catch (const CRteException&)
        {
            // This theme descends from that one: it keeps its parent.
        }
    }
    for (auto& standIn : replaced)
        standIn->m_bStandIn = false;
}

CSlideButtonStyle* CSlideButtonTheme::GetStyle(std::string_view name) const
{
    for (int32_t i = 0; i < StyleCount; ++i)
    {
        // The name is matched in any case; the null test covers a theme after Shutdown has
        // released its styles.
        if (CCaseInsStringCache::EqualNoCase(name, kStyleNames[i]) && m_styles[i])
        {
            m_styles[i]->AddRef();
            return m_styles[i].Get();
        }
    }
    return nullptr;
}

CSlideButtonFeedback* CSlideButtonTheme::GetEffectiveFeedback(uint32_t type, uint32_t mask)
{
    // Null once Shutdown has released the collection.
    return m_pEffectiveFeedback ? m_pEffectiveFeedback->FindByCondition(false, type, mask) : nullptr;
}

CSlideButtonTheme* CSlideButtonTheme::GetParent() const
{
    if (m_pParent)
        m_pParent->AddRef();
    return m_pParent.Get();
}

void CSlideButtonTheme::SetParent(CRteObject* object)
{
    // Setting the same parent again returns without an update.
    if (object == m_pParent.Get())
        return;
    // An object that is not a theme casts to null, which clears the parent below.
    auto* parent = dynamic_cast<CSlideButtonTheme*>(object);
    // The walk starts at the new parent itself, so a theme passed as its own parent throws too.
    // Example: A has parent B; B.SetParent(A) walks A, then B, which is this theme, and throws
    // before anything is changed.
    for (CSlideButtonTheme* walk = parent; walk; walk = walk->m_pParent.Get())
        if (walk == this)
            ThrowDisplayError(11129);
    m_pParent = parent;
    m_bFullUpdate = true;
    // Records the parent's current count, so the next Update sees no change in it; the full-update
    // flag already forces re-resolution.
    m_nParentUpdateCount = parent ? parent->m_nUpdateCount : 0;
    Update(true, true);
}

void CSlideButtonTheme::SetAutoUpdate(bool update)
{
    if (update == m_bAutoUpdate)
        return;
    m_bAutoUpdate = update;
    // A non-automatic update runs whichever way the flag went, so turning auto-update back on
    // brings in the changes skipped in the meantime.
    Update(false, false);
}

void CSlideButtonTheme::Update(bool automatic, bool force)
{
    // Taken before the early return, so a pending full update stays pending and is done by the
    // next update that runs.
    bool full = m_bFullUpdate || force;
    if (automatic && !force && !m_bAutoUpdate)
        return;
    if (m_pParent)
    {
        // The parent is updated first, so its effective styles are current before this theme
        // inherits from them.
        m_pParent->Update(automatic, force);
        if (m_pParent->m_nUpdateCount != m_nParentUpdateCount)
        {
            full = true;
            m_nParentUpdateCount = m_pParent->m_nUpdateCount;
        }
    }
    // The counter is shared by every style of the module, so a change to any style re-resolves the
    // styles of every theme that updates.
    if (full || m_nStyleStamp != CSlideButtonStyle::ChangeCounter())
    {
        for (int32_t i = 0; i < StyleCount; ++i)
        {
            // Example: CheckedFixated inherits from the own values of Checked, Fixated, Hover and
            // Normal, then from the parent's effective CheckedFixated. Normal has only the
            // parent's Normal, or nothing without a parent.
            std::vector<const StyleRecord*> ancestors;
            for (int32_t a : kChains[i])
                ancestors.push_back(&m_styles[a]->GetOwn());
            if (m_pParent)
                ancestors.push_back(&m_pParent->m_styles[i]->GetEffective());
            m_styles[i]->ResolveProperties(force, ancestors);
        }
        m_nStyleStamp = CSlideButtonStyle::ChangeCounter();
        // Raising the count tells child themes, through their comparison with it, to re-resolve.
        ++m_nUpdateCount;
    }
    if (full || m_nFeedbackStamp != CSlideButtonFeedback::ChangeCounter())
    {
        BuildEffectiveFeedback(*this);
        m_nFeedbackStamp = CSlideButtonFeedback::ChangeCounter();
        ++m_nUpdateCount;
    }
    // Cleared only after both steps have run.
    m_bFullUpdate = false;
}

void CSlideButtonTheme::LoadXml(const tessaly::xml::XmlNode* node, int32_t flags)
{
    if (!node)
        return;
    for (const tessaly::xml::XmlNode& element : node->SelectNodes("Styles/Style"))
    {
        const tessaly::xml::XmlNode nameNode = element.SelectSingleNode("Name");
        const std::string name = nameNode ? nameNode.GetText() : std::string();
        // A style entry without a name is skipped, and so is a name that is none of the ten.
        if (name.empty())
            continue;
        CRtePtr<CSlideButtonStyle> style;
        style.Attach(GetStyle(name));
        if (style)
            style->LoadXml(&element, flags);
    }
}

void CSlideButtonTheme::LoadProperties()
{
    if (GetName().empty())
        ThrowDisplayError(11130);
    const tessaly::xml::XmlNode section = qzxGetDataSection(kThemeSectionGuid);
    if (!section)
        return;
    const tessaly::xml::XmlNode theme = section.SelectSingleNode(
        "ExperimentObject/SlideButtonThemeManager/Themes/Theme[Name=$name]", {{"name", GetName()}});
    if (!theme)
        ThrowDisplayError(11131);
    LoadXml(&theme, 0);
    // A theme loaded from its definition no longer stands in.
    m_bStandIn = false;
}

void CSlideButtonTheme::LoadMedia(const std::string& displayName, bool force)
{
    for (auto& style : m_styles)
        if (style)
            style->LoadImages(displayName, force);
    ForEachEffectiveFeedback([](CSlideButtonFeedback& entry) { entry.LoadSound(); });
}

void CSlideButtonTheme::LoadPictureFiles(const std::string& displayName)
{
    for (auto& style : m_styles)
        if (style)
            style->LoadPictureFiles(displayName);
}

void CSlideButtonTheme::CheckFeedbackSounds()
{
    ForEachEffectiveFeedback([](CSlideButtonFeedback& entry) { entry.CheckSound(); });
}

void CSlideButtonTheme::ReleaseMedia()
{
    for (auto& style : m_styles)
        if (style)
            style->ReleaseResources();
    ForEachEffectiveFeedback([](CSlideButtonFeedback& entry) { entry.ReleaseResources(); });
}

template <class F> void CSlideButtonTheme::ForEachEffectiveFeedback(F&& call)
{
    if (!m_pEffectiveFeedback)
        return;
    // Collection positions run from 1 to the count.
    for (uint32_t i = 1; i <= m_pEffectiveFeedback->GetCount(); ++i)
    {
        CRtePtr<CSlideButtonFeedback> entry;
        entry.Attach(dynamic_cast<CSlideButtonFeedback*>(m_pEffectiveFeedback->InternalGetItem(i)));
        if (entry)
            call(*entry);
    }
}

CSlideButtonTheme* FindSlideButtonTheme(std::string_view name, bool raise)
{
    for (CSlideButtonTheme* theme : Themes())
    {
        const std::string own = theme->GetName();
        // Named themes stand in front, so the first unnamed one means no named theme is left.
        if (own.empty())
            break;
        if (CCaseInsStringCache::EqualNoCase(own, name))
        {
            theme->AddRef();
            return theme;
        }
    }
    if (raise)
        ThrowDisplayError(10039);
    return nullptr;
}

CSlideButtonTheme* FindOrMakeSlideButtonTheme(std::string_view name)
{
    if (CSlideButtonTheme* found = FindSlideButtonTheme(name, false))
        return found;
    auto* theme = new CSlideButtonTheme();
    // Set before SetName, so OnNameSet returns early for this theme while still putting it at the
    // front of the list.
    theme->m_bStandIn = true;
    theme->SetName(name);
    return theme;
}
