// VisualKit's numbered messages.
#include "display/engine/display_strings.h"

#include <algorithm>

namespace
{

// Joined to four messages (1004, 11110, 11111, 11158) by adjacent string literal concatenation, so
// the text is stored once in the source. It is undefined after the table so the name does not
// reach the rest of the file.
#define TESSALY_SUPPORT_LINE                                                                                 \
    "\nSee the display section of the Tessaly support pages for help with this setting."

// Entries must stay in strictly ascending id order. VisualKitText finds them by binary search, so
// an entry out of order can be missed even though it is present, and of two entries with one id
// only the first is ever returned. Ids 11136 to 11139 carry the same text but are still distinct
// ids. An entry added at the end with an id below 18043 breaks the lookup.
constexpr ResourceString kStrings[] = {
    {901, "Unable to create the DirectX object: 0x%08x"},
    {902, "Unable to obtain the Direct7 interface: 0x%08x"},
    {903, "Unable to set the cooperative level: 0x%08x"},
    {904, "Unable to create the primary item: 0x%08x"},
    {905, "Unable to create the working item: 0x%08x"},
    {1004,
     "Unable to set display mode: 0x%08x\nReview the Width, Height, Color Bit Depth, and Refresh Rate "
     "Requested properties in the Experiment Object \xE2\x80\x93 Devices tab to ensure the settings are "
     "compatible with the graphics display adapter, version of operating system and DirectX on the "
     "machine." TESSALY_SUPPORT_LINE},
    {1005, "The specified Display API is not compatible with the current compatibility settings."},
    {1006, "Unable to clip primary surface: 0x%08x"},
    {1007,
     "The experiment cannot proceed because a method to detect the vertical blank of the display device "
     "cannot be obtained."},
    {1008, "Unable to clip working surface: 0x%08x"},
    {1009, "Unable to create back surface: 0x%08x"},
    {1010, "Unable to clip back surface: 0x%08x"},
    {1011, "Unable to open DX Target\nError: %i\nMarker: %i\nCode: 0x%x\nMessage: %s"},
    {1012, "Unable to create DX Target Client\nError: %i"},
    {1013, "Scale was too large for any monitor in the system\nLargest Width %i, Height %i\nScaled Width %i, "
           "Height %i"},
    {1014, "The Display APIs do not match."},
    {1015, "The Display Vertical Blank methods do not match."},
    {10039, "The value for the KEY parameter is either invalid or cannot be found in this collection"},
    {10048, "A parameter passed to the method/function is invalid"},
    {10051,
     "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: 0x%08x\nMessage: "
     "'%s'"},
    {10052,
     "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed"},
    {10054, "The operation invoked is currently not supported"},
    {10061, "Unable to load property"},
    {10090, "Out of memory"},
    {10110, "Internal Error"},
    {11000, "Cannot set source color key: 0x%08x"},
    {11001, "Invalid Source Canvas"},
    {11002, "Internal Error: Invalid Source Canvas Surface"},
    {11003, "Internal Error: Invalid DD"},
    {11004, "Internal Error: Invalid DDS"},
    {11005, "Internal Error: Invalid Display Device"},
    {11006, "Invalid Source Rect"},
    {11007, "Invalid Destination Rect"},
    {11008, "SaveImage Failed\nMarker: %i\nLast Error: 0x%08x"},
    {11009, "Unable to create output file for SaveImage call\nMarker: %i\nLast Error: 0x%08x"},
    {11010, "Unable to write to output file\nMarker: %i\nLast Error: 0x%08x"},
    {11011, "Internal Error: Drawing error 0x%08x\nMarker: %i"},
    {11012, "Internal Drawing Error: 0x%08x\nUnable to draw Echo Client"},
    {11013, "Internal Error: Unable to obtain Echo Surface"},
    {11014, "Internal Error: EchoClientCollection not set"},
    {11018, "Invalid ActiveState"},
    {11019, "Invalid file for background image"},
    {11020, "Collection only supports SlideState objects"},
    {11021, "Collection only supports up to ten SlideState objects"},
    {11022, "Collection only supports SlideStim objects"},
    {11023, "INTERNAL ERROR: 0x%08x\nUnable to Lock enum surface"},
    {11025, "Internal Movie Error\nMarker: %i"},
    {11026, "Unable to perform this operation when no movie is loaded\nMarker: %i"},
    {11027, "Unable to set display frame host manager to display frame host"},
    {11028, "Unable to set display device to display frame host\nMarker: %i"},
    {11029, "Unable to schedule frame\nMarker: %i\nExtra: 0x%x"},
    {11030, "Unable to create surface for display frame host\nMarker: %i\nResult: 0x%x\nExtra1: %i\nExtra2: "
            "%i\nExtra3: %i"},
    {11031, "Unable to update frame\nMarker: %i"},
    {11032, "Unable to set display device to host manager"},
    {11033, "Unable to update hosts with called in surface"},
    {11034, "Unable to lock host while updating hosts w/surface in host manager\nMarker: %i"},
    {11035, "Unable to update hosts due to invalid caller rect\nMarker: %i"},
    {11036, "Unable to update working surface in frame host manager\nMarker: %i\nExtra1: 0x%x"},
    {11041, "ImageDisplay Internal Error has occurred\nMarker: %i"},
    {11042, "Filename on ImageDisplay has not been set"},
    {11043,
     "Unable to load image file\n\nFilename: '%s'\nCurrent Folder: '%s'\nOpen: %i\nFound: %i\nLast Error: "
     "%i (0x%x)\nReturn Code: %i\nReturn Code2: %i\nFilename2: '%s'\nOpen2: %i\nFound2: %i\nLast Error2: "
     "%i (0x%x)"},
    {11044, "MovieDisplay Internal Error has occurred\nMarker: %i"},
    {11045, "Filename on MovieDisplay has not been set"},
    {11048, "LoadImage Failed: The Canvas has not been initialized"},
    {11049, "LoadImage Failed: Unable to load image file: \"%s\""},
    {11050, "LoadImage Failed: Unable to obtain DC"},
    {11051, "LoadImage Failed: Copy image process failed"},
    {11052,
     "Attempt to assign DisplayName property failed because DisplayDevice specified ('%s') is not valid."},
    {11053, "An error occurred while attempting to load the movie\nMarker: %i\nError: %i (0x%X)"},
    {11055, "Invalid Source Rectangle while attempting to render movie file."},
    {11066,
     "Invalid Display Index\nIndex: %i\n\nTo resolve this error ensure that the Display Index property for "
     "the DisplayDevice is unique and that DirectX recognizes the display."},
    {11067, "Unable to load movie.  File not found.\n\nName: %s\nPath: %s\nLastError: %i"},
    {11073, "DisplayDevice is not set or open"},
    {11074, "Current Display mode requires objects to be synchronized to the vertical blank"},
    {11075, "DisplayFrameThresholdSchedule is larger than DisplayFrameThresholdUpdate"},
    {11076, "Invalid DisplayFrameThresholdStimDisplay value"},
    {11077, "Error when setting display for dialogs."},
    {11078, "Unable to update working surface"},
    {11079, "Unable to create FlipRequest"},
    {11080, "Flip failed"},
    {11083, "Name is empty on display"},
    {11084, "Invalid Display Name"},
    {11085, "This display index is already in use: %i"},
    {11086, "Cannot obtain DirectDraw"},
    {11087, "Cannot set clip list"},
    {11088, "Cannot set clipper"},
    {11089, "Cannot create clipper"},
    {11090, "Request for Flip failed in UpdateHosts"},
    {11091, "Unable to schedule movie frame"},
    {11092, "Start/Stop positions for movie specify nothing to display"},
    {11093, "Unable to buffer movie"},
    {11094, "Unable to buffer movie - too many retries - %i, %i %i %i %i -- Is the movie position start "
            "greater than its duration?"},
    {11095, "DisplayName unavailable when Slide has no SlideState objects"},
    {11096, "Unable to load because no SoundCaptureDevice avaliable"},
    {11097, "Unable to load a slide object due to unknown type"},
    {11098, "Unable to load a slide object due to out of memory"},
    {11099, "Invalid Parameter"},
    {11100, "Add the object to the collection prior to calling this method"},
    {11101, "Unable to sync with vertical blank"},
    {11102, "Display is too busy: %I64i, %I64i, %s"},
    {11103, "Internal Error"},
    {11104, "An attempt has been made to create a video buffer that has no width or height"},
    {11105, "No video memory available to create video buffer"},
    {11106, "Invalid Frame Time, use HH:MM:SS:XX!"},
    {11107, "Movie requires a call to .Load before being played\nThe %s.%s property changed which requires a "
            "call to "
            "%s.Load before %.Run or %.Play"},
    {11108, "Movie requires a call to .Load before being played\nThe %s was stopped which requires a call to "
            "%s.Load "
            "before %.Run or %.Play"},
    {11109, "Unable to copy.\nMarker: %i\nError: %i"},
    {11110,
     "32-bit Color Bit Depth required.\n\nThis can be due to a system using Windows 8 or DirectX 11 or the "
     "graphics adapter not supporting the mode selected.\nUpdate the DisplayDevice in the Experiment "
     "Object / Devices tab.\nIn Tessaly 3.0, a .startupInfo3 file can be used to override the Composa "
     "settings." TESSALY_SUPPORT_LINE},
    {11111, "Flipping required.\n\nThis can be due to a system using Windows 8 or DirectX 11 or the graphics "
            "adapter not supporting the mode selected.\nUpdate the DisplayDevice in the Experiment Object / "
            "Devices tab.\nIn Tessaly 3.0, a .startupInfo3 file can be used to override the Composa "
            "settings." TESSALY_SUPPORT_LINE},
    {11112, "Unable to initialize the DisplayDevice after a Suspend/Resume.\nError: %i\nCode: 0x%x"},
    {11113, "Internal Error has occurred while attempting to load image\nMarker: %i"},
    {11114, "An invalid file image file was specified (Marker %i): '%s'"},
    {11115, "FFmpeg is not available.  Status: %i"},
    {11116, "The multimedia file is invalid: '%s'"},
    {11117, "The file does not contain a video stream: '%s'"},
    {11118, "The system cannot find a codec for the file: '%s'"},
    {11119, "Could not load '%s' because the system has no codec for '%s' (0x%04X) '%s'"},
    {11120, "Unable to play movie - could not render any frames"},
    {11121, "The value of InputSourcRESP is associated with the name an unsupported object.  Requested: %s.  "
            "Expected: Name of SlideChoice or SlideSlider"},
    {11122,
     "The value of InputSourcRESP is associated with the name of an object not on the active SlideState.  "
     "Requested: %s.  Expected: Name of SlideChoice or SlideSlider"},
    {11123,
     "The value requested: '%s' must be (input masks) or the name of a SlideChoice or SlideSlider on one of "
     "the requested SlideState objects"},
    {11124, "The value of InputSourcACC is associated with the name an unsupported object.  Requested: %s.  "
            "Expected: Name of SlideChoice or SlideSlider"},
    {11125,
     "The value of InputSourcACC is associated with the name of an object not on the active SlideState.  "
     "Requested: %s.  Expected: Name of SlideChoice or SlideSlider"},
    {11126, "The value of InputSourceRT is associated with the name an unsupported object.  Requested: %s.  "
            "Expected: Name of SlideChoice or SlideSlider"},
    {11127,
     "The value of InputSourcRT is associated with the name of an object not on the active SlideState.  "
     "Requested: %s.  Expected: Name of SlideChoice or SlideSlider"},
    {11128, "Recursive loop while setting SlideButton Parent"},
    {11129, "Circular Reference"},
    {11130, "The object must have a name for LoadProperties to complete"},
    {11131, "Unable to find properties.  Generate the SlideButtonTheme from Composa and try again."},
    {11132, "Theme not available"},
    {11133, "Style not available"},
    {11134, "The number of rows must be greater or equal to 1"},
    {11135, "The number of columns must be greater or equal to 1"},
    {11136, "The value supplied is not acceptable for this property"},
    {11137, "The value supplied is not acceptable for this property"},
    {11138, "The value supplied is not acceptable for this property"},
    {11139, "The value supplied is not acceptable for this property"},
    {11140, "No SlideState Available"},
    {11141, "No Slide Available"},
    {11142, "DblClick time out of range (valid range is 0 - 120000)"},
    {11143, "Fixation time out of range (valid range is 0 - 120000)"},
    {11144, "Longpress time out of range (valid range is 0 - 120000)"},
    {11145, "The command '%s' is not allowed in this context or not supported as a Script Task Event"},
    {11146,
     "The attribute '%s' could either not be resolved or is not available at the current Context log level"},
    {11147, "The | character is not allowed for this property"},
    {11148, "The value for NumberOfDecimals is not precise enough for the ValueSnapTo.\nIncrease the "
            "NumberOfDecimals or decrease the precision of the MajorTickUnits, MinorTickUnits, or "
            "CustomValueSnapToUnits and try again."},
    {11149, "The value must be one of: %s"},
    {11150, "Value must be Auto, a %, or an integer pixel >= 0"},
    {11151, "Value must be greater or equal to zero"},
    {11152, "Value must be a %, or an integer pixel >= 0"},
    {11153, "Value must be one of (0,1,2,3)"},
    {11154, "Value must be greater than or equal to 0.001"},
    {11155, "The value to move is not found"},
    {11157, "The value to move before is not found"},
    {11158,
     "The DisplayDevice named '%s' has a Microsoft Basic Display Adapter driver which has been found to "
     "emulate display operations resulting in poor timing.  Installing a manufacture driver can remedy "
     "this issue.  This error can be suppressed by turning the 'Throw error if invalid refresh rate' off "
     "in the DisplayDevice Properties in Experiment Object but is not recommended unless your lab has "
     "performed display latency and performance testing using hardware." TESSALY_SUPPORT_LINE},
    {11900, "%s is not available in this version of VisualKit"},
    {18006, "Invalid Active Buffer"},
    {18007, "Invalid Buffer Index"},
    {18043, "Unable to load because no SoundDevice avaliable"},
};

#undef TESSALY_SUPPORT_LINE

} // namespace

// The whole table, in id order, as a view over storage that lasts for the process.
std::span<const ResourceString> VisualKitStrings()
{
    return kStrings;
}

// Looks the id up in the sorted table and returns its text, or an empty string when no entry has
// that id.
std::string VisualKitText(int32_t id)
{
    const auto* end = std::end(kStrings);
    // lower_bound gives the first entry whose id is not below the one asked for. For 11077 that is
    // the entry itself. For 11156, which is absent, it lands on 11157.
    const auto* it = std::lower_bound(std::begin(kStrings), end, static_cast<uint32_t>(id),
                                      [](const ResourceString& s, uint32_t n) { return s.id < n; });
    // A hit needs the found id to be equal as well, so 11156 and 0 (which lands on 901) give an
    // empty string. A negative id becomes a very large unsigned value: lower_bound runs to the end
    // and the result is empty too.
    return it != end && it->id == static_cast<uint32_t>(id) ? it->text : std::string();
}
