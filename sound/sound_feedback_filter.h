// Immediate auditory feedback (script class SoundFeedbackInputMaskFilter):
// response texts paired with sound buffers; attached to an input mask, the
// filter starts the sound of the first pair that allows each response the
// mask sees. It never refuses a response.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/mask_manager.h"
#include "sound/sound_buffer.h"

class TESSALY_EXPORT CSoundFeedbackInputMaskFilter : public CInputMaskFilter
{
public:
    CSoundFeedbackInputMaskFilter() = default;

    // Nothing for an empty text or a null buffer; while attached, the text
    // is checked by the mask's allowable-response syntax (its error passes
    // through and the pair is not added).
    void Add(const std::string& response, CSoundBuffer* sound);
    bool SetInputMask(CInputMask* mask) override;
    // Plays the sound of the first pair that allows the response, unless it
    // is playing or paused; always true.
    bool FilterResponse(CResponseData* response) override;

protected:
    ~CSoundFeedbackInputMaskFilter() override = default;
    void Shutdown() override;

private:
    struct ReleaseSet
    {
        void operator()(CAllowableResponseManager* set) const
        {
            if (set)
                set->Release();
        }
    };
    using Set = std::unique_ptr<CAllowableResponseManager, ReleaseSet>;
    struct Item
    {
        std::string response;
        Set allowable;
        CRtePtr<CSoundBuffer> sound;
    };
    // A set holding only the item's text, from the attached mask; null
    // while the filter is not attached.
    CAllowableResponseManager* MakeSet(const std::string& response);

    std::vector<std::unique_ptr<Item>> m_items;
};
