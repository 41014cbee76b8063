// CThread: an engine thread that runs one named procedure of the calling
// script with the experiment context as its argument, through the thread
// runner.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "quill/qzvm.h"

class CRteObject;

class TESSALY_EXPORT CThread
{
public:
    enum State : int32_t
    {
        Created = 0,
        Ready = 1,
        Running = 2
    };

    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Creates the engine thread in the calling thread's script; 1 on
    // success, 0 on failure.
    int32_t Init(qzHTHREAD caller);
    std::string GetThreadFunction() const { return m_entry.name; }
    // The procedure takes one Context argument; the thread is ready when
    // the script has that procedure. False when it does not, or the name
    // is longer than a procedure name can be.
    bool SetThreadFunction(const std::string& name);
    // Runs the procedure with the context in its argument; an error of the
    // run (already reported to the host) is thrown as CThreadInterrupt.
    // Nothing runs until a procedure was accepted.
    void Run(CRteObject* context);

    int32_t GetPriority() const { return m_nPriority; }
    int32_t SetPriority(int32_t priority)
    {
        m_nPriority = priority;
        return m_nPriority;
    }
    State GetState() const { return m_state; }
    qzHTHREAD GetEngineThread() const { return m_hThread; }

private:
    qzHTHREAD m_hThread = nullptr;
    qzHSCRIPT m_hScript = nullptr;
    int32_t m_nPriority = 0;
    State m_state = Created;
    QzvmEntry m_entry{};
};
