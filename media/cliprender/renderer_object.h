// What both renderers' COM-style objects share: the sink element they hold,
// their interface lookup and the creation through the factory.
#pragma once

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <cstring>
#include <mutex>
#include <string>

#include "media/cliprender/renderers.h"

namespace cliprender
{

// The instance of a renderer's sink element: the base sink and the state
// that the element and its object share.
template <class State> struct SinkInstance
{
    GstBaseSink parent;
    State* state;
};

template <class State> State& StateOf(GstBaseSink* sink)
{
    return *reinterpret_cast<SinkInstance<State>*>(sink)->state;
}

// The base sink's unlock: a streaming thread waiting for room in the queue
// gives up (flush or stop); unlock_stop lets it wait again.
template <class State> gboolean UnlockSink(GstBaseSink* sink)
{
    State& state = StateOf<State>(sink);
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.flushing = true;
    }
    state.space.notify_all();
    return TRUE;
}

// A file of the renderer that could not be written (a full disk): said on
// standard error and, as a warning, on the graph's bus. The sound and
// pictures go on; only the file is given up.
inline void ReportFileFailure(GstBaseSink* sink, const std::string& what, int error)
{
    const std::string text = what + ": " + std::strerror(error);
    g_printerr("ClipRender: %s\n", text.c_str());
    if (sink)
        GST_ELEMENT_WARNING(sink, RESOURCE, WRITE, ("%s", text.c_str()), (nullptr));
}

// Reports the renderer log's failure, once.
template <class State> void ReportLogFailure(GstBaseSink* sink, State& state)
{
    if (!state.log)
        return;
    if (const int error = state.log->TakeFailure())
        ReportFileFailure(sink,
                          "The renderer's log " + state.log->GetPath() +
                              " could not be written; its lines end at the last whole line written",
                          error);
}

template <class State> gboolean UnlockStopSink(GstBaseSink* sink)
{
    State& state = StateOf<State>(sink);
    std::lock_guard<std::mutex> hold(state.lock);
    state.flushing = false;
    return TRUE;
}

// The render's wait for room in the queue, under the state's lock. The base
// sink unlocks it for a flush, a stop and also when the graph pauses; a
// pause must not end the stream (upstream would stop its task for good on
// the flushing answer), so the thread waits in preroll until the graph
// plays again and then waits for room once more. A flush or stop answers
// GST_FLOW_FLUSHING.
template <class State, class Ready>
GstFlowReturn WaitForRoom(GstBaseSink* sink, State& state, std::unique_lock<std::mutex>& hold, Ready ready)
{
    for (;;)
    {
        state.space.wait(hold, [&] { return state.flushing || ready(); });
        if (!state.flushing)
            return GST_FLOW_OK;
        hold.unlock();
        // Called, as the base sink asks, with its preroll lock held: the
        // render runs under it.
        const GstFlowReturn result = gst_base_sink_wait_preroll(sink);
        hold.lock();
        if (result != GST_FLOW_OK)
            return result;
    }
}

template <class State, class Interface>
class CRendererObject : public CComUnknown, public SoundPath::IBaseFilter, public Interface
{
public:
    // Takes a new element of the sink type whose instance holds State.
    CRendererObject(GType sinkType, const GUID& iid)
        : m_element(GST_ELEMENT(gst_object_ref_sink(g_object_new(sinkType, nullptr)))),
          m_state(reinterpret_cast<SinkInstance<State>*>(m_element)->state), m_iid(iid)
    {
        ObjectCreated();
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        return NonDelegatingQueryInterface(iid, object);
    }
    uint32_t AddRef() override { return NonDelegatingAddRef(); }
    uint32_t Release() override { return NonDelegatingRelease(); }
    GstElement* GetElement() override { return m_element; }

protected:
    ~CRendererObject() override
    {
        // A bin that still holds the element keeps it, with its state.
        gst_object_unref(m_element);
        ObjectDestroyed();
    }
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override
    {
        if (iid == m_iid)
            return ReturnInterface(static_cast<Interface*>(this), out);
        if (iid == SoundPath::IID_IBaseFilter || iid == IID_IUnknown)
            return ReturnInterface(static_cast<SoundPath::IBaseFilter*>(this), out);
        return CComUnknown::InternalQueryInterface(iid, out);
    }
    // A value read under the state's lock.
    template <class F> HRESULT Get(int32_t* out, F value)
    {
        if (!out)
            return kE_POINTER;
        std::lock_guard<std::mutex> hold(m_state->lock);
        *out = value();
        return kS_OK;
    }

    GstElement* const m_element;
    State* const m_state;

private:
    const GUID m_iid;
};

// A new renderer of class T asked for the interface (the object lives on
// the reference the caller gets).
template <class T> HRESULT CreateRenderer(const GUID& iid, void** object)
{
    if (!object)
        return kE_POINTER;
    *object = nullptr;
    if (!EnsureGstreamer())
        return SoundPath::kE_UNEXPECTED;
    auto* renderer = new T();
    const HRESULT hr = renderer->NonDelegatingQueryInterface(iid, object);
    renderer->NonDelegatingRelease();
    return hr;
}

} // namespace cliprender
