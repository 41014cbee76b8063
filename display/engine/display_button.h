// What the display needs of the slide buttons it presents: whether one is
// shown and accepts a point, and whether it is finished, so that the
// display hit-tests them and lets go of finished ones; and the hook through
// which the slide controls give every display its button collection.
#pragma once

#include <cstdint>

class CDisplayDevice;
class CRteCollection;

class IDisplayButton
{
public:
    // Visible and on a slide that is presented or ending.
    virtual bool IsButtonPresented() = 0;
    virtual bool IsButtonFinished() = 0;
    // The point in display coordinates lies on the button.
    virtual bool ButtonHitTest(int32_t x, int32_t y) = 0;

protected:
    ~IDisplayButton() = default;
};

// Makes a display's button collection (the caller owns the reference).
// Until the slide controls install one, a plain collection is made.
using ButtonCollectionFactory = CRteCollection* (*)(CDisplayDevice* display);
void SetButtonCollectionFactory(ButtonCollectionFactory factory);
ButtonCollectionFactory GetButtonCollectionFactory();
