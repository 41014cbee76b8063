/*
 * Builds the module's numbered message table once, on first use: its own texts merged with the
 * client driver's and sorted by number, then copied into the device-string form that TempraError
 * formats from. TempraStrings, TempraDeviceStrings and the resource instance all view
 * function-local statics, so the spans they hand out stay valid for the rest of the program.
 * TempraDeviceStrings builds its copy through TempraStrings, so the merged table is complete
 * before it is converted.
 */
#include "tempra/objects/tempra_strings.h"

#include <algorithm>
#include <vector>

#include "tempra/driver/client/client_driver.h"

namespace temprakit
{
namespace
{

// The module's own texts; the driver's open messages are merged in below.
constexpr ResourceString kOwn[] = {
    {10051,
     "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: 0x%08x\nMessage: "
     "'%s'"},
    {10052,
     "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed"},
    {10054, "The operation invoked is currently not supported"},
    {10069, "Can not create new instance of abstract object"},
    {19008, "The operation cannot be performed when the Tempra is open"},
    {19009, "The operation cannot be performed when the Tempra is closed"},
    {19023, "%s is unable to communicate with Tempra"},
    {19024, "%s is unable to communicate with Tempra"},
    {19027, "An internal error has occurred.  Report the following error codes to Zvk Product Services and "
            "Support.\n\nCategory: '%s'\nMarker: %i"},
    {19028, "Invalid Channel.  Specify a channel from 1 to 5.  Invalid Channel Requested: %i"},
    {19029, "Access to collection members by string key not supported.  Specify an integer index."},
    {19030, "Invalid MaxCount.  Specify a value from 1 to 10,000,000."},
    {19032, "Unable to load the waveform.  Specify a frequency the Tempra can play with a period that fits "
            "its buffer.\n\nWaveform Type: '%s'\nFrequency: %f\nAmplitude: %f\nOffset: %f"},
    {19033, "Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: %i"},
    {19034, "@Auto recursive loop.  Ensure that @Auto is not part of the result in AutoDefinition"},
    {19035, "Invalid Color '%s'.  Specify a color that can be parsed by CColor or use the \"unaltered\" "
            "constant value"},
    {19037, "Invalid Task Action '%s' %i"},
    {19038,
     "Task '%s' requires minimum of %i parameters and max of %i parameters.  Parameters specified: %i"},
    {19039, "The Tempra requested at device index %i is not available (status %i).  Check the Tempra Device "
            "Properties in Composa Experiment Object to confirm the status and availability of the Tempra "
            "requested."},
    {19040, "No Tempra is available for (next available) requested.  Tempra already in use: %i.  Check the "
            "Tempra Device Properties in Composa Experiment Object to confirm the status and availability of "
            "the Tempra requested."},
    {19041, "No Tempra detected.  Ensure Tempra is attached to the computer. Check the Tempra Device "
            "Properties in Composa Experiment Object to confirm the status and avaialability of the Tempra "
            "requested."},
    {19042, "Hardware Sequence Mismatch.  A unexpected communication error with Tempra and Tessaly has "
            "occurred.  Error Information: %i, %i, %i, %i, %i, %i, %i, %i, %i, %i, %i"},
    {19044, "An unexpected event has been issued to the Tempra Event Log. Message: %i"},
    {19046, "Unsupported data type: '%s' for TaskAction: '%s'"},
    {19047, "Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: %i"},
    {19048, "The Task Action '%s' with a data type of '%s' requires a (custom) data source"},
    {19049, "The Task Action '%s' with a data type of '%s' does not have a configuration with the number of "
            "parameters specified: %i"},
    {19050, "The @macro '%s' requested for data source for Task Action '%s' is not found or available"},
    {19051, "An error occurred while retrieving the serial number: %i %i"},
    {19103, "Tempra Event Log Message: SEQH Mismatch"},
    {19104, "Tempra Event Log Message: VoiceKey File Failed\nPath was: \"%s\""},
    {19105, "Tempra Event Log Message: Input Overflow"},
    {19106, "Tempra Event Log Message: ASEQH Mismatch"},
};

// Sorting keeps the table ascending by number. std::sort is not stable, so if the driver supplies
// a number that is also in kOwn, which of the two rows comes first is unspecified.
std::vector<ResourceString> BuildStringTable()
{
    // The module's own rows go in first, the driver's are appended after them.
    std::vector<ResourceString> all(std::begin(kOwn), std::end(kOwn));
    for (const ResourceString& s : TempraClientDriverStrings())
        all.push_back(s);
    std::sort(all.begin(), all.end(),
              [](const ResourceString& a, const ResourceString& b) { return a.id < b.id; });
    return all;
}

std::vector<devices::DeviceString> BuildDeviceTable()
{
    std::vector<devices::DeviceString> all;
    // Each row keeps its text as stored and its number converted to int32_t for the device-string
    // layout.
    for (const ResourceString& s : TempraStrings())
        all.push_back({static_cast<int32_t>(s.id), s.text});
    return all;
}

} // namespace

std::span<const ResourceString> TempraStrings()
{
    // Built by the first caller, with the language guaranteeing a single initialisation even when
    // first calls overlap; every later call returns a view of the same vector.
    static const std::vector<ResourceString> table = BuildStringTable();
    return table;
}

std::span<const devices::DeviceString> TempraDeviceStrings()
{
    // Built from TempraStrings, so calling this first also builds the merged table.
    static const std::vector<devices::DeviceString> table = BuildDeviceTable();
    return table;
}

const ResourceInstance& TempraResourceInstance()
{
    // Holds a span of the static table under the name "TempraKit"; the span stays valid because
    // that table is never rebuilt.
    static const ResourceInstance instance{"TempraKit", TempraStrings()};
    return instance;
}

} // namespace temprakit
