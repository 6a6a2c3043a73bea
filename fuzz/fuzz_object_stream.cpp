// Reads an object stream from arbitrary bytes: the header reader (with and without exceptions),
// then object and factory references through whatever registry the header attached, then the
// rest of the payload. Failures may be raised as tavol exceptions; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tavol/Registry1"
#include "tavol/exception.h"
#include "tavol/log.h"

namespace {

struct Thing : tavol::io::Object {};

tavol::io::FactoryOf<Thing> g_thing;

void read_references(tavol::io::IStream& in) {
  auto* registry = dynamic_cast<tavol::io::BasicRegistry*>(in.registry());
  if (!registry) return;
  Thing spare;
  for (int i = 0; i < 64 && !in.failed(); ++i) {
    tavol::io::ObjectSlot slot;
    std::uint32_t id = 0;
    if (i % 7 == 3) {
      if (registry->skip_object(in)) {
        char body;
        in.read_some(&body, 1);
      }
      continue;
    }
    if (registry->read_object(in, slot, id)) {
      // A body of one byte; shared objects are recorded as the stream would.
      char body;
      in.read_some(&body, 1);
      registry->set_object(&spare, id);
    }
  }
}

void run(const std::uint8_t* data, std::size_t size, std::uint32_t mask) {
  auto* block = static_cast<char*>(std::malloc(size ? size : 1));
  if (!block) return;
  if (size) std::memcpy(block, data, size);
  tavol::io::MemBuf buffer;
  buffer.set_buffer(block, size, size);
  tavol::io::IStream in(&buffer);
  try {
    in.exceptions(mask);
    in.read_header();
    read_references(in);
    char rest[512];
    while (in.good() && in.read_some(rest, sizeof rest) == sizeof rest) {
    }
    in.close();
  } catch (const tavol::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing is logged: the log file would grow with every input.
  tavol::log_global_settings().disableCount = 1;
  tavol::io::register_factory("abc", &g_thing);
  tavol::io::register_factory("g::Image", &g_thing);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(data, size, 0);
  run(data, size, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
  return 0;
}
