// A process whose audio renderer dumps a tone that never ends, for the test
// that kills it mid-dump. The settings folder comes from the environment as
// in any process.
#include <gst/gst.h>

#include "media/cliprender/clip_render.h"

using namespace SoundPath;

extern "C" HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object);

int main()
{
    gst_init(nullptr, nullptr);
    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_SoundPathRenderer, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            kS_OK ||
        !factory)
        return 2;
    IBaseFilter* filter = nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    if (!filter)
        return 3;
    GstElement* source = gst_parse_bin_from_description(
        "audiotestsrc ! capsfilter caps=\"audio/x-raw,format=S16LE,rate=44100,channels=2\"", TRUE, nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, filter->GetElement(), nullptr);
    if (!gst_element_link(source, filter->GetElement()))
        return 4;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Until killed: the renderer holds the stream once its buffer is full.
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_ERROR);
    gst_message_unref(message);
    return 5;
}
