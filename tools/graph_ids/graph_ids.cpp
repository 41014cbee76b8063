// tessaly-graph-ids: the class id of every element the media graph can use,
// as the codec map names it (an Extension's Use, a Video's, Audio's or
// Stream's Use, a BlacklistFilter's Guid), with its rank and description.
// Words given on the command line keep the elements whose name, long name
// or kind holds one of them (case-insensitive).
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/guid.h"
#include "media/graph/media_graph.h"

namespace
{
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* Metadata(GstElementFactory* factory, const char* key)
{
    const char* value = gst_element_factory_get_metadata(factory, key);
    return value ? value : "";
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help")
        {
            std::printf("Usage: tessaly-graph-ids [WORD...]\n"
                        "Prints the class id, rank, name, kind and description of every media-graph\n"
                        "element (sources, splitters, parsers, decoders, converters) whose name, kind\n"
                        "or description holds one of the words; all of them without words. Exits\n"
                        "with 2 when no element matches.\n");
            return 0;
        }
        words.push_back(Lower(word));
    }
    if (!mediagraph::EnsureGstreamer())
    {
        std::fprintf(stderr, "tessaly-graph-ids: GStreamer cannot be started\n");
        return 1;
    }
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ANY, GST_RANK_NONE);
    // The decoder search's own order: rank, best first, then name.
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    std::printf("%-38s  %4s  %-24s  %-36s  %s\n", "Class id", "Rank", "Name", "Kind", "Description");
    int shown = 0;
    for (GList* item = factories; item; item = item->next)
    {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        const std::string name = GST_OBJECT_NAME(factory);
        const std::string kind = Metadata(factory, GST_ELEMENT_METADATA_KLASS);
        const std::string description = Metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
        const std::string haystack = Lower(name + " " + kind + " " + description);
        if (!words.empty() &&
            std::none_of(words.begin(), words.end(),
                         [&](const std::string& w) { return haystack.find(w) != std::string::npos; }))
            continue;
        std::printf("%-38s  %4u  %-24s  %-36s  %s\n",
                    CanonicalGuidText(mediagraph::FactoryClassId(name)).c_str(),
                    gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), name.c_str(), kind.c_str(),
                    description.c_str());
        ++shown;
    }
    gst_plugin_feature_list_free(factories);
    return shown > 0 ? 0 : 2;
}
