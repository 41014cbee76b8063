// The list of BaseKit's binding functions by dispatch index:
// X(index, function) for every index that Register declares. Indices that
// are not listed stay empty and raise "Internal Error" when called.
#pragma once

#define BASEKIT_BINDINGS(X)
