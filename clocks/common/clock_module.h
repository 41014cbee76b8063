// The part of the extension-module contract that every clock module answers
// alike: clock modules register no script members.
#pragma once

#include "quill/qzvm.h"

namespace clocks
{

// Declares an empty member list; the module handle, or null when the engine
// refuses it.
qzHMODULE RegisterWithoutMembers();

// Answers a callback that no registered member can have caused.
void RejectMemberCall(qzHTHREAD thread);

} // namespace clocks
