/*
 * Each pair keeps its response text, its sound buffer and an allowable-response set made from the
 * attached mask. SetInputMask builds or drops those sets, and FilterResponse looks for the first
 * pair whose set allows a response.
 */
#include "sound/sound_feedback_filter.h"

CAllowableResponseManager* CSoundFeedbackInputMaskFilter::MakeSet(const std::string& response)
{
    CAllowableResponseManager* set = AllocateNewAllowableResponseManager();
    if (!set)
        return nullptr;
    // When Insert throws on text the mask's syntax rejects, the new set is released before the
    // error passes on, so it is not leaked.
    try
    {
        set->Insert(response);
    }
    catch (...)
    {
        set->Release();
        throw;
    }
    return set;
}

void CSoundFeedbackInputMaskFilter::Add(const std::string& response, CSoundBuffer* sound)
{
    if (response.empty() || sound == nullptr)
        return;
    // MakeSet runs before push_back, so a throwing MakeSet leaves m_items unchanged.
    auto item = std::make_unique<Item>();
    item->response = response;
    item->sound = sound;
    item->allowable.reset(MakeSet(response));
    m_items.push_back(std::move(item));
}

bool CSoundFeedbackInputMaskFilter::SetInputMask(CInputMask* mask)
{
    if (!CInputMaskFilter::SetInputMask(mask))
        return false;
    for (const auto& item : m_items)
    {
        // Detaching drops every set. Attaching builds a set only for items that lack one, so sets
        // that already exist are kept.
        if (mask == nullptr)
            item->allowable.reset();
        else if (!item->allowable)
            item->allowable.reset(MakeSet(item->response));
    }
    return true;
}

bool CSoundFeedbackInputMaskFilter::FilterResponse(CResponseData* response)
{
    for (const auto& item : m_items)
    {
        // Items without a set, as while detached, are skipped.
        if (!item->allowable || !item->allowable->IsResponseAllowable(response))
            continue;
        if (item->sound->GetStatus() == CSoundBuffer::Stopped)
            item->sound->Play();
        // The search stops at the first match even when its sound was not started.
        break;
    }
    return true;
}

void CSoundFeedbackInputMaskFilter::Shutdown()
{
    // The items, their sets and their buffer references are released before the base class shuts
    // down.
    m_items.clear();
    CInputMaskFilter::Shutdown();
}
