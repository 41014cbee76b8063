// The run-wide files and places that the script host and the modules share:
// the list of output files a run produced, the user's experiments folder,
// the resources folder, the experiment's own settings file (window
// rectangles kept between runs) and the run-time version record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

class CRteVersion;

// A window rectangle as the settings file stores it.
struct RteRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The smallest window the user can drag to; a stored width or height below
// it is not trusted.
inline constexpr int32_t kMinTrackWidth = 136;
inline constexpr int32_t kMinTrackHeight = 39;

// The path is resolved (environment names, separators, relative to the
// current directory) and compared without regard to letter case. Add: true
// when added, false when the list holds it already. Remove: true when
// removed.
TESSALY_C_EXPORT bool qzxAddOutputFile(const std::string& path);
TESSALY_C_EXPORT bool qzxRemoveOutputFile(const std::string& path);
// Every path in the order added, joined by ";"; empty when none.
TESSALY_C_EXPORT std::string qzxGetOutputFiles();

// What a run could not do with its data and the program that ran it must
// tell (a data file that did not convert: why, and which text log is kept),
// one line each. A run that succeeded would otherwise end as if nothing
// were wrong. Forgotten with the output files.
TESSALY_C_EXPORT void qzxAddRunNotice(const std::string& text);
// The notices in the order added, each ending in a line end; empty when none.
TESSALY_C_EXPORT std::string qzxGetRunNotices();

// The "InitialDocPath" setting of the editor's options for the run-time
// version (3.0 without a record), resolved; else "My Experiments/3.0" in the
// user's documents folder; else the current directory.
TESSALY_C_EXPORT void qzxGetMyExperimentsFolder(std::string& folder);
// "Resources" in the folder above the one that holds the host program;
// computed once per process.
TESSALY_C_EXPORT std::string qzxGetResourcesFolder();

// The experiment's base path (see qzxSetDataSections) with ".ini".
TESSALY_C_EXPORT void qzxExperimentIniGetPath(std::string& path);
// Reads keyX, keyY, keyW and keyH of the section; the rectangle's own
// values are the defaults, and a width or height below the minimum
// tracking size keeps the rectangle's own.
TESSALY_C_EXPORT void qzxExperimentIniReadRect(const std::string& section, const std::string& key,
                                               RteRect* rect);
TESSALY_C_EXPORT void qzxExperimentIniWriteRect(const std::string& section, const std::string& key,
                                                const RteRect* rect);

// Replaces the run-time version record.
TESSALY_C_EXPORT void qzxInitRuntimeVersion(int32_t major, int32_t minor, int32_t internal, int32_t build,
                                            int32_t patch, int32_t servicePack);
// The record with a reference added, or null.
TESSALY_C_EXPORT CRteVersion* qzxGetRuntimeVersion();

// What Term does: forgets the output files and the version record.
void ReleaseOutputFiles();
void ReleaseRuntimeVersion();
// Replaces the host program's path that the resources folder is computed
// from, and computes it again on the next call (for tests).
void SetResourcesFolderProgramPath(const std::string& programPath);
