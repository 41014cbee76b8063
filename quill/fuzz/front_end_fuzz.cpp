// libFuzzer target over the front end (built with TESSALY_FUZZ=ON and clang).
#include "quill/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quill::FuzzFrontEnd(data, size);
    return 0;
}
