/*
 * Gives each test a folder under the system temporary folder, named from the process id and the
 * current test's name. The folder is cleared and created on construction and removed on
 * destruction.
 */
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace tessaly
{

TempFolder::TempFolder()
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    m_path = std::filesystem::temp_directory_path() /
             ("tessaly_" + std::to_string(getpid()) + "_" + (test ? test->name() : "folder"));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ec);
}

} // namespace tessaly
