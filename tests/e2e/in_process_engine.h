// The real engine (TrialCore.so over Quill.so and the modules beside it)
// loaded into the test's own process, as tessaly-run loads it, for tests
// that must reach the modules' state while a script runs.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "host/iquill_engine.h"
#include "platform/module/module.h"

namespace e2e
{

class InProcessEngine
{
public:
    InProcessEngine() = default;
    InProcessEngine(const InProcessEngine&) = delete;
    InProcessEngine& operator=(const InProcessEngine&) = delete;
    ~InProcessEngine()
    {
        if (m_host)
        {
            m_host->SetDebugOutputCallback(nullptr, nullptr);
            m_host->Release();
        }
        if (m_engine)
            m_engine->Release();
        if (m_unknown)
            m_unknown->Release();
    }

    // Loads the library and takes its engine and host interfaces, with the
    // host's debug output kept for DebugOutput; false with the reason.
    bool Open(const std::filesystem::path& trialCore, std::string& why)
    {
        if (!m_library.Open(trialCore))
        {
            why = m_library.GetError();
            return false;
        }
        auto getEngine = m_library.SymbolAs<tessaly::GetQuillEngineFunction>("GetQuillEngine");
        if (!getEngine)
        {
            why = "no GetQuillEngine";
            return false;
        }
        tessaly::HRESULT result = tessaly::HrFail;
        m_unknown = getEngine(&result);
        void* queried = nullptr;
        if (!m_unknown || m_unknown->QueryInterface(tessaly::IID_IQuillEngine, &queried) != tessaly::HrOk)
        {
            why = "no engine (result " + std::to_string(result) + ")";
            return false;
        }
        m_engine = static_cast<tessaly::IQuillEngine*>(queried);
        if (m_unknown->QueryInterface(tessaly::IID_IQuillEngineHost, &queried) != tessaly::HrOk)
        {
            why = "no engine host";
            return false;
        }
        m_host = static_cast<tessaly::IQuillEngineHost*>(queried);
        // The output comes from the engine's threads (a presenting thread
        // reports a late frame), while the test reads it.
        m_host->SetDebugOutputCallback(
            [](void* data, const char* text)
            {
                auto* self = static_cast<InProcessEngine*>(data);
                std::lock_guard lock(self->m_outputLock);
                self->m_output += text;
            },
            this);
        return true;
    }

    // The host's debug output so far.
    std::string DebugOutput() const
    {
        std::lock_guard lock(m_outputLock);
        return m_output;
    }

    bool IsLibraryLoaded() const { return m_library.IsOpen(); }
    tessaly::IQuillEngine* Engine() const { return m_engine; }
    tessaly::IQuillEngineHost* Host() const { return m_host; }

private:
    tessaly::Module m_library;
    tessaly::IUnknown* m_unknown = nullptr;
    tessaly::IQuillEngine* m_engine = nullptr;
    tessaly::IQuillEngineHost* m_host = nullptr;
    mutable std::mutex m_outputLock;
    std::string m_output;
};

} // namespace e2e
