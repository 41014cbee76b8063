// What the script host asks of BaseKit and of the machine beyond the
// engine: the run loop's yield, signalling an error on a script thread,
// the run's data sections, run-time version and output files, the user's
// experiments folder, the short sleep of the clock check and restoring the
// cursor and keyboard after a run. Tests replace single members.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "host/iquill_engine.h"
#include "platform/xml/xml_document.h"
#include "quill/qzvm.h"

struct ScriptHostServices
{
    // One pass of the run loop; may throw the run's errors.
    void (*yield)(bool full);
    // Runs the script's Main to its end through BaseKit's thread runner, so
    // that the debugger can stop it and hold it while the run is paused;
    // an error is reported once to the instance's run-time error callback,
    // then its number is returned (0: none).
    int32_t (*runThread)(qzHTHREAD thread);
    // Records a run-time error on a script thread that BaseKit's thread
    // runner runs (Main or a nested one) for the engine to raise.
    void (*threadSignalError)(qzHTHREAD thread, int32_t number, const char* text, int32_t line,
                              int32_t column, bool fatal);
    // The run's object definitions (null: none).
    void (*setDataSections)(const tessaly::xml::XmlNode* node);
    void (*initRuntimeVersion)(int32_t major, int32_t minor, int32_t internal, int32_t build, int32_t patch,
                               int32_t servicePack);
    // The output files of the run, joined by ";".
    std::string (*getOutputFiles)();
    // What the run could not do with its data, one line each (null: none).
    std::string (*getRunNotices)();
    std::string (*getMyExperimentsFolder)();
    void (*sleepMilliseconds)(uint32_t ms);
    // The flag whose setting ends the run at its next pass (null: none).
    void (*setStopRequest)(const volatile std::sig_atomic_t* flag);
    // Releases the cursor confinement, shows the cursor and releases the
    // Shift, Control and Alt keys.
    void (*restoreInputState)();
    // The type information of interface `iid` from the type library file
    // `library` (null when it does not load or has none). This system has no
    // type libraries: the default finds none.
    tessaly::ITypeInfo* (*loadTypeInfo)(const std::string& library, const tessaly::InterfaceId& iid);
    // The system's kernel release, major and minor (uname).
    void (*getSystemVersion)(int32_t* major, int32_t* minor);
    // The script thread's priority and the pacing of timed waits for the
    // run: begin returns an opaque scope that end puts back (null: none).
    void* (*beginRunTiming)();
    void (*endRunTiming)(void* scope);
    // The flag whose setting ends what still waits for a person while the
    // engine goes away after a run (the ended run's control panel); null:
    // none.
    void (*setEndRequest)(const volatile std::sig_atomic_t* flag) = nullptr;

    // BaseKit's functions where the loaded BaseKit provides them, and the
    // host's own stand-ins where it does not.
    static ScriptHostServices Default();
};
