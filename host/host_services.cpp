#include "host/host_services.h"

#include <chrono>
#include <cstdlib>
#include <thread>

// BaseKit's services of the run loop, the thread runner and the
// experiment's files. They are bound weakly: the host runs (with the
// stand-ins below) against a BaseKit that does not provide them yet.
extern "C" __attribute__((weak)) void RteYield(bool full);
extern "C" __attribute__((weak)) intptr_t qzxThreadSignalError(qzHTHREAD thread, int32_t number,
                                                               const char* text, int32_t line, int32_t column,
                                                               int32_t fatal);
extern "C" __attribute__((weak)) void qzxSetDataSections(const tessaly::xml::XmlNode* node);
extern "C" __attribute__((weak)) void qzxInitRuntimeVersion(int32_t major, int32_t minor, int32_t internal,
                                                            int32_t build, int32_t patch,
                                                            int32_t servicePack);
extern "C" __attribute__((weak)) std::string qzxGetOutputFiles();
extern "C" __attribute__((weak)) void qzxGetMyExperimentsFolder(std::string& folder);

namespace
{

void Yield(bool full)
{
    if (RteYield)
    {
        RteYield(full);
    }
}

void ThreadSignalError(qzHTHREAD thread, int32_t number, const char* text, int32_t line, int32_t column,
                       bool fatal)
{
    if (qzxThreadSignalError)
    {
        qzxThreadSignalError(thread, number, text, line, column, fatal ? 1 : 0);
        return;
    }
    // Without BaseKit's runner the thread is interrupted with the number
    // directly; the host's run-time error callback supplies the text.
    QzvmControl(thread, QZCT_INTERRUPT, fatal ? 0 : 1, number);
}

void SetDataSections(const tessaly::xml::XmlNode* node)
{
    if (qzxSetDataSections)
    {
        qzxSetDataSections(node);
    }
}

void InitRuntimeVersion(int32_t major, int32_t minor, int32_t internal, int32_t build, int32_t patch,
                        int32_t servicePack)
{
    if (qzxInitRuntimeVersion)
    {
        qzxInitRuntimeVersion(major, minor, internal, build, patch, servicePack);
    }
}

std::string GetOutputFiles()
{
    return qzxGetOutputFiles ? qzxGetOutputFiles() : std::string();
}

std::string GetMyExperimentsFolder()
{
    if (qzxGetMyExperimentsFolder)
    {
        std::string folder;
        qzxGetMyExperimentsFolder(folder);
        return folder;
    }
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    std::string base;
    if (documents && *documents)
    {
        base = documents;
    }
    else
    {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/Documents";
    }
    return base + "/My Experiments/3.0";
}

void SleepMilliseconds(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The cursor and the keyboard state belong to the display back-end; with
// none loaded there is nothing to restore.
void RestoreInputState() {}

} // namespace

ScriptHostServices ScriptHostServices::Default()
{
    return ScriptHostServices{
        &Yield,          &ThreadSignalError,      &SetDataSections,   &InitRuntimeVersion,
        &GetOutputFiles, &GetMyExperimentsFolder, &SleepMilliseconds, &RestoreInputState};
}
