/*
 * Drives the box's analog output channels for scripts. Each channel object forwards its settings,
 * buffer loads and play control to the client driver returned by Check(), and passes each driver
 * result to the reporting helpers with the name of the script member. Script arrays come in
 * through DoubleArrayArg, which holds the engine locks only for the length of one call.
 * LoadWaveform clips values to 0 to 1 before they reach a buffer. Configure applies an array of
 * engine channel records one after another: stop, duration, playback rate, an optional generated
 * waveform and, last, the loop position.
 */
#include "tempra/objects/tempra_analog_out.h"

#include <cstring>
#include <vector>

#include "devices/common/engine_args.h"
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/tempra_waveform.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

// Rate Configure gives a channel whose record has no positive PlaybackRate.
constexpr double kDefaultPlaybackRate = 4000.0;
// Offset and amplitude LoadGeneratedWaveform uses when the caller passes null for either.
constexpr double kDefaultLevel = 0.5;

void RaiseInvalidArray(qzHTHREAD thread)
{
    QzvmRaiseError(thread, 0, 10063, "Invalid Array Parameter");
}

// A one-dimensional Double array of the script, locked with its storage
// while the object lives.
class DoubleArrayArg
{
public:
    // A null array is never locked. Any array other than a Double array of at most one dimension
    // is unlocked again, which leaves the object invalid.
    DoubleArrayArg(qzHTHREAD thread, qzHARRAY array) : m_hThread(thread), m_hArray(array)
    {
        if (array == nullptr)
            return;
        m_pDesc = QzvmLockArray(thread, array);
        if (m_pDesc != nullptr && (m_pDesc->dimensions > 1 || m_pDesc->type != QZVT_DOUBLE))
        {
            QzvmUnlockArray(thread, array);
            m_pDesc = nullptr;
        }
    }
    ~DoubleArrayArg()
    {
        // The data is unlocked before the description it was locked through.
        if (m_pData != nullptr)
            QzvmUnlockArrayData(m_hThread, m_pDesc);
        if (m_pDesc != nullptr)
            QzvmUnlockArray(m_hThread, m_hArray);
    }
    DoubleArrayArg(const DoubleArrayArg&) = delete;
    DoubleArrayArg& operator=(const DoubleArrayArg&) = delete;

    // A Double array of no or one dimension.
    bool Valid() const { return m_pDesc != nullptr; }
    // Zero dimensions means a dynamic array not yet dimensioned, for which Length returns 0.
    bool Dimensioned() const { return m_pDesc->dimensions == 1; }
    bool Fixed() const { return (m_pDesc->flags & QZAF_FIXED) != 0; }
    int32_t Lower() const { return m_pDesc->bounds[0].lower; }
    int64_t Length() const
    {
        // The bounds are widened to 64 bits so that extreme bounds cannot overflow; bounds 1 to 10
        // give 10.
        return Dimensioned() ? int64_t(m_pDesc->bounds[0].upper) - m_pDesc->bounds[0].lower + 1 : 0;
    }
    double* Data()
    {
        // The data is locked only on first use and stays locked until destruction.
        if (m_pData == nullptr && m_pDesc != nullptr)
            m_pData = static_cast<double*>(QzvmLockArrayData(m_hThread, m_pDesc));
        return m_pData;
    }
    // The engine re-dimensions only an unlocked array: the description is
    // given up for it and taken again.
    bool Redim(int32_t count)
    {
        QzvmUnlockArray(m_hThread, m_hArray);
        m_pDesc = nullptr;
        const bool done = QzvmRedimArray(m_hThread, m_hArray, count) == 0;
        m_pDesc = QzvmLockArray(m_hThread, m_hArray);
        // If the relock fails the object is left invalid, and Length is read only once the
        // description is back.
        return done && m_pDesc != nullptr && Length() == count;
    }

private:
    qzHTHREAD m_hThread;
    qzHARRAY m_hArray;
    QzvmArrayDesc* m_pDesc = nullptr;
    double* m_pData = nullptr;
};

// Values outside 0 to 1 become its nearest end, in the script's array too;
// true when one did.
bool ClipToRange(double* values, size_t count)
{
    bool clipped = false;
    for (size_t i = 0; i < count; ++i)
        if (!(values[i] >= 0 && values[i] <= 1))
        {
            // A NaN fails both comparisons and is not above 1, so it becomes 0; 1.5 becomes 1 and
            // -0.2 becomes 0.
            values[i] = values[i] > 1 ? 1.0 : 0.0;
            clipped = true;
        }
    return clipped;
}

} // namespace

// ---------------------------------------------------------------- channel

CTempraAnalogOutChannel::CTempraAnalogOutChannel(CRteObject* device, int32_t channel)
    : CTempraCategory(device), m_nChannel(channel)
{
}

int32_t CTempraAnalogOutChannel::GetChannelIndex()
{
    Check();
    return m_nChannel;
}

double CTempraAnalogOutChannel::GetPlaybackRate()
{
    double rate = 0;
    ReportResult(Check().GetAnalogOutPlaybackRate(m_nChannel, rate), "AnalogOutChannel.PlaybackRate");
    return rate;
}

void CTempraAnalogOutChannel::SetPlaybackRate(double rate)
{
    ReportResultWithDouble(Check().SetAnalogOutPlaybackRate(m_nChannel, rate),
                           "AnalogOutChannel.PlaybackRate", rate);
}

int32_t CTempraAnalogOutChannel::GetLoopPosition()
{
    const int32_t r = Check().GetLoopPosition(m_nChannel);
    // The driver returns either the position itself or a negative error, so only a negative value
    // is reported.
    ReportResult(r < 0 ? r : 0, "AnalogOutChannel.LoopPosition");
    return r;
}

void CTempraAnalogOutChannel::SetLoopPosition(int32_t position)
{
    CTempraClientDriverBase& driver = Check();
    // A negative position never reaches the driver; it is reported as error -33 together with the
    // given value.
    const int32_t r =
        position < 0 ? -33 : driver.SetLoopPosition(m_nChannel, static_cast<uint32_t>(position));
    ReportResultWithInteger(r, "AnalogOutChannel.LoopPosition", position);
}

double CTempraAnalogOutChannel::GetCalculatedFrequency()
{
    const double rate = GetPlaybackRate();
    const int32_t loop = GetLoopPosition();
    const int32_t cycles = GetCyclesPerLoop();
    // Loop+1 values make one loop holding cycles periods: rate 4000, loop 999 and 1 cycle give 4.
    return rate / (loop + 1) * cycles;
}

int32_t CTempraAnalogOutChannel::GetCyclesPerLoop()
{
    Check();
    return m_nCyclesPerLoop;
}

void CTempraAnalogOutChannel::SetCyclesPerLoop(int32_t cycles)
{
    Check();
    m_nCyclesPerLoop = cycles;
}

int32_t CTempraAnalogOutChannel::GetBufferSize()
{
    const int32_t r = Check().GetAnalogOutBufferSize();
    // As with the loop position, the driver returns the size or a negative error.
    ReportResultWithInteger(r < 0 ? r : 0, "AnalogOutChannel.BufferSize", r);
    return r;
}

void CTempraAnalogOutChannel::LoadWaveform(qzHTHREAD thread, qzHARRAY array, int32_t start, int32_t stop,
                                           bool setStopPosition)
{
    CTempraClientDriverBase& driver = Check();
    DoubleArrayArg values(thread, array);
    // A stop below -1, an invalid array or an undimensioned array raises 10063 before anything is
    // loaded.
    if (stop < -1 || !values.Valid() || !values.Dimensioned())
        return RaiseInvalidArray(thread);
    const int64_t length = values.Length();
    // The script's indexes become zero-based offsets: with bounds 1 to 10, start 3 gives first 2,
    // and stop 5 then gives count 5-1-2+1 = 3.
    const int64_t first = start == 0 || start == -1 ? 0 : int64_t(start) - values.Lower();
    if (first < 0 || first >= length)
        return RaiseInvalidArray(thread);
    const int64_t count =
        stop == 0 || stop == -1 ? length - first : int64_t(stop) - values.Lower() - first + 1;
    if (count < 1 || count > length)
        return RaiseInvalidArray(thread);
    double* data = values.Data();
    // Stays -1, a failure, when the data could not be locked.
    int32_t r = -1;
    bool clipped = false;
    // The values leave the array from its first element: the script's start
    // is the buffer position they go to.
    if (data != nullptr)
    {
        clipped = ClipToRange(data, static_cast<size_t>(count));
        r = driver.LoadAnalogOutBuffer(m_nChannel, data, static_cast<uint32_t>(first),
                                       static_cast<uint32_t>(count), setStopPosition);
    }
    // A clip during a successful load turns the result into 1. Result 1 is counted in m_nClipped
    // instead of being reported, and any other result goes to the report.
    if (r == 0 && clipped)
        r = 1;
    if (r == 1)
        ++m_nClipped;
    else
        ReportResultWithInteger(r, "AnalogOut.LoadWaveform", 0);
}

void CTempraAnalogOutChannel::WriteValue(double value)
{
    CTempraClientDriverBase& driver = Check();
    // With no open driver the value is dropped without any report.
    if (!driver.IsOpen())
        return;
    ReportResultWithDouble(driver.WriteAnalogOutValue(m_nChannel, value), "AnalogOutChannel.WriteValue",
                           value);
}

void CTempraAnalogOutChannel::Play()
{
    // GetLoopPosition runs first and may itself report a driver error.
    if (GetLoopPosition() == 0)
        ++m_nLoopZeroPlays;
    ReportResult(Check().PlayAnalogOut(m_nChannel, true), "AnalogOutChannel.Play");
}

void CTempraAnalogOutChannel::Stop(double stopValue)
{
    ReportResultWithDouble(Check().StopAnalogOut(m_nChannel, stopValue), "AnalogOutChannel.Stop", stopValue);
}

void CTempraAnalogOutChannel::LoadGeneratedWaveform(const std::string& type, double frequency,
                                                    const double* amplitude, const double* offset)
{
    CTempraClientDriverBase& driver = Check();
    const CTempraWaveformRate row(frequency);
    // A frequency with no row in the rate table gives no samples, so it throws just as a waveform
    // longer than the buffer does. The error shows -1 for an amplitude or offset that was not
    // given.
    const int64_t n = row.Index() < 0 ? 0 : row.GetSampleCount();
    const double sampleRate = row.Index() < 0 ? 0 : row.GetSampleRate();
    if (n < 1 || n > GetBufferSize())
        ThrowTempraError(kWaveformLoad, type, frequency, amplitude != nullptr ? *amplitude : -1.0,
                         offset != nullptr ? *offset : -1.0);
    std::vector<double> values(static_cast<size_t>(n));
    int32_t r =
        driver.GenerateWaveform(values.data(), type, offset != nullptr ? *offset : kDefaultLevel,
                                amplitude != nullptr ? *amplitude : kDefaultLevel, static_cast<uint32_t>(n));
    // Result 1 from generating counts as a clip, as in LoadWaveform. The load result and the rate
    // result are then reported separately, with step numbers 2 and 3.
    if (r == 1)
        ++m_nClipped;
    else
        ReportResultWithInteger(r, "AnalogOut.LoadWaveform", 1);
    r = driver.LoadAnalogOutBuffer(m_nChannel, values.data(), 0, static_cast<uint32_t>(n), true);
    ReportResultWithInteger(r, "AnalogOut.LoadWaveform", 2);
    r = driver.SetAnalogOutPlaybackRate(m_nChannel, sampleRate);
    ReportResultWithInteger(r, "AnalogOut.LoadWaveform", 3);
    // The buffer now holds exactly one period, so GetCalculatedFrequency counts one cycle per
    // loop.
    m_nCyclesPerLoop = 1;
}

bool CTempraAnalogOutChannel::IsPlaying()
{
    const int32_t r = Check().IsAnalogOutPlaying(m_nChannel);
    // Only a negative result is reported; zero means the channel is not playing.
    if (r < 0)
        ReportResultWithBool(r, "AnalogOutChannel.IsPlaying", false);
    return r > 0;
}

void CTempraAnalogOutChannel::SetDuration(int32_t value)
{
    ReportResultWithInteger(Check().SetAnalogOutDuration(value), "AnalogOutChannel.Duration", value);
}

// ---------------------------------------------------------------- analog output

CTempraAnalogOut::CTempraAnalogOut(CRteObject* device) : CTempraCategoryCollection(device)
{
    // Channels are added in number order from 1, so Channel(n) returns channel n.
    for (int32_t n = 1; n <= kTempraAnalogOutChannels; ++n)
        AddChannel(new CTempraAnalogOutChannel(device, n));
}

void CTempraAnalogOut::GenerateWaveform(qzHTHREAD thread, qzHARRAY array, const std::string& type,
                                        double offset, double amplitude, int32_t count)
{
    CTempraClientDriverBase& driver = Check();
    DoubleArrayArg values(thread, array);
    if (!values.Valid())
        return RaiseInvalidArray(thread);
    int64_t n = count;
    // A fixed array keeps its size. Any negative count takes its length, a count above the length
    // raises, and a smaller count fills only the first count elements.
    if (values.Dimensioned() && values.Fixed())
    {
        if (n < 0)
            n = values.Length();
        else if (values.Length() < n)
            return RaiseInvalidArray(thread);
    }
    else if (n <= 0 || !values.Redim(count))
    {
        // Any other array needs a positive count and must be re-dimensioned to exactly count
        // elements.
        return RaiseInvalidArray(thread);
    }
    double* data = values.Data();
    // When the data cannot be locked, -1 is reported along with the waveform type.
    const int32_t r = data == nullptr || n > UINT32_MAX
                          ? -1
                          : driver.GenerateWaveform(data, type, offset, amplitude, static_cast<uint32_t>(n));
    ReportResultWithValue(r, "AnalogOut.GenerateWaveform", type);
}

namespace
{

// TempraAnalogOutChannelInfo as the engine lays the record out.
struct AnalogOutChannelInfo
{
    // The field order and types must match the engine's record byte for byte, since its size is
    // passed to RecordArrayArg and each element is copied into it whole.
    int32_t BufferMode;
    int32_t BufferSize;
    int32_t Duration;
    int32_t LoopPosition;
    int32_t ChannelIndex;
    int32_t StopAfterLog;
    double PlaybackRate;
    double WaveformAmplitude;
    double WaveformFrequency;
    double WaveformOffset;
    qzHSTRING ReservedB;
    qzHSTRING WaveformType;
    int32_t ReservedC;
};

} // namespace

void CTempraAnalogOut::Configure(qzHTHREAD thread, qzHARRAY array)
{
    CTempraClientDriverBase& driver = Check();
    // Without an open driver the records are ignored and nothing is raised.
    if (!driver.IsOpen())
        return;
    devices::RecordArrayArg records(thread, array, sizeof(AnalogOutChannelInfo));
    if (!devices::UsableRecordsOrRaise(thread, records))
        return;
    const uint32_t count = GetCount();
    for (size_t i = 0; i < records.Count(); ++i)
    {
        AnalogOutChannelInfo info;
        std::memcpy(&info, records.Element(i), sizeof info);
        const int32_t c = info.ChannelIndex;
        // An index outside 1 to the channel count throws. The records before it stay applied, and
        // the ones after it are never read.
        if (c < 1 || static_cast<uint32_t>(c) > count)
            ThrowTempraError(kInvalidOutChannel, c);
        CTempraAnalogOutChannel* channel = Channel(c);
        if (channel == nullptr)
            ThrowTempraError(kInternalMarker, "AnalogOut.Configure", 1);
        // A playing channel is stopped first, with stop value -1.0, before any of its settings
        // change.
        if (channel->IsPlaying())
            channel->Stop(-1.0);
        channel->SetDuration(info.Duration);
        // A zero or negative rate in the record means the default rate.
        channel->SetPlaybackRate(info.PlaybackRate > 0 ? info.PlaybackRate : kDefaultPlaybackRate);
        const std::string type = devices::EngineStringText(thread, info.WaveformType);
        // An empty WaveformType leaves the channel's buffer as it was.
        if (!type.empty())
            channel->LoadGeneratedWaveform(type, info.WaveformFrequency, &info.WaveformAmplitude,
                                           &info.WaveformOffset);
        // After the load, whose own loop position this replaces.
        channel->SetLoopPosition(info.LoopPosition < 1 ? 0 : info.LoopPosition);
    }
}
