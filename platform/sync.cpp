#include "platform/sync.h"

#include <pthread.h>
#include <sched.h>

namespace plat {

Thread::~Thread() {
  Resume();
  Join();
}

bool Thread::Start(std::function<void()> body, ThreadPriority priority) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  if (priority == ThreadPriority::Highest) {
    // Raising the priority needs privileges on most systems; without them the thread simply
    // runs at the normal priority.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(thread_.native_handle(), SCHED_RR, &param);
  }
  return true;
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Thread::SuspendSelf() {
  std::unique_lock lock(gateMutex_);
  gate_.wait(lock, [this] { return resumes_ > 0; });
  resumes_ = 0;
}

void Thread::Resume() {
  {
    std::lock_guard lock(gateMutex_);
    ++resumes_;
  }
  gate_.notify_all();
}

}  // namespace plat
