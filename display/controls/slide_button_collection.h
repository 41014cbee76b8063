// A display's slide buttons in drawing order (the last on top): found by
// name, stepped through for the keyboard focus, and brought to the front or
// sent to the back together with their place among the display's overlays.
#pragma once

#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"

class CDisplayDevice;
class CSlideButton;

class CSlideButtonCollection : public CRteCollection
{
public:
    explicit CSlideButtonCollection(CRteObject* display);
    std::string GetTypeName() const override { return "SlideButtonCollection"; }

    // By the button's object name, ignoring case; 10039 when none has it.
    CRteObject* GetItem(std::string_view key) override;
    using CRteCollection::GetItem;
    bool HasItem(std::string_view key) override;
    using CRteCollection::HasItem;

    // The nearest presented button after (before) the current one; with no
    // current button, or one not met, the first (last). tabStopsOnly passes
    // over buttons that are no tab stops. With a reference added, or null.
    CSlideButton* GetStepAfterButton(CSlideButton* current, bool tabStopsOnly);
    CSlideButton* GetStepBeforeButton(CSlideButton* current, bool tabStopsOnly);

    // Moves the button to the end (drawn on top) or the front (drawn first)
    // of the collection and of the overlays; a button that is not in the
    // collection changes nothing. The name forms raise 10039 for a name no
    // button has.
    void BringToFront(CRteObject* button);
    void SendToBack(CRteObject* button);
    void BringToFrontByName(std::string_view name);
    void SendToBackByName(std::string_view name);

    void Shutdown() override;

protected:
    ~CSlideButtonCollection() override = default;

private:
    CRteObject* FindByName(std::string_view name);
    void MoveTo(CRteObject* button, bool toFront);

    CRtePtr<CDisplayDevice> m_pDisplayDevice;
};

// Installs the slide controls into the display engine and the slides: the
// displays' button collections and the factory of slide controls.
void InstallSlideControls();
