// The experiment's data sections: the XML document with the object
// definitions that the script host hands over before the run, the
// experiment name it carries, and the experiment's base path (the folder
// and name from which its settings file is named).
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/xml/xml_document.h"

// Holds the node when it is an element named exactly "DataSections" and
// takes the experiment name from DataSection/ExperimentObject/Name; the
// base path is then the current directory joined with the name. Without
// sections or a name the experiment is "Unknown" in the user's experiments
// folder. Null forgets the held sections.
TESSALY_C_EXPORT void qzxSetDataSections(const tessaly::xml::XmlNode* node);
// The DataSection whose Guid (attribute or child element) equals the text;
// a null node without data sections or when none matches.
TESSALY_C_EXPORT tessaly::xml::XmlNode qzxGetDataSection(const std::string& guid);

// The experiment name as set by qzxSetDataSections (empty before).
TESSALY_EXPORT std::string GetExperimentName();
// The folder joined with the experiment name, without suffix (empty before
// qzxSetDataSections).
TESSALY_EXPORT std::string GetExperimentBasePath();

// The name reduced to one file-name component: path separators and control
// characters become "_", and a name that is empty or only dots gives the
// empty text. Names from scripts and files never steer a path elsewhere.
TESSALY_EXPORT std::string ExperimentFileName(std::string_view name);

// What Term does: forgets the sections; later, the name and the base path.
void ReleaseDataSections();
void ReleaseExperimentNames();
