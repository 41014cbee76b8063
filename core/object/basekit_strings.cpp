// BaseKit's numbered string table.
#include "core/object/basekit_strings.h"

namespace
{

// Message number and text, ascending by number as the header requires. The numbers are not
// contiguous, and some texts repeat under different numbers (10009 and 10110 are both "Internal
// Error"), so callers must use the exact number. Texts with %s, %i or 0x%08x are printf-style
// templates; whoever raises the message must supply arguments of matching types and count.
// int64.cpp raises 10048, 10093, 10095 and 10096 from this table, so renumbering an entry changes
// what those calls report.
constexpr ResourceString kStrings[] = {
    {1, "Would you like to abort the experiment?"},
    {2, "Abort Experiment?"},
    {3, "(invalid)\tPresses Only\tReleases Only\tPresses and Releases"},
    {4, "The '%s' did not run during the experiment session."},
    {5, "There are input masks that continue to collect responses at the end of the '%s' Procedure. To ensure that "
        "responses are collected and properly logged, set the TimeLimit property to (until feedback) or (end of proc) "
        "and the Procedure.ProcessPendingInputMasks property to All or Last."},
    {6, "The Tessaly Primary Clock, experiment, operating system, or machine hardware is configured in a way that "
        "could cause timing inconsistencies. Contact Zvk Product Services & Support for any available options to "
        "configure the clock for more stabilized performance.  Cause: %i.  Additional: %s"},
    {7, "The operating system used for this experiment session has not been verified by Zvk for data collection in "
        "Tessaly (%i.%i.%i.%i,%s,%i.%i,%i,%i,%i)"},
    {8, "Task Actions required additional time to execute and could cause timing errors: %s"},
    {9, "Task Actions skipped because Management Mode was active: %s"},
    {909, "The system clock will be rolling over in %s and it is advised that you restart your computer "
          "now.\n\nWould you like to exit the experiment now?"},
    {10000, "The allowable response was unrecognized: %s"},
    {10001, "The allowable response cannot be empty"},
    {10002, "Cannot have duplicate response"},
    {10003, "Internal Error accessing string argument"},
    {10004, "Experiment terminated by user"},
    {10005, "Experiment abnormally terminated"},
    {10006, "Assertion Failed"},
    {10007, "Cannot call .Run when DeviceManger is suspended"},
    {10009, "Internal Error"},
    {10010, "Invalid Context"},
    {10011, "Cannot call Suspend when already Suspended"},
    {10012, "Cannot call Resume without first calling Suspend"},
    {10013, "CreateInputMask not allowed when device is emulating"},
    {10014, "MaxCount specified is too large"},
    {10015, "Invalid EchoClients Parameter"},
    {10016, "Invalid EndResponseAction"},
    {10017, "Invalid Termination Response"},
    {10018, "Correct Response is not part of Allowable"},
    {10019, "Termination Response is not part of Allowable"},
    {10020, "Unknown Custom Option: '%s'"},
    {10021, "Internal Error While Parsing Custom Options"},
    {10022, "Cannot terminate a mask that is not armed"},
    {10023, "Invalid Echo Client Found"},
    {10024, "Mask does not support reserved object"},
    {10025, "Unavailable Owner"},
    {10026, "Cannot specify both before and after index"},
    {10027, "Invalid after index"},
    {10028, "Invalid before index"},
    {10029, "Cannot add null to a collection"},
    {10030, "Add functionality for this collection is not supported"},
    {10031, "Remove functionality for this collection is not supported"},
    {10032, "RemoveAll functionality for this collection is not supported"},
    {10033, "This key is already associated with an element of this collection"},
    {10034, "Invalid before and after index"},
    {10035, "Unable to add item to collection"},
    {10036, "Unable to remove item from collection"},
    {10037, "Internal Error: Cannot find before key"},
    {10038, "Internal Error: Cannot find after key"},
    {10039, "The value for the KEY parameter is either invalid or cannot be found in this collection"},
    {10040, "Unable to remove by object when any element added with key"},
    {10041, "The value for the INDEX parameter is either invalid or is not within range for this collection"},
    {10042, "Name can only be set once"},
    {10043, "Name cannot be empty"},
    {10044, "The name cannot be longer than 80 characters!"},
    {10045, "Name must begin with a letter."},
    {10046, "Name contains an invalid character."},
    {10047, "Internal Error: Invalid InputMaskManager"},
    {10048, "A parameter passed to the method/function is invalid"},
    {10049, "The InputMask cannot be added to this InputMaskManager because it already has been previously "
            "added to another InputMaskManager"},
    {10050, "The version is read only"},
    {10051, "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
            "0x%08x\nMessage: '%s'"},
    {10052,
     "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed"},
    {10053, "The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s"},
    {10054, "The operation invoked is currently not supported"},
    {10055,
     "Unable to communicate with the Port I/O device driver\n\nError:0x%08x\n\nPlease ensure the Port I/O "
     "device driver is installed"},
    {10056, "Internal error while trying to communicate with the Port I/O device driver\n\nBytesReturned: "
            "0x%08x\nError:0x%08x\n\nByte mismatch error"},
    {10057, "An error occurred while attempting to read from the Port I/O device driver\n\nLastError:0x%08x"},
    {10058, "An error occurred while attempting to write to the Port I/O device driver\n\nLastError:0x%08x"},
    {10059,
     "The operation cannot be completed because the Port I/O device driver is not open\nPlease ensure the "
     "Port I/O device driver is installed"},
    {10060, "Cannot timeout a mask that is not armed"},
    {10061, "Unable to load property"},
    {10062, "User opted to abort experiment because of system clock rollover warning."},
    {10063, "Invalid Array Parameter"},
    {10069, "Can not create new instance of abstract object"},
    {10070, "Number of bits to shift must be a positive integer"},
    {10071, "Not Supported"},
    {10072, "Unable to sync with vertical blank"},
    {10073, "An unsupported onset-to-onset calculation attempted"},
    {10074, "Unable to obtain Experiment name"},
    {10075, "StartupInfo object is not valid until a Context has been assigned"},
    {10076, "Unable to create MSXML.DOMDocument"},
    {10079, "Unable to enable missing AdvisorModule"},
    {10080, "Action not found: '%s'"},
    {10081, "Internal Error Creating Task"},
    {10082, "Sequence cannot be modified."},
    {10083, "Unexpected Error: EventManager not found"},
    {10084, "Event not found: '%s'"},
    {10085, "Action DataType not found: '%s'"},
    {10086, "ParameterSource not found: '%s'"},
    {10087, "ParameterSource DataType not found: '%s'"},
    {10088, "Invalid custom parameter DataType"},
    {10089, "No parameter '%s' for data type '%s'"},
    {10090, "Out of memory"},
    {10091, "The use of NTPToRTTime and RTTimeToNTP requires the Tessaly SNTP Realtime Clock."},
    {10092, "Invalid TimeLimit"},
    {10093,
     "The instance of the Int64 data type you have attempted to modify is set to Read-Only in the runtime"},
    {10094, "The parameter specified was not found"},
    {10095, "A divide by zero was attempted on an Int64 instance"},
    {10096, "Unable to parse String passed to Assign on Int64 instance"},
    {10100, "Objects of this type must have a unique name"},
    {10101, "Port Client Driver Proxy Failure\nErrorCode: %i\nErrorMessage: '%s'"},
    {10102,
     "\nPort Client Driver Proxy was specified but could not be created!\nErrorCode: %i\nErrorExtended: "
     "%i\nPath: '%s'"},
    {10103, "NOTE: Port Client Driver Proxy in use: %i,'%s'"},
    {10104, "Unexpected error in Port Client Driver Proxy: %i"},
    {10105, "Script Task entry point '%s' is invalid: %s"},
    {10106, "Internal Error Creating Task (%i)"},
    {10107, "Unable to create Script Task: The data type for the parameter is not supported.\nRequested: "
            "%s\nSupported: Long, Integer, Byte, String, None."},
    {10108, "The script cannot be evaluated in this context"},
    {10109, "The command is not supported at a Script Task Event or in this context"},
    {10110, "Internal Error"},
    {10111, "Internal Error: Undefined error type"},
    {64538, "Jump.  A jump has occurred in the experiment where no Label object or On Error in Quill script can "
            "handle.  Add a Label object or appropriate Quill to rectify."},
};

// Pairs the module name "BaseKit" with the table. It is constexpr and lives for the whole program,
// so the pointer that EnsureBaseKitStrings hands to SetResourceInstance stays valid.
constexpr ResourceInstance kInstance{"BaseKit", kStrings};

// Sets the module's texts when the module (or a program holding the object
// model) is loaded, before any of its code runs.
[[maybe_unused]] const bool g_registered = (EnsureBaseKitStrings(), true);

} // namespace

// Returns a view over the static array without copying it. The view never dangles and always
// covers every entry, in table order. The message-table export in basekit.cpp walks it to publish
// the error texts for the script reference.
std::span<const ResourceString> BaseKitStrings()
{
    return kStrings;
}

// Safe to call from any place that raises a numbered error, even before static initialisation of
// this file has run. The first call registers the instance and every later call does nothing.
void EnsureBaseKitStrings()
{
    // A function-local static runs its initialiser exactly once, even under concurrent first
    // calls, so SetResourceInstance is called at most once per module. Both the namespace-scope
    // registration and direct calls go through this same guard.
    static const bool once = (SetResourceInstance(&kInstance), true);
    (void)once;
}
