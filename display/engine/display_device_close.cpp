// The display's timing dumps, written when it closes: the recorded vertical
// blanks, the device's flip requests, the target's flip requests with their
// frame statistics, and the target's presentation history. Each dump goes
// to the debug output, to a file in the data folder, or both, as the
// display's context values ask; a request whose times cannot be trusted
// says so in its line.
#include <filesystem>
#include <limits>

#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "display/engine/display_device.h"
#include "display/engine/runtime_logger.h"
#include "platform/clock/counter.h"

namespace
{

// True when the context value is set and not one of the false words.
bool IsOn(const std::string& name)
{
    // An empty value counts as off without being handed to qzxGetLogical.
    const std::string text = qzxGetContextValue(name);
    return !text.empty() && qzxGetLogical(text);
}

void PrintStatistics(std::string& line, const DxTarget::FrameStatistics* s)
{
    // A missing statistics block prints the default-constructed values, so each row keeps the five
    // columns per block that the header expects.
    const DxTarget::FrameStatistics none;
    if (!s)
        s = &none;
    line += tessaly::Format("\t%i\t%i\t%i\t%I64u\t%I64u", static_cast<int32_t>(s->presentCount),
                            static_cast<int32_t>(s->presentRefreshCount),
                            static_cast<int32_t>(s->syncRefreshCount), static_cast<uint64_t>(s->syncTimeNs),
                            static_cast<uint64_t>(s->syncGpuTime));
}

// The first eight times of a target request, as both target dumps begin.
std::string TargetTimes(DxTarget::IFlipRequest& r)
{
    // The order of these eight times matches the first eight header names, Request through
    // VerticalBlank. The debug dump at the end of WriteTimingDumps prints the same eight times on
    // their own.
    return tessaly::Format("%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u", r.GetRequestTime(),
                           r.GetStartTime(), r.GetRenderedTime(), r.GetPresentCallTime(),
                           r.GetPresentReturnTime(), r.GetGpuDoneTime(), r.GetPresentedTime(),
                           r.GetVerticalBlankTime());
}

// There are 25 columns: eight times, QPF, three blocks of five statistics, then TimingSuspect.
// Each row has the same layout: TargetTimes, the frequency, the request, present and presented
// statistics in that order, then the suspect flag.
constexpr const char* kTargetHeader =
    "Request\tRenderBefore\tRenderAfter\tPresentBefore\tPresentAfter\tGPURenderAfter\tComplete\tVerticalBlank"
    "\t"
    "QPF\tRequestPresentCount\tRequestPresentRefreshCount\tRequestSyncRefreshCount\tRequestSyncQPCTime\t"
    "RequestSyncGPUTime\tRenderPresentCount\tRenderPresentRefreshCount\tRenderSyncRefreshCount\t"
    "RenderSyncQPCTime\tRenderSyncGPUTime\tCompletePresentCount\tCompletePresentRefreshCount\t"
    "CompleteSyncRefreshCount\tCompleteSyncQPCTime\tCompleteSyncGPUTime\tTimingSuspect";

} // namespace

std::string CDisplayDevice::DumpFileName(const std::string& suffix, bool target)
{
    // An empty result means no file; an empty suffix gives one without reading the basename.
    if (suffix.empty())
        return {};
    std::string name = qzxGetContextValue("DataFile.Basename") + suffix;
    if (target)
    {
        // The tag goes before the last dot. For example, basename "Run1" and suffix "-vb.txt" give
        // "Run1-vb-DxTarget.txt". A name with no dot gets the tag at its front.
        const size_t dot = name.rfind('.');
        name.insert(dot == std::string::npos ? 0 : dot, "-DxTarget");
    }
    // The name comes from the run's settings: it names a file in the data
    // folder and nothing elsewhere.
    if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos ||
        name == "." || name == "..")
    {
        qzxDebugPrint("%s: the dump file name \"%s\" leads out of the data folder; it is not written",
                      GetName(), name);
        return {};
    }
    // Without a data folder the name is empty, so only the debug output, if asked for, is written.
    const std::filesystem::path folder = DisplayDataFolder();
    if (folder.empty())
        return {};
    return (folder / name).string();
}

void CDisplayDevice::WriteTimingDumps()
{
    // A device whose open never reached the back-end has nothing to dump.
    if (!m_pDD)
        return;
    // The cutoff is read as a long, narrowed to 32 bits, then widened. Only entries later than it
    // are printed, so 0 keeps every time above zero, and -1 becomes 4294967295.
    const uint64_t after = static_cast<uint32_t>(qzxGetContextValueLong(GetName() + ".DumpAfterMicro"));
    const std::string vbFile =
        DumpFileName(qzxGetContextValue(GetName() + ".DumpVerticalBlank.FileSuffix"), false);
    const bool vbDebug = IsOn(GetName() + ".DumpVerticalBlank");
    if (vbDebug || !vbFile.empty())
    {
        CRuntimeLogger log(vbDebug, vbFile);
        // The count is taken once, and each entry is read under its own short lock, so printing
        // never holds the object lock.
        size_t count;
        {
            std::lock_guard lock(GetObjectLock());
            count = m_verticalBlankTimes.size();
        }
        uint64_t previous = 0;
        for (size_t i = 0; i < count; ++i)
        {
            uint64_t time;
            {
                std::lock_guard lock(GetObjectLock());
                // If the list shrank after the count was taken, the missing entries read as the
                // largest int64 value.
                time = i < m_verticalBlankTimes.size()
                           ? m_verticalBlankTimes[i]
                           : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            }
            // Each time's gap from the entry before is narrowed to int32. For times 1000 and 17667
            // the gap is 16667. The first entry always shows 0. The previous time also moves past
            // entries that are not printed, so the first printed line still shows its real gap.
            const int32_t difference = i == 0 ? 0 : static_cast<int32_t>(time - previous);
            previous = time;
            if (time > after)
                log.Print("%I64u\t%i", time, difference);
        }
    }

    const std::string flipSuffix = qzxGetContextValue(GetName() + ".DumpFlipRequests.FileSuffix");
    const bool flipDebug = IsOn(GetName() + ".DumpFlipRequests");
    if (flipDebug || !flipSuffix.empty())
    {
        CRuntimeLogger log(flipDebug, DumpFileName(flipSuffix, false));
        if (!m_dumpFlipRequests.empty())
        {
            // The count line is printed only when there is no cutoff.
            if (after == 0)
                log.Print("Dumping %i flip requests", static_cast<int32_t>(m_dumpFlipRequests.size()));
            log.Print(
                "Requested\tExecuted\tAcknowledged\tCompleted\tNextTargetRefresh\tLastRefresh\tSuspect");
            for (const CRef<CFlipRequest>& r : m_dumpFlipRequests)
                if (r->m_tRequested > after)
                    log.Print("%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%i", r->m_tRequested, r->m_tExecuted,
                              r->m_tAcknowledged, r->m_tCompleted, r->m_tNextTargetRefresh, r->m_tLastRefresh,
                              r->m_nSuspicion);
        }
    }
    // The counter frequency goes into the QPF column of every target row, so the times can be
    // turned into seconds.
    const uint64_t frequency = tessaly::PerformanceFrequency();
    if (flipDebug || !flipSuffix.empty())
    {
        // The target dump uses the same setting as the device's flip dump, in a file with the
        // -DxTarget tag.
        CRuntimeLogger log(flipDebug, DumpFileName(flipSuffix, true));
        if (!m_dumpDxFlipRequests.empty())
        {
            if (after == 0)
                log.Print("Dumping %i flip requests", static_cast<int32_t>(m_dumpDxFlipRequests.size()));
            log.WriteLine(kTargetHeader);
            for (const CDxPtr<DxTarget::IFlipRequest>& r : m_dumpDxFlipRequests)
            {
                if (static_cast<uint64_t>(r->GetRequestTime()) <= after)
                    continue;
                std::string line = TargetTimes(*r.Get()) + tessaly::Format("\t%I64u", frequency);
                PrintStatistics(line, r->GetRequestStatistics());
                PrintStatistics(line, r->GetPresentStatistics());
                PrintStatistics(line, r->GetPresentedStatistics());
                line += tessaly::Format("\t%i", r->IsTimingSuspect() ? 1 : 0);
                log.WriteLine(line);
            }
        }
    }

    // This dump goes only to the debug object. It lists the flip requests the target still holds,
    // rather than the kept list, with no header and no cutoff.
    CDebug* debug = qzxGetDebugObjectPtr(false);
    if (m_pDxTarget && debug && qzxGetContextValueLong("Debug.DumpDisplayUpdate.Enabled") != 0)
    {
        const uint32_t count = m_pDxTarget->GetFlipRequestCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            // Null entries from the target are skipped.
            CDxPtr<DxTarget::IFlipRequest> r(m_pDxTarget->GetFlipRequest(static_cast<int32_t>(i)));
            if (r)
                debug->Print(TargetTimes(*r.Get()));
        }
    }
}
