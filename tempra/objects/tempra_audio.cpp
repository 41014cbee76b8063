/*
 * Gives scripts the box's audio input and audio output as properties and actions over the client
 * driver. Each accessor first calls Check() to get the driver. Setters that write to the driver do
 * nothing while it is closed, and driver results pass through the Report functions along with the
 * property's name. Text properties map to the device's small integers through the start, stop and
 * pre-amp tables. A recording builds its file name from the Filename and AutoDefinition templates
 * and remembers the context depth it began at; ContextLog ends it when a log comes at that depth
 * or a shallower one. Audio output owns a reference-counted collection of buffers.
 */
#include "tempra/objects/tempra_audio.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/runtime/context_values.h"
#include "core/runtime/simple_context.h"
#include "platform/text/utf.h"
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/tempra_file_path.h"
#include "tempra/driver/tempra_result.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_name_template.h"
#include "tempra/objects/tempra_responses.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

// Result code reported when a script's value lies outside what a property takes, such as a mode
// text missing from its table or a duration over 65534.
constexpr int32_t kBadValue = -33;
// A result of the device's SetMixSize that the MixSize setter reports.
constexpr int32_t kNoEmulation = -2;
constexpr int32_t kBytesPerMillisecond = 192;

// The device's small integers of the voice key and their texts.
constexpr const char* kStartModes[] = {"immediate", "onset"};
constexpr const char* kStopModes[] = {"normal", "offset"};
constexpr const char* kPreAmpGains[] = {"low", "high", "auto"};

// Case-insensitive position of a text in a table, or -1 when it is absent: "ONSET" in kStartModes
// gives 1 and "late" gives -1. Each setter reports -1 as kBadValue.
template <size_t N> int32_t TableIndex(const char* const (&table)[N], const std::string& text)
{
    for (size_t i = 0; i < N; ++i)
        if (tessaly::EqualsIgnoreCase(text, table[i]))
            return static_cast<int32_t>(i);
    return -1;
}

// Turns a device's table index back into text. A negative index is the driver's own error and is
// reported as such; an index past the end is reported as kBadValue together with the index. With
// kPreAmpGains, index 2 gives "auto".
template <size_t N> std::string TableText(const char* const (&table)[N], int32_t index, const char* operation)
{
    if (index < 0)
        ReportResult(index, operation);
    if (index >= static_cast<int32_t>(N))
        ReportResultWithInteger(kBadValue, operation, index);
    return table[index];
}

// A device value read: negative results are errors, positive ones mean
// nothing to a getter.
int32_t ReadInteger(int32_t r, const char* operation)
{
    if (r < 0)
        ReportResult(r, operation);
    return r;
}

// The driver's read runs before the value is taken.
template <class F> double ReadDouble(F read, const char* operation)
{
    double value = 0;
    const int32_t r = read(value);
    // On failure the report carries whatever the read left in value, which is 0 if the read wrote
    // nothing.
    if (r < 0)
        ReportResultWithDouble(r, operation, value);
    return value;
}

// A threshold set: 1 means the device moved the other threshold with it.
void SetThreshold(int32_t r, const char* operation, double value)
{
    // Any other result is reported with the value that was asked for, and that includes 0.
    if (r != 1)
        ReportResultWithDouble(r, operation, value);
}

// A log name has 1 to 80 ASCII characters: a letter first, then letters, digits, dots or
// underscores. "Take_1.wav" passes; "1take", "my take" and an 81-character name fail.
bool IsValidLogName(const std::string& name)
{
    if (name.empty() || name.size() > 80 || !std::isalpha(static_cast<unsigned char>(name[0])) ||
        static_cast<unsigned char>(name[0]) > 127)
        return false;
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u > 127 || !(std::isalnum(u) || c == '.' || c == '_'))
            return false;
    }
    return true;
}

// Appends ".wav" unless the last part of the path already ends in that extension, in any case.
// "take" becomes "take.wav", "take.txt" becomes "take.txt.wav", and "TAKE.WAV" stays as it is.
// Only the file name is searched for a dot, so "run.1/take" still gains the extension.
std::string WithWavExtension(std::string name)
{
    const std::string file = std::filesystem::path(name).filename().string();
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || !tessaly::EqualsIgnoreCase(file.substr(dot), ".wav"))
        name += ".wav";
    return name;
}

} // namespace

// ---------------------------------------------------------------- audio input

CTempraAudioIn::CTempraAudioIn(CRteObject* device) : CTempraCategory(device)
{
    // The context is taken once, here. Record and ContextLog report when it is missing, NameTake
    // writes the take's path into it, and Resolve hands it to the name template.
    m_pContext.Attach(static_cast<CSimpleContext*>(qzxGetContext()));
}

CTempraAudioIn::~CTempraAudioIn() = default;

void CTempraAudioIn::Shutdown()
{
    // The context is dropped before the base shutdown; from then on ContextDepth gives -1.
    m_pContext = nullptr;
    CTempraCategory::Shutdown();
}

int32_t CTempraAudioIn::ContextDepth() const
{
    // -1 stands for no context. It is also the value m_nRecordLevel holds between recordings.
    return m_pContext ? m_pContext->GetLevel() : -1;
}

int32_t CTempraAudioIn::GetDuration()
{
    const int32_t value = ReadInteger(Check().GetAudioInDuration(), "AudioIn.Duration");
    // The device's word 65535 means record until stopped and is returned as -1; DurationWord does
    // the reverse.
    return value == 65535 ? -1 : value;
}

namespace
{
// The box's duration word of a script's milliseconds: -1 (record until
// stopped) is 65535; anything outside -1 to 65534 is refused, never cut.
uint16_t DurationWord(int32_t value)
{
    if (value < -1 || value > 65534)
        ReportResultWithInteger(kBadValue, "AudioIn.Duration", value);
    // For example, 2000 stays 2000 and -1 becomes 65535.
    return static_cast<uint16_t>(value == -1 ? 65535 : value);
}
} // namespace

void CTempraAudioIn::SetDuration(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    // A closed driver makes the setter a no-op with no report. The same holds for each setter
    // below that tests IsOpen.
    if (!driver.IsOpen())
        return;
    ReportResultWithInteger(driver.SetAudioInDuration(DurationWord(value)), "AudioIn.Duration", value);
}

int32_t CTempraAudioIn::GetDigitalGain()
{
    int32_t gain = 0;
    ReadInteger(Check().GetAudioInDigitalGain(gain), "AudioIn.DigitalGain");
    // The device keeps the gain in a byte that is read as signed: 250 returns -6 and 12 returns
    // 12.
    return static_cast<int8_t>(gain);
}

void CTempraAudioIn::SetDigitalGain(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (driver.IsOpen())
        ReportResultWithInteger(driver.SetAudioInDigitalGain(value), "AudioIn.DigitalGain", value);
}

std::string CTempraAudioIn::GetFilename()
{
    // Filename is kept only on this object; the driver receives it when Record resolves it into a
    // path.
    Check();
    return m_filename;
}

void CTempraAudioIn::SetFilename(const std::string& value)
{
    Check();
    m_filename = value;
}

double CTempraAudioIn::GetOffsetThreshold()
{
    CTempraClientDriverBase& driver = Check();
    return ReadDouble([&](double& x) { return driver.GetAudioInOffsetThreshold(x); },
                      "AudioIn.OffsetThreshold");
}

void CTempraAudioIn::SetOffsetThreshold(double value)
{
    CTempraClientDriverBase& driver = Check();
    if (driver.IsOpen())
        SetThreshold(driver.SetAudioInOffsetThreshold(value), "AudioIn.OffsetThreshold", value);
}

double CTempraAudioIn::GetOnsetThreshold()
{
    CTempraClientDriverBase& driver = Check();
    return ReadDouble([&](double& x) { return driver.GetAudioInOnsetThreshold(x); },
                      "AudioIn.OnsetThreshold");
}

void CTempraAudioIn::SetOnsetThreshold(double value)
{
    CTempraClientDriverBase& driver = Check();
    if (driver.IsOpen())
        SetThreshold(driver.SetAudioInOnsetThreshold(value), "AudioIn.OnsetThreshold", value);
}

int32_t CTempraAudioIn::GetPostOffsetInterval()
{
    return ReadInteger(Check().GetAudioInPostOffsetInterval(), "AudioIn.PostOffsetInterval");
}

void CTempraAudioIn::SetPostOffsetInterval(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // A negative interval is reported before the cast, which would otherwise turn -1 into
    // 4294967295.
    if (value < 0)
        ReportResultWithInteger(kBadValue, "AudioIn.PostOffsetInterval", value);
    const int32_t r = driver.SetAudioInPostOffsetInterval(static_cast<uint32_t>(value));
    ReportResultWithInteger(r, "AudioIn.PostOffsetInterval", value);
    // Each call with a value under 50 adds to the short-interval count that the advisor reads,
    // after the driver's result has been reported. ContextLog's reset to 0 also counts while the
    // driver is open.
    if (value < 50)
        ++m_nShortIntervals;
}

std::string CTempraAudioIn::GetPreAmpGain()
{
    return TableText(kPreAmpGains, Check().GetAudioInPreAmpGain(), "AudioIn.PreAmpGain");
}

void CTempraAudioIn::SetPreAmpGain(const std::string& value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // The text's table index is what the box takes: "High" sends 1 and "auto" sends 2.
    const int32_t index = TableIndex(kPreAmpGains, value);
    if (index < 0)
        ReportResultWithValue(kBadValue, "AudioIn.PreAmpGain", value);
    ReportResultWithValue(driver.SetAudioInPreAmpGain(static_cast<uint8_t>(index)), "AudioIn.PreAmpGain",
                          value);
}

int32_t CTempraAudioIn::GetPreOnsetInterval()
{
    return ReadInteger(Check().GetAudioInPreOnsetInterval(), "AudioIn.PreOnsetInterval");
}

void CTempraAudioIn::SetPreOnsetInterval(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    if (value < 0)
        ReportResultWithInteger(kBadValue, "AudioIn.PreOnsetInterval", value);
    ReportResultWithInteger(driver.SetAudioInPreOnsetInterval(static_cast<uint32_t>(value)),
                            "AudioIn.PreOnsetInterval", value);
}

std::string CTempraAudioIn::GetStartMode()
{
    return TableText(kStartModes, Check().GetAudioInStartMode(), "AudioIn.StartMode");
}

void CTempraAudioIn::SetStartMode(const std::string& value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // "Onset" sends 1 and "immediate" sends 0.
    const int32_t index = TableIndex(kStartModes, value);
    if (index < 0)
        ReportResultWithValue(kBadValue, "AudioIn.StartMode", value);
    ReportResultWithValue(driver.SetAudioInStartMode(static_cast<uint8_t>(index)), "AudioIn.StartMode",
                          value);
}

std::string CTempraAudioIn::GetStopMode()
{
    return TableText(kStopModes, Check().GetAudioInStopMode(), "AudioIn.StopMode");
}

void CTempraAudioIn::SetStopMode(const std::string& value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // "Offset" sends 1 and "normal" sends 0.
    const int32_t index = TableIndex(kStopModes, value);
    if (index < 0)
        ReportResultWithValue(kBadValue, "AudioIn.StopMode", value);
    ReportResultWithValue(driver.SetAudioInStopMode(static_cast<uint8_t>(index)), "AudioIn.StopMode", value);
}

std::string CTempraAudioIn::GetAutoDefinition()
{
    Check();
    return m_autoDefinition;
}

void CTempraAudioIn::SetAutoDefinition(const std::string& value)
{
    Check();
    m_autoDefinition = value;
}

std::string CTempraAudioIn::GetLogName()
{
    Check();
    return m_logName;
}

void CTempraAudioIn::SetLogName(const std::string& value)
{
    Check();
    // Validity is judged on the name resolved with brackets off. The unresolved template is stored
    // before the check, so it is kept even when a report follows, and NameTake resolves it again
    // for each take.
    const std::string resolved = Resolve(value, 0, true, false);
    m_logName = value;
    if (!IsValidLogName(resolved))
        ReportResultWithValue(kInvalidLogName, "AudioIn.LogName", value);
}

int16_t CTempraAudioIn::GetFormat()
{
    // Formats 0 and 1 are the only ones the derived getters below know; any other format makes
    // them report kUnexpected.
    return static_cast<int16_t>(ReadInteger(Check().GetAudioInFormat(), "AudioIn.Format"));
}

void CTempraAudioIn::SetFormat(int16_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // Only 0 and 1 pass without a kBadValue report.
    if (value != 0 && value != 1)
        ReportResultWithInteger(kBadValue, "AudioIn.Format", value);
    ReportResultWithInteger(driver.SetAudioInFormat(static_cast<uint32_t>(value)), "AudioIn.Format", value);
}

int16_t CTempraAudioIn::GetChannels()
{
    // Both known formats give one channel and 16 bits per sample; only the sample rate tells them
    // apart.
    const int16_t format = GetFormat();
    if (format == 0 || format == 1)
        return 1;
    ReportResult(kUnexpected, "AudioIn.Channels");
    return 0;
}

int16_t CTempraAudioIn::GetBitsPerSample()
{
    const int16_t format = GetFormat();
    if (format == 0 || format == 1)
        return 16;
    ReportResult(kUnexpected, "AudioIn.BitsPerSample");
    return 0;
}

int32_t CTempraAudioIn::GetSamplesPerSecond()
{
    const int16_t format = GetFormat();
    // Format 0 gives 8000 and format 1 gives 48000.
    if (format == 0 || format == 1)
        return format == 0 ? 8000 : 48000;
    ReportResult(kUnexpected, "AudioIn.SamplesPerSecond");
    return 0;
}

bool CTempraAudioIn::GetStopAfterLog()
{
    Check();
    return m_bStopAfterLog;
}

void CTempraAudioIn::SetStopAfterLog(bool value)
{
    Check();
    m_bStopAfterLog = value;
}

// Resolves Filename (by default "@Auto") with increment type 0, adds ".wav" where needed, and
// passes the result through CTempraFilePath. GetPath goes through the same steps with increment
// type 1.
std::string CTempraAudioIn::RecordPath()
{
    return CTempraFilePath(WithWavExtension(Resolve(m_filename, 0, true, true))).Resolved();
}

void CTempraAudioIn::Record()
{
    CTempraClientDriverBase& driver = Check();
    // Without a context the take could be neither named nor ended by ContextLog, so this is
    // reported before any driver call.
    if (!m_pContext)
        ReportResult(kUnexpected, "AudioIn.Record");
    const std::string path = RecordPath();
    // The depth at which the take begins. ContextLog ends the take at a log at this depth or a
    // shallower one.
    m_nRecordLevel = ContextDepth();
    std::error_code error;
    // A file that already exists at the path is noted once, compared without regard to case, for
    // GetPreExistingFiles. The error_code overload keeps a failed check from throwing.
    if (std::filesystem::exists(path, error))
    {
        bool known = false;
        for (const std::string& f : m_preExisting)
            known = known || tessaly::EqualsIgnoreCase(f, path);
        if (!known)
            m_preExisting.push_back(path);
    }
    // The driver gets the file name before recording starts; a negative result is reported with
    // the path.
    const int32_t named = driver.SetAudioInFilename(path);
    if (named < 0)
        ReportResultWithValue(named, "AudioIn.Filename", path);
    const int32_t r = driver.RecordAudioIn();
    // NameTake runs before the start result is reported, and it names a take only when the start
    // did not fail.
    NameTake(r);
    ReportResult(r, "AudioIn.Record");
}

void CTempraAudioIn::NameTake(int32_t r)
{
    // A failed start names nothing.
    if (r < 0)
        return;
    const std::string logName = Resolve(m_logName, 0, true, true);
    // An empty name names no attribute: the path is then only in the file
    // system.
    if (m_pContext && !logName.empty())
        m_pContext->SetAttrib(logName, GetPath(false), 0);
}

void CTempraAudioIn::RecordWithSettings(const int32_t* duration, const std::string* startMode,
                                        const std::string* stopMode, const std::string* filename,
                                        const double* onset, const double* offset, const int32_t* preOnset,
                                        const int32_t* postOffset)
{
    CTempraClientDriverBase& driver = Check();
    // The new file name is stored before anything can be reported, so it remains even if the take
    // fails.
    if (filename)
        m_filename = *filename;
    if (!m_pContext)
        ReportResult(kUnexpected, "AudioIn.Record");
    const std::string path = RecordPath();
    m_nRecordLevel = ContextDepth();
    // A mode text outside its table becomes a value the driver refuses.
    const uint16_t length = duration ? DurationWord(*duration) : 0;
    // TableIndex's -1 for an unknown text becomes 255 through the cast.
    const uint8_t start = startMode ? static_cast<uint8_t>(TableIndex(kStartModes, *startMode)) : 0;
    const uint8_t stop = stopMode ? static_cast<uint8_t>(TableIndex(kStopModes, *stopMode)) : 0;
    const uint32_t before = preOnset ? static_cast<uint32_t>(*preOnset) : 0;
    const uint32_t after = postOffset ? static_cast<uint32_t>(*postOffset) : 0;
    // Each null pointer leaves its setting unchanged, while the path is sent every time.
    const int32_t r = driver.ConfigureAndRecordAudioIn(
        duration ? &length : nullptr, startMode ? &start : nullptr, stopMode ? &stop : nullptr, &path, onset,
        offset, preOnset ? &before : nullptr, postOffset ? &after : nullptr);
    NameTake(r);
    ReportResult(r, "AudioIn.Record");
}

void CTempraAudioIn::Stop()
{
    const int32_t r = Check().StopAudioIn();
    // Only a result of 0 counts as stopped; any other result is reported and the record level is
    // kept.
    if (r != 0)
        ReportResult(r, "AudioIn.Stop");
    else
        m_nRecordLevel = -1;
}

bool CTempraAudioIn::IsRecording()
{
    const int32_t r = Check().IsAudioInRecording();
    if (r < 0)
        ReportResult(r, "AudioIn.IsRecording");
    // A positive result means yes and 0 means no; negative results are reported first.
    return r > 0;
}

bool CTempraAudioIn::IsRecordingPending()
{
    const int32_t r = Check().IsAudioInRecordingPending();
    if (r < 0)
        ReportResult(r, "AudioIn.IsRecordingPending");
    return r > 0;
}

bool CTempraAudioIn::IsHighGain()
{
    const int32_t r = Check().IsAudioInHighGain();
    if (r < 0)
        ReportResult(r, "AudioIn.IsHighGain");
    return r > 0;
}

std::string CTempraAudioIn::Resolve(const std::string& text, int32_t incrementType, bool expand,
                                    bool brackets)
{
    Check();
    // The name source gets this object's AutoDefinition and a pointer to its own increment
    // counter, so ResolveNameTemplate can advance that counter in place.
    NameTemplateSource source = DeviceNameSource(GetDevice(), m_pContext.Get(), "AudioIn.Resolve");
    source.autoDefinition = m_autoDefinition;
    source.counter = &m_nIncrement;
    return ResolveNameTemplate(text, incrementType, expand, brackets, source);
}

std::string CTempraAudioIn::GetPath(bool absolute)
{
    Check();
    const std::string path = CTempraFilePath(WithWavExtension(Resolve(m_filename, 1, true, true))).Resolved();
    // With absolute false, the path is made relative to the current folder; NameTake stores it in
    // that form.
    return absolute ? path : PathUnderCurrentFolder(path);
}

void CTempraAudioIn::ContextLog()
{
    Check();
    // A missing context here is thrown as an internal error rather than reported as a script
    // error.
    if (!m_pContext)
        ThrowTempraError(kInternalMarker, std::string("AudioIn.ContextLog"), 1);
    // Logs in deeper frames pass by: a take begun at depth 2 ignores a log at depth 3 and ends at
    // a log at depth 2 or 1. With no take, m_nRecordLevel is -1, so any depth of 0 or more returns
    // here.
    if (ContextDepth() > m_nRecordLevel)
        return;
    // The take no longer belongs to a frame, whether or not it is stopped below.
    m_nRecordLevel = -1;
    if (!m_bStopAfterLog)
        return;
    CRtePtr<CResponseData> response;
    response.Attach(GetDevice()->GetCurrentTempraResponse());
    // Button 6 pressed in the current response counts as a voice-key stop, which GetVoiceKeyCount
    // returns.
    if (auto* data = dynamic_cast<CTempraResponseData*>(response.Get());
        data && data->IsButton(6, TEMPRA_BUTTON_PRESSED))
        ++m_nVoiceKey;
    Stop();
    // The interval goes back to 0 after the stop; this also adds one to the short-interval count
    // while the driver is open.
    SetPostOffsetInterval(0);
}

// ---------------------------------------------------------------- audio output buffers

CTempraAudioOutBuffer::CTempraAudioOutBuffer(CRteObject* device) : CTempraCategory(device) {}

std::string CTempraAudioOutBuffer::GetFilename()
{
    Check();
    return m_filename;
}

void CTempraAudioOutBuffer::SetFilename(const std::string& value)
{
    Check();
    m_filename = value;
}

void CTempraAudioOutBuffer::Load()
{
    CTempraClientDriverBase& driver = Check();
    // Streaming is turned off before a load and Play turns it back on, so calls are expected in
    // the order Load, then Play.
    driver.SetStreamEnabled(false);
    // Only the file path is resolved here; no name template or ".wav" extension is applied, unlike
    // for audio input.
    const std::string path = CTempraFilePath(m_filename).Resolved();
    ReportResultWithValue(driver.LoadAudioOutBuffer(path), "AudioOutBuffer.Load", path);
}

void CTempraAudioOutBuffer::Play()
{
    Check().SetStreamEnabled(true);
    // Status is set to 1 without asking the device; Stop sets it back to 0.
    m_nStatus = 1;
}

void CTempraAudioOutBuffer::Stop()
{
    ReportResult(Check().StopAudioOutBuffer(), "AudioOutBuffer.Stop");
    m_nStatus = 0;
}

CTempraAudioOutBufferCollection::CTempraAudioOutBufferCollection(CRteObject* device)
    : CTempraCategoryCollection(device)
{
}

void CTempraAudioOutBufferCollection::AddBuffer()
{
    // Each new buffer is bound to the collection's device.
    AddChannel(new CTempraAudioOutBuffer(GetDevice()));
}

void CTempraAudioOutBufferCollection::RemoveBuffers()
{
    // Channels are numbered from 1, so 3 buffers are visited as 1, 2 and 3. Each one releases its
    // category before the collection drops them all.
    const uint32_t count = GetCount();
    for (uint32_t n = 1; n <= count; ++n)
        if (auto* buffer = Channel<CTempraCategory>(static_cast<int32_t>(n)))
            buffer->ReleaseCategory();
    InternalRemoveAll();
}

// ---------------------------------------------------------------- audio output

CTempraAudioOut::CTempraAudioOut(CRteObject* device) : CTempraCategory(device)
{
    // A new output starts with one empty buffer, and ActiveBuffer is 1.
    EnsureOneBuffer();
}

void CTempraAudioOut::ReleaseCategory()
{
    // The buffers are emptied and the collection is released before the pointer is dropped; then
    // the base category releases.
    if (m_pBuffers)
    {
        m_pBuffers->RemoveBuffers();
        m_pBuffers->ReleaseCategory();
    }
    m_pBuffers = nullptr;
    CTempraCategory::ReleaseCategory();
}

void CTempraAudioOut::Shutdown()
{
    // ReleaseCategory runs first so that the buffers are gone before the base shutdown.
    ReleaseCategory();
    CTempraCategory::Shutdown();
}

void CTempraAudioOut::EnsureOneBuffer()
{
    if (!m_pBuffers)
    {
        m_pBuffers.Attach(new CTempraAudioOutBufferCollection(GetDevice()));
        // Only a newly made collection resets ActiveBuffer to 1; an emptied collection keeps its
        // old index.
        m_nActiveBuffer = 1;
    }
    // An empty collection gets one buffer back, for example after RemoveBuffers.
    if (m_pBuffers->GetCount() == 0)
        m_pBuffers->AddBuffer();
}

void CTempraAudioOut::RemoveBuffers()
{
    if (m_pBuffers)
        m_pBuffers->RemoveBuffers();
}

double CTempraAudioOut::GetBufferSize()
{
    CTempraClientDriverBase& driver = Check();
    return ReadDouble([&](double& x) { return driver.GetAudioOutBufferSize(x); }, "AudioOut.BufferSize");
}

void CTempraAudioOut::SetBufferSize(double value)
{
    CTempraClientDriverBase& driver = Check();
    if (driver.IsOpen())
        ReportResultWithDouble(driver.SetAudioOutBufferSize(value), "AudioOut.BufferSize", value);
}

int32_t CTempraAudioOut::GetMixSize()
{
    Check();
    // MixSize is held by the device, not by the driver, so neither its getter nor its setter tests
    // IsOpen.
    return GetDevice()->GetMixSize();
}

void CTempraAudioOut::SetMixSize(int32_t value)
{
    Check();
    const int32_t r = GetDevice()->SetMixSize(value);
    // Only kBadValue and kNoEmulation are reported; any other result passes without a report.
    if (r == kBadValue)
        ReportResult(r, "AudioOut.MixSize");
    if (r == kNoEmulation)
        ReportResult(r, "AudioOut.MixSize");
}

int32_t CTempraAudioOut::GetMixMode()
{
    Check();
    // Mode 1 means the emulation is idle; 2 means it is in any other state.
    return GetDevice()->IsEmulationIdle() ? 1 : 2;
}

void CTempraAudioOut::SetMixMode(int32_t value)
{
    Check();
    if (value != 1 && value != 2)
        ReportResultWithInteger(kBadValue, "AudioOut.MixMode", value);
    // A value of 1 sets the emulation idle, and any other value clears it.
    GetDevice()->SetEmulationIdle(value == 1);
}

// For each name, defines a getter that reads through ReadDouble and a setter that passes the
// driver's result to Report, but only while the driver is open.
#define TEMPRA_AUDIO_OUT_LEVEL(Name, Getter, Setter, GetText, SetText, Report)                               \
    double CTempraAudioOut::Get##Name()                                                                      \
    {                                                                                                        \
        CTempraClientDriverBase& driver = Check();                                                           \
        return ReadDouble([&](double& x) { return driver.Getter(x); }, GetText);                             \
    }                                                                                                        \
    void CTempraAudioOut::Set##Name(double value)                                                            \
    {                                                                                                        \
        CTempraClientDriverBase& driver = Check();                                                           \
        if (driver.IsOpen())                                                                                 \
            Report(driver.Setter(value), SetText, value);                                                    \
    }

namespace
{
// Interval setters report only failures.
void SetInterval(int32_t r, const char* operation, double value)
{
    if (r < 0)
        ReportResultWithDouble(r, operation, value);
}
} // namespace

// All six setters report only negative results, through SetInterval.
TEMPRA_AUDIO_OUT_LEVEL(OnsetThresholdLeft, GetOnsetThresholdLeft, SetOnsetThresholdLeft,
                       "AudioOut.OnsetThresholdLeft", "AudioOut.OnsetThresholdLeft", SetInterval)
TEMPRA_AUDIO_OUT_LEVEL(OnsetThresholdRight, GetOnsetThresholdRight, SetOnsetThresholdRight,
                       "AudioOut.OnsetThresholdRight", "AudioOut.OnsetThresholdRight", SetInterval)
TEMPRA_AUDIO_OUT_LEVEL(OffsetThresholdLeft, GetOffsetThresholdLeft, SetOffsetThresholdLeft,
                       "AudioOut.OffsetThresholdLeft", "AudioOut.OffsetThresholdLeft", SetInterval)
TEMPRA_AUDIO_OUT_LEVEL(OffsetThresholdRight, GetOffsetThresholdRight, SetOffsetThresholdRight,
                       "AudioOut.OffsetThresholdRight", "AudioOut.OffsetThresholdRight", SetInterval)
TEMPRA_AUDIO_OUT_LEVEL(PostOffsetIntervalLeft, GetPostOffsetIntervalLeft, SetPostOffsetIntervalLeft,
                       "AudioOut.PostOffsetIntervaleLeft", "AudioOut.PostOffsetIntervalLeft", SetInterval)
TEMPRA_AUDIO_OUT_LEVEL(PostOffsetIntervalRight, GetPostOffsetIntervalRight, SetPostOffsetIntervalRight,
                       "AudioOut.PostOffsetIntervalRight", "AudioOut.PostOffsetIntervalRight", SetInterval)
#undef TEMPRA_AUDIO_OUT_LEVEL

CTempraAudioOutBufferCollection* CTempraAudioOut::GetBuffers()
{
    // The added reference belongs to the caller. The result is null once the buffers have been
    // released.
    if (m_pBuffers)
        m_pBuffers->AddRef();
    return m_pBuffers.Get();
}

int32_t CTempraAudioOut::GetDigitalGain()
{
    Check();
    // Output digital gain is the last value the driver accepted, cached here rather than read back
    // from the box; it starts at 0.
    return m_nDigitalGain;
}

void CTempraAudioOut::SetDigitalGain(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    const int32_t r = driver.SetAudioOutDigitalGain(value);
    // Only a non-negative result updates the cache; every result is still passed to the report.
    if (r >= 0)
        m_nDigitalGain = value;
    ReportResultWithInteger(r, "AudioOut.DigitalGain", value);
}

void CTempraAudioOut::SetActiveBuffer(int32_t value)
{
    // Out-of-range values are ignored with no report: with 3 buffers, 0 and 4 leave ActiveBuffer
    // as it is.
    if (value > 0 && m_pBuffers && static_cast<uint32_t>(value) <= m_pBuffers->GetCount())
        m_nActiveBuffer = value;
}

bool CTempraAudioOut::IsPlaying()
{
    Check();
    return GetDevice()->IsEmulationPlaying();
}

CTempraAudioOutBuffer* CTempraAudioOut::GetActiveBufferObject()
{
    // The index is not compared with the buffer count here; Channel does the lookup.
    if (!m_pBuffers || m_nActiveBuffer < 1)
        return nullptr;
    CTempraAudioOutBuffer* buffer = m_pBuffers->Channel<CTempraAudioOutBuffer>(m_nActiveBuffer);
    // The added reference belongs to the caller, as with GetBuffers.
    if (buffer)
        buffer->AddRef();
    return buffer;
}
