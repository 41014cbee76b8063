// The text data log's reader and the conversion behind it: any bytes as a
// log, converted into a binary data file and an export. A log that is not
// one fails with its error; nothing may crash or hang.
#include <cstdint>

#include "design/datafile/data_file_converter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tessaly::datafile::ConvertRequest request;
    request.textLogName = fuzz::WriteInput("log.txt", data, size);
    request.binaryFileName = (fuzz::Folder() / "log.tsdx3").string();
    request.writeExport = true;
    request.exportFileName = (fuzz::Folder() / "log-Export.txt").string();
    (void)tessaly::datafile::ConvertDataFile(request);
    return 0;
}
