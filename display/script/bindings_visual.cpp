// Bindings of the visual part that display stimuli, slide states and slide
// sub-objects share (CVisualStim): position, size and alignment texts,
// colours, border, back style and the rectangle as last laid out. One
// binding serves the like-named member of every such class.
#include "display/script/visual_bindings.h"
#include "display/stimuli/visual_stim.h"

namespace visualkit
{
namespace
{
CVisualStim* Visual(const CBSArgs& a)
{
    return Self<CVisualStim>(a);
}
} // namespace

VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, X, SetX, GetXText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, Y, SetY, GetYText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, AlignHorizontal, SetAlignHorizontal,
                        GetAlignHorizontalText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, AlignVertical, SetAlignVertical, GetAlignVerticalText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, BackStyle, SetBackStyle, GetBackStyleText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, Height, SetHeight, GetHeightText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, Width, SetWidth, GetWidthText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, XAlign, SetXAlign, GetXAlignText)
VISUALKIT_TEXT_PROPERTY(Visual, std::string, Visual, YAlign, SetYAlign, GetYAlignText)
// A changed back or border colour is converted for the display again before
// the next draw; setting the same colour changes nothing.
VISUALKIT_LONG_PROPERTY(Visual, uint32_t, Visual, BackColor, SetBackColor, GetBackColor)
VISUALKIT_LONG_PROPERTY(Visual, uint32_t, Visual, BorderColor, SetBorderColor, GetBorderColor)
VISUALKIT_LONG_PROPERTY(Visual, int32_t, Visual, BorderWidth, SetBorderWidth, GetBorderWidth)
VISUALKIT_LONG_PROPERTY(Visual, uint32_t, Visual, ForeColor, SetForeColor, GetForeColor)
VISUALKIT_BOOL_PROPERTY(Visual, bool, Visual, ClearAfter, SetClearAfter, GetClearAfter)
// The rectangle as last laid out: reading lays nothing out.
VISUALKIT_LONG_GETTER(Visual, Visual, Left, object->GetCurrentRect().left)
VISUALKIT_LONG_GETTER(Visual, Visual, Top, object->GetCurrentRect().top)
VISUALKIT_LONG_GETTER(Visual, Visual, Right, object->GetCurrentRect().right)
VISUALKIT_LONG_GETTER(Visual, Visual, Bottom, object->GetCurrentRect().bottom)

void BindVisualSetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Slides override it to name the device of every state.
    CBSArgs a(args, "s", thread, true);
    Visual(a)->SetDisplayName(a.Str(1));
}

void BindVisualGetDisplayDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Visual(a)->GetDisplayDevice());
}

void BindVisualClear(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Visual(a)->Clear();
}
} // namespace visualkit
