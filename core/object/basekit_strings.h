// BaseKit's numbered string table: the texts of its messages and labels.
#pragma once

#include <span>

#include "common/resource_strings.h"

// The table, ascending by number.
std::span<const ResourceString> BaseKitStrings();

// Makes BaseKit's table the module's resource instance (once; later calls do
// nothing). The table file's static registration calls it when the module is
// loaded; code that raises numbered errors calls it too, which also keeps the
// table linked into every program that uses the object model.
void EnsureBaseKitStrings();
