/*
 * One atomic int holds the backend, -1 until chosen; the first CurrentBackend call fills it from
 * ENGINE_BACKEND unless SelectBackend has already stored one.
 */
#include "platform/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

std::atomic<int> g_backend{-1};

int FromEnvironment() {
  const char* name = std::getenv("ENGINE_BACKEND");
  if (name && std::strcmp(name, "headless") == 0) return static_cast<int>(Backend::Headless);
  return static_cast<int>(Backend::Sdl);
}

}  // namespace

Backend CurrentBackend() {
  int value = g_backend.load(std::memory_order_acquire);
  if (value < 0) {
    int expected = -1;
    // Only replaces -1, so a value stored meanwhile by SelectBackend or another caller wins.
    g_backend.compare_exchange_strong(expected, FromEnvironment());
    value = g_backend.load(std::memory_order_acquire);
  }
  return static_cast<Backend>(value);
}

void SelectBackend(Backend backend) { g_backend.store(static_cast<int>(backend), std::memory_order_release); }

}  // namespace plat
