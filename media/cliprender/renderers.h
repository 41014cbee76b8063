// ClipRender's two renderers: the media-graph sink elements and the
// COM-style objects through which the loading module drives them.
#pragma once

#include "media/cliprender/clip_render.h"

namespace cliprender
{

// The module's live objects and server locks (for DllCanUnloadNow).
void ObjectCreated();
void ObjectDestroyed();
void ServerLock(bool lock);
bool CanUnload();

// New renderers with one reference, asked for the interface; null and the
// result when that fails.
HRESULT CreateFramePathRenderer(const GUID& iid, void** object);
HRESULT CreateSoundPathRenderer(const GUID& iid, void** object);

// Whether GStreamer could be initialised in this process.
bool EnsureGstreamer();

} // namespace cliprender
