// Shared test support for the design lists: a fixture that seeds the random
// orders, records the procedures a run calls, and releases every object at
// the end; a log target that writes the text data log's bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/random_number_generator.h"
#include "design/datafile/data_file.h"
#include "design/lists/context.h"
#include "design/lists/factor.h"

namespace designtest
{
// A data file writing the run's text log into a folder of its own; the
// test reads back what reached the file.
class DataLog
{
public:
    DataLog();
    ~DataLog();
    CDataFile* File() const { return m_pFile; }
    // The file's bytes, byte-order mark first.
    std::string Bytes() const;
    // The same as UTF-8 text with LF line ends, for readable failures.
    std::string Text() const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
    CDataFile* m_pFile;
};

// A UTF-16LE file after its byte-order mark, as UTF-8 with LF line ends.
std::string Utf16FileText(const std::string& path);

// A file of the tests' fixture folder.
std::string FixturePath(const std::string& name);

// The message of the error f raises, or "(no error)".
template <class F> std::string ErrorOf(F&& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        return e.ErrMsg();
    }
    return "(no error)";
}

class DesignTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A named list with the given levels (weight 1 each) and the attribute
    // columns, all values "???".
    CFactor* MakeList(const std::string& name, std::initializer_list<std::string> levels,
                      std::initializer_list<std::string> attributes = {});
    CContext* MakeContext();
    // Shuts down and lets go of every design object still alive.
    static void ReleaseDesignObjects();
    void Seed(uint32_t seed) { m_random->SetSeed(seed); }
    // The level names a run of the list draws, through its order.
    static std::vector<std::string> Draw(CFactorSpace* space, int count);

    // Every procedure a run called, with the context's level at the call.
    std::vector<std::string> calls;
    // Runs inside each procedure call, after it is recorded.
    std::function<void(const std::string&, CContext*)> onProcedure;

private:
    static void Runner(const std::string& procedure, CContext* context, qzHTHREAD thread);
    static DesignTest* ms_current;
    std::unique_ptr<CRandomNumberGenerator> m_random;
};
} // namespace designtest
