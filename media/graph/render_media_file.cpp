#include "media/graph/render_media_file.h"

#include "common/persist_xml.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace mediagraph
{

int32_t RenderMediaFile(const char* mediaPath, const char* codecMapPath, const char* reportPath)
{
    auto missing = [](const char* path) { return !path || !*path; };
    if (missing(mediaPath))
        return kRenderNoMediaPath;
    if (missing(codecMapPath))
        return kRenderNoCodecMapPath;
    if (missing(reportPath))
        return kRenderNoReportPath;
    try
    {
        XmlDocument codecMap;
        if (!codecMap.LoadFile(codecMapPath))
            return kRenderCodecMapUnreadable;
        XmlNode root;
        auto report = PersistXML_CreateDocument("MediaFile", true, &root);
        if (!report || !root)
            return kRenderNoReportDocument;
        const XmlNode reports = PersistXML_GetOrCreateChild(root, "Reports", false);
        if (!reports)
            return kRenderNoReportsElement;
        // Video first, then (unless the options skip it) audio, each in a
        // builder of its own that is gone before the next.
        const bool writeReports = CZvkGraphBuilder::GetCreateAudioVideoReport();
        for (const bool video : {true, false})
        {
            if (!video && CZvkGraphBuilder::GetSkipAudio())
                break;
            CZvkGraphBuilder builder(codecMap, video, !video);
            // The movie player's renderer takes every picture format the
            // decoders give: the report is of the graph its run builds.
            if (video)
                builder.AcceptDecodedPictureFormats();
            builder.Render(mediaPath);
            if (writeReports)
                builder.WriteReport(reports);
        }
        if (!report->Save(reportPath))
            return kRenderReportNotSaved;
        ReleaseGuidNames();
        return kRenderReportSaved;
    }
    catch (...)
    {
        // Out of memory while building: nothing was saved.
        return kRenderReportNotSaved;
    }
}

} // namespace mediagraph
