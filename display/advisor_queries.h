// What the display's advisor listeners ask of the stimulus objects, answered
// by the stimulus classes: which objects are stimulus displays and on which
// display, ClearAfter, stretching, a feedback display's input object, media
// played without a mapping, and a display's direct canvas drawing.
#pragma once

#include "display/engine/display_advisor.h"

// The answers the module installs before its listeners are registered.
DisplayAdvisorQueries StimulusAdvisorQueries();
