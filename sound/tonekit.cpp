// ToneKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/message_table_export.h"
#include "common/module_exports.h"
#include "platform/export.h"
#include "quill/qzvm.h"
#include "sound/sound_advisor.h"
#include "sound/tonekit_module.h"
#include "sound/tonekit_strings.h"

TESSALY_DEFINE_MODULE_EXPORTS(tonekit::Init, tonekit::Register, tonekit::RuntimeCallback, tonekit::Term)

// The advisor finds ToneKit's advisor checks here.
TESSALY_DEFINE_ADVISOR_EXPORTS(tonekit::GetAdvisorDefinitions, tonekit::RegisterAdvisorListeners)

// The texts of ToneKit's errors, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(tonekit::VisitSoundTexts(visit, context))
