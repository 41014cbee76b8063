// The slide choice: a grid of check boxes or radio buttons on a slide
// state, each item shown by a slide button of its own that the choice
// makes and owns. Every check or uncheck of an item is kept as a response
// record; the selection, the logged values (RESP, RT, RTTime, ACC) and the
// value texts are derived from the records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "display/controls/attribute_references.h"
#include "display/controls/slide_button.h"

class CDevice;
class CSlide;
class CRteEventSlideChoiceResponse;

// One item: pure data; what the participant clicks is its button.
class CSlideChoiceItem : public CRteObject
{
public:
    std::string GetTypeName() const override { return "SlideChoiceItem"; }

    std::string GetValue() const { return m_strValue; }
    std::string GetLabel() const { return m_strLabel; }
    std::string GetDataTag() const { return m_strDataTag; }
    // 11147 for a text holding "|", which would break the joined value
    // texts; the old text is kept.
    void SetValue(std::string_view value);
    // Also the Text of the button's Normal style; -999 after storing it
    // when the button has no such style.
    void SetLabel(std::string_view label);
    void SetDataTag(std::string_view tag);
    // The picture of the item's button (its Normal style's ImgFilename).
    void SetImageFilename(std::string_view fileName);
    bool GetIncludeACC() const { return m_bIncludeACC; }
    void SetIncludeACC(bool include) { m_bIncludeACC = include; }
    int32_t GetOrdinal() const { return m_nOrdinal; }
    void SetOrdinal(int32_t ordinal) { m_nOrdinal = ordinal; }
    // With a reference added, or null.
    CSlideButton* GetButton() const;
    // Keeps the object when it is a slide button, else none.
    void SetButton(CRteObject* button);

protected:
    ~CSlideChoiceItem() override = default;
    void Shutdown() override;

private:
    // The Normal style of the button's theme (held by the theme, no
    // reference added), or null.
    CSlideButtonStyle* ButtonNormalStyle() const;

    std::string m_strValue;
    std::string m_strLabel;
    std::string m_strDataTag;
    // Correct unless a definition or a script says otherwise.
    bool m_bIncludeACC = true;
    CRtePtr<CSlideButton> m_pButton;
    int32_t m_nOrdinal = 0;
};

// Items only.
class CSlideChoiceItemCollection : public CRteCollection
{
public:
    CSlideChoiceItemCollection(bool add, bool remove, bool removeAll) : CRteCollection(add, remove, removeAll)
    {
    }
    std::string GetTypeName() const override { return "SlideChoiceItemCollection"; }

protected:
    ~CSlideChoiceItemCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

// A choice's items: the n-th item added has the Ordinal n.
class CSlideChoiceItemManager : public CSlideChoiceItemCollection
{
public:
    CSlideChoiceItemManager() : CSlideChoiceItemCollection(false, false, false) {}
    std::string GetTypeName() const override { return "SlideChoiceItemManager"; }

protected:
    ~CSlideChoiceItemManager() override = default;
    void OnAdded(CRteObject* item) override;
};

// One check (State 1) or uncheck (State 0) of an item.
class CSlideChoiceResponse : public CRteObject
{
public:
    CSlideChoiceResponse(int32_t rt, int32_t rtTime, int32_t state, CRteObject* item, CRteObject* device);
    std::string GetTypeName() const override { return "SlideChoiceResponse"; }
    int32_t GetRT() const { return m_nRT; }
    int32_t GetRTTime() const { return m_nRTTime; }
    int32_t GetState() const { return m_nState; }
    // With a reference added, or null.
    CSlideChoiceItem* GetItem() const;
    CDevice* GetDevice() const;
    // No reference added.
    CSlideChoiceItem* PeekItem() const { return m_pItem.Get(); }

protected:
    ~CSlideChoiceResponse() override = default;
    void Shutdown() override;

private:
    int32_t m_nRT;
    int32_t m_nRTTime;
    int32_t m_nState;
    CRtePtr<CSlideChoiceItem> m_pItem;
    CRtePtr<CDevice> m_pDevice;
};

// Responses only.
class CSlideChoiceResponseCollection : public CRteCollection
{
public:
    CSlideChoiceResponseCollection() : CRteCollection(true, true, true) {}
    std::string GetTypeName() const override { return "SlideChoiceResponseCollection"; }

protected:
    ~CSlideChoiceResponseCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

class CSlideChoice : public CSlideButton, public ISlideInputSource
{
public:
    enum class ValueKind : int32_t
    {
        Value = 0,
        Label = 1,
        DataTag = 2,
        Ordinal = 3
    };

    CSlideChoice();
    std::string GetTypeName() const override { return "SlideChoice"; }
    void Shutdown() override;
    // The items theme: named after the slide, its state and the choice.
    void OnNameSet() override;
    // The definition's settings, items and default value, then the layout;
    // a text holding an attribute reference is left to the context.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t flags) override;

    // ---- the slide's phases
    // Preparing a run: the item buttons unchecked, those named by the
    // default value to be checked at the onset.
    void PrepareDraw() override;
    // The onset: the default value's items recorded as checked.
    void DoAction() override;
    void OnChildResponse(CSlideButton* child, CRawInputData* record) override;

    // ---- ISlideInputSource
    std::string GetRESP() const override;
    int32_t GetRT() const override;
    int32_t GetRTTime() const override;
    int32_t GetACC() const override;

    // ---- items and responses (with a reference added)
    CSlideChoiceItemManager* GetItems() const;
    CSlideChoiceResponseCollection* GetResponses() const;
    // A new item with its button in the choice's slide state, named after
    // the choice ("Choice1Item3"); null without a state. No reference is
    // added for the caller: the choice's items hold it.
    CSlideChoiceItem* AddItem();
    // The selected items, in the order the records put them.
    std::vector<CRtePtr<CSlideChoiceItem>> GetSelection() const;
    // The selected items' texts of the kind, by Ordinal, joined by "|".
    std::string GetValueText(ValueKind kind) const;
    int32_t GetResponseCount() const { return static_cast<int32_t>(GetSelection().size()); }
    int32_t GetChangeCount() const;

    // ---- properties: errors leave the old value
    int32_t GetRows() const { return m_nRows; }
    // 11134 below 1.
    void SetRows(int32_t rows);
    int32_t GetColumns() const { return m_nColumns; }
    // 11135 below 1.
    void SetColumns(int32_t columns);
    std::string GetDisplayOrder() const;
    // 11136 for a name that is no display order (any case).
    void SetDisplayOrder(std::string_view name);
    std::string GetLayout() const;
    // 11137.
    void SetLayout(std::string_view name);
    bool GetSingleSelection() const { return m_bSingleSelection; }
    void SetSingleSelection(bool single);
    std::string GetRESPSource() const;
    // 11139.
    void SetRESPSource(std::string_view name);
    std::string GetAccuracyMode() const;
    // 11138.
    void SetAccuracyMode(std::string_view name);
    std::string GetDefaultValue() const { return m_strDefaultValue; }
    void SetDefaultValue(std::string_view value) { m_strDefaultValue = value; }
    int32_t GetDisplayOrderValue() const { return m_nDisplayOrder; }
    int32_t GetLayoutValue() const { return m_nLayout; }

    // Before each presentation: the records cleared, then every property
    // whose definition text is an attribute reference set from the
    // context (11140 without a slide state, 11141 without a slide, -999
    // without the choice's definition).
    void LoadVaryingProperties(CSimpleContext* context);
    void LoadVaryingFromNode(const tessaly::xml::XmlNode& node, CSimpleContext* context);

    // ---- layout (nothing while a definition is read)
    // Items up to Rows x Columns, each button in its cell, shown, styled
    // for the Layout and grouped for single selection; then the order.
    void UpdateChoiceLayout();
    // The n-th item's cell (from 1) in the frame by the display order.
    tessaly::display::Rect GetItemRect(int32_t n, const tessaly::display::Rect& frame) const;
    // The item buttons stand in order directly before the choice.
    void OrderItemButtons();
    // The check and radio glyphs for the items theme, in the image cache.
    void BuildGlyphImages();
    // The glyph's name in the image cache; empty outside a slide state.
    std::string GlyphName(bool checked) const;
    // With a reference added, or null.
    CSlideButtonTheme* GetItemsTheme() const;
    void SetItemsTheme(CSlideButtonTheme* theme);
    // The items theme's Normal TextColor: also the glyphs' colour.
    int32_t GetItemColor() const;

    // The ValueChanged event, made for the running slide when missing; with
    // a reference added, or null.
    void CreateValueChangedEvent();
    CRteEventSlideChoiceResponse* GetValueChangedEvent() const;

    // The item numbers of the default value: "|"-separated, up to the first
    // empty piece, each read as a number; those outside 1 to count left out.
    static std::vector<int32_t> DefaultItemNumbers(std::string_view value, int32_t count);

protected:
    ~CSlideChoice() override;

private:
    void Record(int32_t rt, int32_t rtTime, int32_t state, CSlideChoiceItem* item, CRteObject* device);
    CSlideChoiceItem* ItemAt(int32_t position) const;
    CSlide* Slide() const;
    CSlideState* State() const;

    CRtePtr<CSlideChoiceItemManager> m_pItems;
    CRtePtr<CSlideChoiceResponseCollection> m_pResponses;
    int32_t m_nRows = 1;
    int32_t m_nColumns = 1;
    int32_t m_nDisplayOrder = 6;
    int32_t m_nLayout = 0;
    // One item at a time unless a definition or a script says otherwise.
    bool m_bSingleSelection = true;
    int32_t m_nRESPSource = 0;
    int32_t m_nAccuracyMode = 0;
    std::string m_strDefaultValue;
    CRtePtr<CSlideButtonTheme> m_pItemsTheme;
    bool m_bReady = false;
    CImageSurfaceHandle m_glyphs[2];
    CRtePtr<CRteEventSlideChoiceResponse> m_pValueChanged;
};
