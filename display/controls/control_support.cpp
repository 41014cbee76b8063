/*
 * Helpers shared by the controls built from slide buttons. Each helper first reaches the control's
 * slide state and slide through counted pointers, which release their references on return. It
 * then builds from them an error text, a report prefix, a child button, a theme, a keyed picture
 * or a data-section query. A missing slide shows as an empty slide name in texts, and ControlTheme
 * returns null without it.
 */
#include "display/controls/control_support.h"

#include "display/engine/display_strings.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"

namespace controls
{
bool StateAndSlide(const CSlideStim& control, CRtePtr<CSlideState>& state, CRtePtr<CSlide>& slide)
{
    // Attach takes over the reference that GetParentState returns. Without a state, the slide
    // stays empty and the result is false.
    state.Attach(control.GetParentState());
    if (state)
        slide.Attach(state->GetSlide());
    return slide.Get() != nullptr;
}

CRteException DefinitionError(const CRteException& error, const CSlideStim& control, std::string_view element)
{
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    StateAndSlide(control, state, slide);
    std::string text = error.ErrMsg();
    // The three labelled lines are written even when the slide is missing; its name is then empty.
    text += "\n\nSlide: " + (slide ? slide->GetName() : std::string()) + "\nObject: " + control.GetName() +
            "\nElement: " + std::string(element);
    // The original number and fatal flag carry over; only the text grows.
    return CRteException(static_cast<int32_t>(error.ErrNum()), std::move(text), error.IsFatal());
}

std::string DefinitionReportPrefix(const CSlideStim& control, std::string_view kind)
{
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    StateAndSlide(control, state, slide);
    return "Slide \"" + (slide ? slide->GetName() : std::string()) + "\", " + std::string(kind) + " \"" +
           control.GetName() + "\": ";
}

CSlideStimCollection* StateObjects(const CSlideStim& control)
{
    CRtePtr<CSlideState> state;
    state.Attach(control.GetParentState());
    return state ? state->GetObjects() : nullptr;
}

CSlideButton* AcquireChildButton(CSlideButton* owner, CSlideStimCollection* objects, const std::string& name,
                                 bool* created)
{
    if (created)
        *created = false;
    if (!owner || !objects)
        return nullptr;
    CRtePtr<CRteObject> existing;
    // Held yields an empty pointer when the item under the name is not a slide button, and a new
    // button is then made below.
    existing.Attach(objects->RequestItem(name));
    CRtePtr<CSlideButton> button = Held<CSlideButton>(existing.Get());
    if (!button)
    {
        button.Attach(new CSlideButton());
        button->SetName(name);
        button->SetDisplayDevice(owner->DisplayDevice());
        // The objects hold the button, so the pointer returned after button's reference is dropped
        // still points at a live object.
        objects->InternalAdd(button.Get(), name);
        if (created)
            *created = true;
    }
    // Set on found and new buttons alike. SetParentControl raises 11128 when the owner chain would
    // lead back to this button.
    button->SetParentControl(owner);
    return button.Get();
}

CSlideButtonTheme* ControlTheme(const CSlideStim& control, const std::string& parentName)
{
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    if (!StateAndSlide(control, state, slide))
        return nullptr;
    // Example: slide "S1", state "Default" and control "Choice1" give the name "S1DefaultChoice1".
    const std::string name = slide->GetName() + state->GetName() + control.GetName();
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(FindSlideButtonTheme(name, false));
    if (!theme)
    {
        theme.Attach(new CSlideButtonTheme());
        theme->SetName(name);
        // A missing parent is made empty under its name, as buttons treat
        // a parent theme the experiment does not define.
        CRtePtr<CSlideButtonTheme> base;
        base.Attach(FindOrMakeSlideButtonTheme(parentName));
        theme->SetParent(base.Get());
    }
    // Detach hands the reference from the lookup or from new over to the caller.
    return theme.Detach();
}

std::shared_ptr<tessaly::display::Surface> NewKeyedPicture(int32_t width, int32_t height,
                                                           std::unique_ptr<tessaly::gfx::DrawContext>& dc)
{
    tessaly::display::SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.memory = tessaly::display::MemoryKind::System;
    std::shared_ptr<tessaly::display::Surface> surface;
    if (tessaly::display::Failed(tessaly::display::Surface::Create(desc, nullptr, surface)))
        ThrowDisplayError(11113, 2011);
    if (tessaly::display::Failed(tessaly::gfx::DrawContext::Open(*surface, dc)))
        ThrowDisplayError(11113, 2012);
    // The picture starts entirely in the key colour, so whatever the control does not paint
    // afterwards reads as key.
    dc->FillRect({0, 0, width, height}, {tessaly::gfx::BrushStyle::Solid, kPictureKey});
    return surface;
}

tessaly::xml::XmlNode FindSlideObjectNode(const tessaly::xml::XmlNode& section, std::string_view state,
                                          std::string_view object)
{
    return section.SelectSingleNode("ComposaItem/ObjectData/SlideStates/SlideState[Name=$state]/SlideObjects/"
                                    "SlideObject[Name=$object]",
                                    {{"state", std::string(state)}, {"object", std::string(object)}});
}
} // namespace controls
