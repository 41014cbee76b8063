// A stand-in for the script host in the launcher's tests. Its "scripts" are
// lines of commands, run in the current folder:
//   write PATH TEXT       writes TEXT and a line end to PATH (folders made)
//   temporary PATH TEXT   writes TEXT as a killed writer of the system's own
//                         leaves its temporary file (marked, not listed)
//   fill PATH BYTES       writes BYTES pseudo-random bytes to PATH
//   compile-error TEXT    fails as a compile error (number 1001) with TEXT
//   run-error N TEXT      fails as a run-time error N with TEXT
//   wait-for PATH         waits (at most a minute) until PATH exists
//   crash                 kills the whole process, as a power cut or kill -9 would
// Anything else is ignored.
#include "host/iquill_engine.h"
#include "platform/export.h"
#include "platform/file/replace_file.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

using namespace tessaly;

class FakeEngine final : public IQuillEngine
{
public:
    HRESULT QueryInterface(const InterfaceId& iid, void** object) override
    {
        if (!object)
            return HrPointer;
        if (iid == IID_IUnknown || iid == IID_IQuillEngine)
        {
            *object = static_cast<IQuillEngine*>(this);
            AddRef();
            return HrOk;
        }
        *object = nullptr;
        return HrNoInterface;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // No type library, as the real engine has none.
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return HrPointer;
        *count = 1;
        return HrOk;
    }
    HRESULT GetTypeInfo(uint32_t, uint32_t, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return HrFail;
    }
    HRESULT GetIDsOfNames(const InterfaceId&, const char* const*, uint32_t, uint32_t, int32_t*) override
    {
        return HrFail;
    }
    HRESULT Invoke(int32_t, const InterfaceId&, uint32_t, uint16_t, void*, void*, ExceptionInfo*,
                   uint32_t*) override
    {
        return HrFail;
    }

    HRESULT Compile(const char*, int32_t* errorLine, int32_t* errorColumn, std::string* errorText,
                    VARIANT_BOOL* succeeded) override
    {
        if (!succeeded)
            return HrPointer;
        if (errorLine)
            *errorLine = 0;
        if (errorColumn)
            *errorColumn = 0;
        if (errorText)
            errorText->clear();
        *succeeded = VariantTrue;
        return HrOk;
    }

    HRESULT Run(const char* scriptText, int32_t* errorLine, int32_t* errorNumber, std::string* errorText,
                std::string* outputFiles, VARIANT_BOOL* succeeded) override
    {
        if (!succeeded)
            return HrPointer;
        int32_t number = 0;
        int32_t line = 0;
        std::string text;
        std::string files;
        std::istringstream script(scriptText ? scriptText : "");
        std::string command;
        int32_t lineNo = 0;
        for (std::string row; std::getline(script, row);)
        {
            ++lineNo;
            std::istringstream in(row);
            in >> command;
            std::string rest;
            if (command == "write" || command == "append" || command == "fill" || command == "temporary")
            {
                std::string path;
                in >> path;
                std::getline(in >> std::ws, rest);
                std::filesystem::path p(path);
                if (p.has_parent_path())
                    std::filesystem::create_directories(p.parent_path());
                std::ofstream out(p,
                                  command == "append" ? std::ios::binary | std::ios::app : std::ios::binary);
                if (command != "fill")
                    out << rest << "\n";
                else
                {
                    uint64_t count = std::stoull(rest);
                    uint32_t x = 12345;
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        x = x * 1103515245u + 12345u;
                        out.put(static_cast<char>(x >> 16));
                    }
                }
                out.close();
                // What a writer of the system's own left under a temporary
                // name when it was killed: marked as such, not listed.
                if (command == "temporary")
                {
                    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0)
                    {
                        (void)tessaly::MarkTemporary(fd);
                        ::close(fd);
                    }
                    continue;
                }
                files += (files.empty() ? "" : ";") + path;
            }
            else if (command == "link")
            {
                // A link the run leaves in its folder: link TARGET NAME.
                std::string target;
                std::string name;
                in >> target >> name;
                std::error_code ec;
                std::filesystem::create_symlink(target, name, ec);
            }
            else if (command == "wait-for")
            {
                // Waits (at most a minute) until the test makes a file: a run
                // held part way while something else happens beside it.
                std::string name;
                in >> name;
                for (int i = 0; i < 60000 && !std::filesystem::exists(name); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            else if (command == "crash")
                ::raise(SIGKILL); // a run killed part way: nothing after this happens
            else if (command == "compile-error")
            {
                std::getline(in >> std::ws, text);
                number = 1001;
                line = lineNo;
                break;
            }
            else if (command == "run-error")
            {
                in >> number;
                std::getline(in >> std::ws, text);
                line = lineNo;
                break;
            }
        }
        if (errorLine)
            *errorLine = line;
        if (errorNumber)
            *errorNumber = number;
        if (errorText)
            *errorText = text;
        if (outputFiles)
            *outputFiles = files;
        *succeeded = number == 0 ? VariantTrue : VariantFalse;
        return HrOk;
    }

private:
    std::atomic<uint32_t> m_refs{1};
};

} // namespace

TESSALY_C_EXPORT IUnknown* GetQuillEngine(HRESULT* result)
{
    auto* engine = new FakeEngine;
    void* queried = nullptr;
    HRESULT hr = engine->QueryInterface(IID_IQuillEngine, &queried);
    engine->Release();
    if (result)
        *result = hr;
    return static_cast<IQuillEngine*>(queried);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QuillRuntimeVersionPersist;
}
