// A context of one level whose attributes a test or benchmark sets
// directly, standing in for the experiment's context wherever only context
// values are read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/runtime/simple_context.h"

namespace tessaly
{

class FakeContext : public CSimpleContext
{
public:
    std::map<std::string, std::string> values;
    bool GetAttrib(const std::string& name, std::string& value, int32_t report) override;
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        values[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return values.count(name) != 0; }
    void GetAttribNames(std::vector<std::string>& names, bool) override
    {
        for (const auto& [name, value] : values)
            names.push_back(name);
    }
};

} // namespace tessaly
