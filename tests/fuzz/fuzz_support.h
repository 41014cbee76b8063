// Shared help of the fuzz targets: a folder of the process's own for readers
// that take a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz
{

// A fresh folder under the temporary folder, made once per process and
// removed when it ends.
inline const std::filesystem::path& Folder()
{
    struct Made
    {
        std::filesystem::path path;
        Made()
        {
            path = std::filesystem::temp_directory_path() / ("tessaly-fuzz-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
        }
        ~Made()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Made made;
    return made.path;
}

// The input as the file `name` in the folder; its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = Folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
}

} // namespace fuzz
