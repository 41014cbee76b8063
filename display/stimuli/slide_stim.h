// The base of every slide sub-object (texts, images, movies, sounds and the
// slide controls) and the keyed, front-first collection that a slide state
// keeps them in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/object/rte_object.h"

class CSlideState;
namespace tessaly::xml
{
class XmlNode;
}

// "Not measured", for load times.
inline constexpr int64_t kSlideLoadTimeUnknown = -999999;

class CSlideStim : public CRteObject
{
public:
    CSlideStim();

    // Steps the owning state hands on from its slide's run; empty here.
    virtual void PrepareDraw() {}
    virtual void DoAction() {}
    virtual void DoPostAction() {}
    virtual void DoNextOnset() {}
    virtual int64_t GetLoadTimeMicro() const { return m_nLoadTime; }
    virtual void SetLoadTimeMicro(int64_t time) { m_nLoadTime = time; }
    // Milliseconds of the realtime clock.
    virtual void SetOnsetTime(uint32_t /*time*/) {}
    virtual void EndOfProcedure() {}
    virtual void OnParentStateSet() {}

    // Keeps the object when it is a slide state (a reference added);
    // anything else clears the parent. Then OnParentStateSet.
    void SetParentState(CRteObject* state);
    // With a reference added, or null.
    CSlideState* GetParentState() const;

    // Drops the parent state, then the base end of life.
    void Shutdown() override;

protected:
    ~CSlideStim() override;
    // The definition's Name, when it is not an attribute reference: names
    // the object unless it already has that name.
    void LoadName(const tessaly::xml::XmlNode& node);

private:
    int64_t m_nLoadTime = kSlideLoadTimeUnknown;
    CRtePtr<CSlideState> m_pParentState;
};

// Position 1 is the front: drawing runs from the last item to the first,
// hit testing from the first to the last.
class CSlideStimCollection : public CRteCollection
{
public:
    CSlideStimCollection();

    // Keeps the state (or clears it) and hands it to every item, first to
    // last.
    void SetParentState(CRteObject* state);
    CSlideState* GetParentState() const;

    // Removes every item, drops the parent state, then the base end of life.
    void Shutdown() override;

protected:
    ~CSlideStimCollection() override;
    // 11022 for anything but a sub-object.
    bool CanAdd(CRteObject* item) override;
    void OnAdded(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

private:
    CRtePtr<CSlideState> m_pParentState;
};

// Reads the child element of that name of a slide definition (a missing
// one reads as the empty text) and hands it to apply, unless it holds an
// attribute reference, which the script resolves at run time.
void ApplySlideProperty(const tessaly::xml::XmlNode& node, std::string_view name,
                        const std::function<void(const std::string&)>& apply);
// The child element's text as it is (empty when missing).
std::string GetSlideProperty(const tessaly::xml::XmlNode& node, std::string_view name);

// The reordering shared by the slide's collections (front is position 1).
// BringToFront and SendToBack raise 11099 for a null item and 11100 for an
// empty collection or an item that is not in it.
void BringToFront(CRteCollection* collection, CRteObject* item);
void SendToBack(CRteCollection* collection, CRteObject* item);
// Moves item so that it stands directly before before; 11099 for a null
// item, 11155 / 11157 when either is not in the collection.
void MoveCollectionItemBefore(CRteCollection* collection, CRteObject* item, CRteObject* before);

// Calls visit(item) for every item that is a T, from the last to the first
// or from the first to the last, each held by a reference for the call.
// Items are read one position at a time, so a step that changes the
// collection never makes the walk touch a freed item.
template <class T, class F> void ForEachLastToFirst(CRteCollection* collection, F&& visit)
{
    if (!collection)
        return;
    for (uint32_t i = collection->GetCount(); i >= 1; --i)
    {
        if (i > collection->GetCount())
        {
            i = collection->GetCount();
            if (i == 0)
                break;
        }
        CRtePtr<CRteObject> held;
        held.Attach(collection->RequestItem(i));
        if (T* item = dynamic_cast<T*>(held.Get()))
            visit(item);
    }
}

template <class T, class F> void ForEachFirstToLast(CRteCollection* collection, F&& visit)
{
    if (!collection)
        return;
    for (uint32_t i = 1; i <= collection->GetCount(); ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(collection->RequestItem(i));
        if (T* item = dynamic_cast<T*>(held.Get()))
            visit(item);
    }
}
