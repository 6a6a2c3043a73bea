// Recursive critical sections and threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

// A lock that the owning thread may enter again; every Enter needs its Leave.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for the life of a scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

enum class ThreadPriority { Normal, Highest };

// A thread that can suspend itself until another thread resumes it. Suspension is cooperative:
// only the thread itself calls SuspendSelf, at a point where it holds no lock.
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread running body; false when it could not be created.
  bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
  bool Running() const { return thread_.joinable(); }
  void Join();

  // Called by the thread itself: waits until Resume is called (returns at once when a
  // Resume came first).
  void SuspendSelf();
  void Resume();

 private:
  std::thread thread_;
  std::mutex gateMutex_;
  std::condition_variable gate_;
  int resumes_ = 0;
};

}  // namespace plat
