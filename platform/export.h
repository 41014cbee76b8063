// Symbol visibility for the shared deliverables: everything is hidden unless
// marked, so that modules exporting the same names never bind to each other.
#pragma once

#define TESSALY_EXPORT __attribute__((visibility("default")))

// A C entry point with a fixed name (Init, Register, RuntimeCallback, ...).
#define TESSALY_C_EXPORT extern "C" TESSALY_EXPORT
