/*
 * Maps numeric message ids to the sound module's message texts, which are printf-style format
 * strings, and builds a file-not-found exception from one of them. Lookup is a binary search over
 * a constant table ordered by id, and SoundText returns an empty string for an unknown id.
 * SoundFileNotFound puts the text of entry 18028 in front of the sound's name and its resolved
 * path. VisitSoundTexts passes the same table to the shared tessaly message-table visitor, so
 * lookup and enumeration always see the same entries.
 */
#include "sound/tonekit_strings.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace tonekit
{

namespace
{

// One message: its numeric id and a format text whose placeholders (%s, %i, 0x%08x and others)
// callers must fill with matching argument types.
struct Entry
{
    int32_t id;
    // Points at a string literal with static lifetime, and SoundText copies it into the
    // std::string it returns.
    const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {181,
     "The '%s' device is using the DirectSound API on Windows Vista or later which typically cannot "
     "achieve latency values under 30ms. CoreAudio or ASIO APIs are recommended for Windows Vista or later."},
    {182, "The '%s' object has a movie or audio stimulus that is not mapped with Mapwright."},
    {901, "Unable to create the DirectX object: 0x%08x"},
    {903, "Unable to set the cooperative level: 0x%08x"},
    {904, "Unable to create the primary item: 0x%08x"},
    {907, "Unable to set the format: 0x%08x"},
    {8003, "Unable to get caps: 0x%08x"},
    {8006, "Unable to play: 0x%08x"},
    {10009, "Internal Error"},
    {10041, "The value for the INDEX parameter is either invalid or is not within range for this collection"},
    {10051, "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
            "0x%08x\nMessage: '%s'"},
    {10053, "The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s"},
    {10054, "The operation invoked is currently not supported"},
    {10069, "Can not create new instance of abstract object"},
    {10078,
     "Unable to create the DirectX object: 0x%08x   Does a required sound input device (e.g. a microphone or "
     "line in connection) need to be plugged into your computer?"},
    {10110, "Internal Error"},
    {18000, "Error setting Pan Value: %x"},
    {18001, "Error Setting Volume Value: %x"},
    {18002, "Collection only supports SoundBuffer objects"},
    {18004, "Cannot create sound buffer:\n%s"},
    {18006, "Invalid Active Buffer"},
    {18007, "Invalid Buffer Index"},
    {18008, "Cannot set the current position unless the sound buffer is playing"},
    {18010, "The value for MaxLength is invalid"},
    {18014, "Invalid TimeFormat"},
    {18015, "Invalid SoundMode"},
    {18016, "Unable to change SoundMode while the SoundBuffer is playing or paused"},
    {18018, "The given value for MaxLength is too large (max %i)"},
    {18019, "Cannot create sound capture buffer: %#08x"},
    {18020, "The device format is invalid (%i Channel, %iHz, %iBit)"},
    {18021, "Core Audio is not available on this system"},
    {18022, "Audio device not present"},
    {18023, "Both buffers must be set to buffered mode to copy."},
    {18025, "Can't copy buffer"},
    {18026, "Buffer must be set to buffered mode to copy."},
    {18027, "Internal SoundBuffer error."},
    {18028, "Unable to find the sound file specified"},
    {18029, "Loop=Yes requires SoundMode=Streaming"},
    {18030, "No sound has been loaded."},
    {18031, "Unable to communicate with thread that fills the sound buffer contents\nExtra1: %i\nExtra2: "
            "%i\nExtra3: "
            "%I64i\nExtra4: %s\nExtra5: %i\n"},
    {18032,
     "The operation to load the sound timed out\nSize: %i\nAvailable: %i\nDuration: %I64i\nBufferFull: "
     "%i\nPresented: %i\nPresenting: %s\nWorking: %s\nTimeStart: %i\nTimeOut: %i\nTimeFirstPresenter: %i"},
    {18033, "Unable to poll sound capture system"},
    {18034, "Internal Error"},
    {18035, "Unable to start capture"},
    {18036, "Unable to stop capturing?"},
    {18037, "No sound recorded"},
    {18038, "No filename set"},
    {18039, "Writing captured audio to file failed"},
    {18042, "Unable to load because no SoundCaptureDevice is available"},
    {18043, "Unable to load because no SoundDevice avaliable"},
    {18044, "Unable to load sound 18"},
    {18045, "Unable to load sound 20"},
    {18046, "Unable to load sound 21"},
    {18047, "Unable to load sound 201"},
    {18048, "Unable to load sound 202"},
    {18049, "Unable to load sound 203 - please view the AudioReport in your experiment folder"},
    {18051, "Unable to load sound 205"},
    {18052, "Unable to load sound - time format not supported"},
    {18053, "Unable to start sound"},
    {18054, "Unable to stop sound"},
    {18055, "Cannot set sound presenter positions since start is greater than stop"},
    {18056, "Cannot set sound presenter positions since start is greater than duration"},
    {18057, "Cannot set sound presenter positions since stop is greater than duration"},
    {18058, "Cannot set sound presenter positions stream buffer did not allow it"},
    {18104,
     "The sound data is too large for the BufferSize.\nUse a Streaming SoundMode or increase the BufferSize "
     "when using Buffered SoundMode."},
};

} // namespace

std::string SoundText(int32_t id)
{
    // lower_bound is only correct while kStrings stays in ascending id order, so an entry added
    // out of order can make lookups miss. It yields the first entry whose id is not less than the
    // one requested; for example, 18005 lands on 18006.
    const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                      [](const Entry& e, int32_t n) { return e.id < n; });
    // The equality check rejects that neighbour, so absent ids such as 18005, or anything above
    // 18104 where the iterator reaches the end, return an empty string rather than a wrong
    // message.
    return it != std::end(kStrings) && it->id == id ? it->text : "";
}

CRteException SoundFileNotFound(const std::string& name, const std::string& path)
{
    // The error_code overload keeps absolute() from throwing. If it fails, ec is set and the
    // message below falls back to the path exactly as the caller gave it.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // lexically_normal only rewrites the text, for example "snd/./a/../b.wav" becomes "snd/b.wav".
    // It never touches the disk, so a missing file still produces a readable path. The message
    // reads: the text of 18028, a blank line, then the Name and Path lines.
    return CRteException(18028,
                         tessaly::Format("%s\n\nName: %s\nPath: %s", SoundText(18028), name,
                                         ec ? path : absolute.lexically_normal().string()),
                         false);
}

// Returns whatever tessaly::VisitMessageTables returns for this table; this file neither inspects
// nor changes that result.
int32_t VisitSoundTexts(TessalyMessageVisitor visit, void* context)
{
    return tessaly::VisitMessageTables(visit, context, kStrings);
}

} // namespace tonekit
