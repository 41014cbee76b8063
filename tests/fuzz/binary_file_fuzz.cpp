// The binary data file's reader: any bytes as a compound file, every stream
// decoded. A file that is not one fails with its reason.
#include <cstdint>
#include <string>

#include "design/datafile/binary_file_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tessaly::datafile::StoredFile file;
    std::string error;
    (void)tessaly::datafile::ReadStoredFile(fuzz::WriteInput("data.tsdx3", data, size), file, error);
    return 0;
}
