// What the controls that are built from slide buttons (choices, sliders)
// share: counted-pointer helpers, the slide state and slide they stand in,
// the child buttons they generate under names of their own, themes made
// on demand, and their definition in the slide's data section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/rte_exception.h"
#include "common/rte_ptr.h"
#include "display/controls/slide_button.h"
#include "platform/gfx/draw_context.h"
#include "platform/xml/xml_document.h"

class CSlide;
class CSlideState;
class CSlideStimCollection;

namespace controls
{
// The pointer with a reference added for the caller, or null.
template <class T> T* Shared(const CRtePtr<T>& held)
{
    T* p = held.Get();
    if (p)
        p->AddRef();
    return p;
}

// The object held as a T; empty for another class.
template <class T> CRtePtr<T> Held(CRteObject* object)
{
    CRtePtr<T> typed;
    typed = dynamic_cast<T*>(object);
    return typed;
}

// The control's slide state and its slide, both with references; false
// without the slide.
bool StateAndSlide(const CSlideStim& control, CRtePtr<CSlideState>& state, CRtePtr<CSlide>& slide);
// The objects of the control's slide state with a reference, or null.
CSlideStimCollection* StateObjects(const CSlideStim& control);

// The error of a definition's element that cannot be applied, its number
// kept and its text naming the slide, the object and the element, so that
// a researcher finds the definition to mend.
CRteException DefinitionError(const CRteException& error, const CSlideStim& control,
                              std::string_view element);
// Applies one element of the control's definition; an error it raises is
// named as DefinitionError says.
template <class F> void ApplyDefinitionElement(const CSlideStim& control, std::string_view element, F&& apply)
{
    try
    {
        apply();
    }
    catch (const CRteException& e)
    {
        throw DefinitionError(e, control, element);
    }
}
// "Slide "<slide>", <kind> "<name>": " for the debug output's reports of a
// definition that loads but cannot work as meant.
std::string DefinitionReportPrefix(const CSlideStim& control, std::string_view kind);

// The child button of the name in the objects: one a definition supplied
// under that name takes the place of a generated one; otherwise a new slide
// button is added under the name on the owner's display. Either way the
// owner becomes its parent control. No reference is added for the caller
// (the objects hold it); created tells whether it is new.
CSlideButton* AcquireChildButton(CSlideButton* owner, CSlideStimCollection* objects, const std::string& name,
                                 bool* created);

// The theme a control keeps for the buttons it makes, named after the
// slide, the state and the control (no separators); made with the parent
// theme of the name when the experiment defines none. Null outside a slide.
CSlideButtonTheme* ControlTheme(const CSlideStim& control, const std::string& parentName);

// The colour key of the pictures the controls render: magenta.
inline constexpr uint32_t kPictureKey = 0xFF00FF;
// A system-memory picture of the size filled with the key, and a drawing
// context on it; 11113 when either cannot be had.
std::shared_ptr<tessaly::display::Surface> NewKeyedPicture(int32_t width, int32_t height,
                                                           std::unique_ptr<tessaly::gfx::DrawContext>& dc);

// The definition of the object in a slide's data section; names reach the
// query as variables, so a quote in a name cannot change it.
tessaly::xml::XmlNode FindSlideObjectNode(const tessaly::xml::XmlNode& section, std::string_view state,
                                          std::string_view object);
} // namespace controls
