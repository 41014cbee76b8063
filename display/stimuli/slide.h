// The slide: a display stimulus that shows one of up to ten states, each
// composed of sub-objects (texts, images, movies, sounds, controls). Every
// drawing and run step goes to the active state; its response values come
// from its input masks or from a choice or slider it names.
#pragma once

#include <cstdint>
#include <string>

#include "common/rte_ptr.h"
#include "display/stimuli/slide_controls.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_display.h"

inline constexpr const char* kSlideInputMasks = "(input masks)";

class CSlide : public CStimDisplay
{
public:
    enum : int32_t
    {
        kRTAdjustmentDisplayDevice = 1,
        kRTAdjustmentSoundDevice = 2,
    };

    CSlide();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void ResetProperties() override;
    void SetOnsetTime(uint32_t time) override;
    void Run(CRteObject* context) override;
    void EndOfProcedure() override;
    std::string GetRESP() const override;
    int32_t GetRT() const override;
    int32_t GetRTTime() const override;
    int32_t GetACC() const override;
    int32_t GetRTAdjustmentTotal() const override;
    void DoSetup() override;
    void DoAction() override;
    void DoActionAfterActionTimeSet() override;
    void DoPostAction() override;
    void DoFinish() override;
    void DoNextOnset() override;
    void Draw(CCanvas* canvas) override;
    using CStimDisplay::Draw;
    void Shutdown() override;

    // The active state's load time, then the run without a context.
    void LoadActiveStateAndRun();
    void Play();
    void Stop();

    // ---- the visual part: the name goes to every state (11095 without
    // one); clearing clears the active state.
    void SetDisplayName(std::string_view name) override;
    void Clear() override;

    // With a reference added, or null.
    CSlideStateCollection* GetStates() const;
    CSlideState* GetActiveSlideState() const;
    CSlideStimCollection* GetActiveObjects() const;
    // 11018 when the active position holds no state.
    std::string GetActiveState() const;
    // 11018 for a name that is not one of the states.
    void SetActiveState(std::string_view name);
    // The active state's display; 11073 when there is none or it is not open.
    std::string GetDisplayName() const;
    std::string GetRTAdjustmentModality() const;
    // "DisplayDevice" or "SoundDevice" (any case); 10048 for anything else.
    void SetRTAdjustmentModality(std::string_view text);
    std::string GetInputSourceRESP() const { return m_strInputSourceRESP; }
    std::string GetInputSourceACC() const { return m_strInputSourceACC; }
    std::string GetInputSourceRT() const { return m_strInputSourceRT; }
    // "(input masks)", empty, or the name of a choice or slider on one of
    // the states (kept in the object's own spelling); 11123 otherwise.
    void SetInputSourceRESP(std::string_view name);
    void SetInputSourceACC(std::string_view name);
    void SetInputSourceRT(std::string_view name);
    void EnableAutoUpdateThemes(bool update);

protected:
    ~CSlide() override;

private:
    // The state at the active position, with a reference, or null.
    CRtePtr<CSlideState> ActiveState() const;
    // The input source that answers for the source text, or null for the
    // input masks; raises missing / unsupported for another object.
    const ISlideInputSource* FindInputSource(const std::string& source, CRtePtr<CRteObject>& holder,
                                             int32_t missing, int32_t unsupported) const;
    std::string ResolveInputSource(std::string_view name) const;

    CRtePtr<CSlideStateCollection> m_pStates;
    int32_t m_nActiveIndex = 1;
    int32_t m_nRTAdjustmentModality = kRTAdjustmentDisplayDevice;
    std::string m_strInputSourceRESP = kSlideInputMasks;
    std::string m_strInputSourceACC = kSlideInputMasks;
    std::string m_strInputSourceRT = kSlideInputMasks;
};
