// A file-size limit (RLIMIT_FSIZE) reached by a write: by default the kernel
// ends the process with SIGXFSZ, silently and mid-line. Every program
// ignores it instead, so that the write fails with EFBIG and its writer
// reports the file and the system's reason as for a full disk, keeping what
// was written so far.
#pragma once

namespace tessaly
{

// Called first thing in every program's main. Threads and child processes
// started later inherit the disposition.
void IgnoreFileSizeSignal();

} // namespace tessaly
