// Reading a stimulus picture: a file (BMP through the module's own reader,
// any other kind through the decoders), the current content of a canvas
// named "Canvas.<object id>", or, for a file that is not there, the
// experiment's placeholder picture with the missing file's name on it. The
// image display and the slide image load the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/surface.h"

class CDisplayDevice;

struct ImageLoadRequest
{
    // As the stimulus holds it: may start with "@Resources" and use '\'.
    std::string filename;
    // The stimulus's display; the canvas must be on it.
    CDisplayDevice* device = nullptr;
    bool hasDirectDraw = false;
    // The colour of the name written on the placeholder, and whether that
    // name keeps its extension (an image display writes "photo.png", a
    // slide's image "photo").
    uint32_t labelColor = 0;
    bool labelWithExtension = true;
    // A file the decoders cannot read raises 11041 with marker 2005
    // instead of the report of the file (11043).
    bool decodeFailureIsInternal = false;
};

struct LoadedImage
{
    std::shared_ptr<tessaly::display::Surface> image;
    bool placeholder = false;
};

// The name with every "@Resources" (in any case) replaced by the
// experiment's resources folder.
std::string ReplaceResources(std::string name);
// Raises 11041 (marker 2001) without a display.
void RequireImageDisplay(const ImageLoadRequest& request);
// The picture the request names; raises 11042 for an empty name, 11041 with
// a marker, or 11043 with the details of a file that could not be read.
LoadedImage LoadStimulusImage(const ImageLoadRequest& request);
