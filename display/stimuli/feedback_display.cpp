// The feedback display.
#include "display/stimuli/feedback_display.h"

#include <cstdlib>

#include "common/leading_integer.h"
#include "display/stimuli/slide_state.h"

using tessaly::xml::XmlNode;

namespace
{

// Adds a reference before handing out the raw pointer, so the caller owns one and must release it;
// an empty pointer gives null.
CSummation* Lend(const CRtePtr<CSummation>& p)
{
    if (p)
        p->AddRef();
    return p.Get();
}

CRtePtr<CSummation> NewSummation()
{
    CRtePtr<CSummation> s;
    // The new object is wrapped with Attach, so no AddRef is called on it here.
    s.Attach(new CSummation());
    return s;
}

double ReadDouble(const std::string& text)
{
    // strtod reads only the leading number: "1000ms" gives 1000, and text with no number gives 0.
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

CFeedbackDisplay::CFeedbackDisplay()
    : m_pACCStats(NewSummation()), m_pRTStats(NewSummation()), m_pCorrectRTStats(NewSummation()),
      m_pIncorrectRTStats(NewSummation())
{
}

CFeedbackDisplay::~CFeedbackDisplay() = default;

void CFeedbackDisplay::Shutdown()
{
    // After the statistics are dropped, the getters return null and Reset skips them.
    m_pACCStats = nullptr;
    m_pRTStats = nullptr;
    m_pCorrectRTStats = nullptr;
    m_pIncorrectRTStats = nullptr;
    CSlide::Shutdown();
}

CSummation* CFeedbackDisplay::GetACCStats() const
{
    return Lend(m_pACCStats);
}

CSummation* CFeedbackDisplay::GetRTStats() const
{
    return Lend(m_pRTStats);
}

CSummation* CFeedbackDisplay::GetCorrectRTStats() const
{
    return Lend(m_pCorrectRTStats);
}

CSummation* CFeedbackDisplay::GetIncorrectRTStats() const
{
    return Lend(m_pIncorrectRTStats);
}

void CFeedbackDisplay::Reset()
{
    // The null check covers statistics cleared by Shutdown.
    for (CSummation* s :
         {m_pACCStats.Get(), m_pRTStats.Get(), m_pCorrectRTStats.Get(), m_pIncorrectRTStats.Get()})
        if (s)
            s->Reset();
}

void CFeedbackDisplay::ResetProperties()
{
    // The slide's properties are reset first, then the four statistics are emptied.
    CSlide::ResetProperties();
    Reset();
}

void CFeedbackDisplay::LoadXml(const XmlNode* node, int32_t value)
{
    // The slide's own loading is not used: its active state, modality and
    // input sources keep their defaults.
    CRteRunnableInputObject::LoadXml(node, value);
    // A null or empty node stops after the base loading, leaving the states and settings
    // untouched.
    if (!node || !*node)
        return;
    const XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    CRtePtr<CSlideStateCollection> states;
    states.Attach(GetStates());
    for (const XmlNode& element : data.SelectNodes("SlideStates/SlideState"))
    {
        CRtePtr<CSlideState> state;
        state.Attach(new CSlideState());
        state->EnsureDisplayDevice();
        // Owned by this display like a slide's states, so that what a state
        // holds can find the display it belongs to.
        state->SetParentSlide(this);
        // If reading the name or loading the state throws, the state's link back to this display
        // is cleared before rethrowing, so the state that is discarded does not point at it.
        try
        {
            const std::string name = GetSlideProperty(element, "Name");
            state->LoadXml(&element, value);
            // Without a states collection, each state is still loaded but not kept.
            if (states)
                states->InternalAdd(state, name);
        }
        catch (...)
        {
            state->SetParentSlide(nullptr);
            throw;
        }
    }
    ApplyObjectData(data,
                    {"ACCDivisor", "ACCFormat", "RTDivisor", "RTFormat", "CorrectRTDivisor",
                     "CorrectRTFormat", "IncorrectRTDivisor", "IncorrectRTFormat", "CollectNoRespACCStats",
                     "DisplayName", "InputObjectName"},
                    [this](std::string_view element, const std::string& text)
                    {
                        if (element == "ACCDivisor")
                            SetACCDivisor(ReadDouble(text));
                        else if (element == "ACCFormat")
                            SetACCFormat(text);
                        else if (element == "RTDivisor")
                            SetRTDivisor(ReadDouble(text));
                        else if (element == "RTFormat")
                            SetRTFormat(text);
                        else if (element == "CorrectRTDivisor")
                            SetCorrectRTDivisor(ReadDouble(text));
                        else if (element == "CorrectRTFormat")
                            SetCorrectRTFormat(text);
                        else if (element == "IncorrectRTDivisor")
                            SetIncorrectRTDivisor(ReadDouble(text));
                        else if (element == "IncorrectRTFormat")
                            SetIncorrectRTFormat(text);
                        else if (element == "CollectNoRespACCStats")
                        {
                            // An absent element switches the collection off.
                            size_t end = 0;
                            // Only the leading integer counts: "1" turns collection on, while "0"
                            // or empty text turns it off.
                            SetCollectNoRespACCStats(ReadLeadingInt64(text, end) != 0);
                        }
                        else if (element == "DisplayName")
                        {
                            // Absent: the states keep the display they have.
                            if (!text.empty())
                                SetDisplayName(text);
                        }
                        else if (element == "InputObjectName")
                            SetInputObjectName(text);
                    },
                    {"InputObjectName"});
}
