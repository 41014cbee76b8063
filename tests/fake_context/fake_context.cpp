// A context of one level for tests and benchmarks.
#include "tests/fake_context/fake_context.h"

namespace tessaly
{

bool FakeContext::GetAttrib(const std::string& name, std::string& value, int32_t)
{
    auto it = values.find(name);
    if (it == values.end())
        return false;
    value = it->second;
    return true;
}

} // namespace tessaly
