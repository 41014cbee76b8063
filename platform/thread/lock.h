// Locks: a recursive lock where a section may be entered again by the thread
// that holds it, a plain lock everywhere else, and their scope guards.
#pragma once

#include <mutex>

namespace tessaly
{

using Lock = std::mutex;
using RecursiveLock = std::recursive_mutex;

// Holds a lock for the scope: LockGuard<Lock> guard(m_lock);
template <class L> using LockGuard = std::lock_guard<L>;
// A guard that can be released early or handed to a condition wait.
template <class L> using UniqueLock = std::unique_lock<L>;

} // namespace tessaly
