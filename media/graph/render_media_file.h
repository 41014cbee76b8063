// A media file's load report without playing it: the file rendered once for
// video and once for audio with the given codec map, each build's report
// saved in one document. For outside programs (the codec configuration
// tool shows why a file does or does not play).
#pragma once

#include <cstdint>

namespace mediagraph
{

// Results of RenderMediaFile.
enum RenderMediaFileResult : int32_t
{
    kRenderReportSaved = 0,
    kRenderNoMediaPath = -1,
    kRenderNoCodecMapPath = -2,
    kRenderNoReportPath = -3,
    kRenderNoDocument = -4,
    kRenderCodecMapUnreadable = -5,
    kRenderNoReportDocument = -6,
    kRenderNoReportsElement = -7,
    kRenderReportNotSaved = -9,
};

// Paths in UTF-8; null or empty is a missing path. The report is written
// whole or not at all (an earlier report at the path stays when it cannot
// be). Never throws.
int32_t RenderMediaFile(const char* mediaPath, const char* codecMapPath, const char* reportPath);

} // namespace mediagraph
