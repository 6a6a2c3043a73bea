/*
 * Keeps a process-wide map from class names to borrowed factories, guarded by one mutex, and the
 * per-stream tables that keep object and factory references short. Writing assigns shared objects
 * ids from 2 and factory names ids from 1; reading fills sharedObjects_ and factories_ in the same
 * order, so a later reference resolves by id. The caller drives the order: read_object, then
 * create the object and read its body, then set_object. The subclasses differ only in how
 * read_factory and write_factory encode a factory reference.
 */
#include "tavol/registry.h"

#include <mutex>
#include <ostream>
#include <utility>

#include "platform/debug.h"
#include "tavol/exception.h"
#include "tavol/istream.h"
#include "tavol/log.h"
#include "tavol/report.h"
#include "tavol/source_location.h"

namespace tavol::io {
namespace {

// Initial bucket count of every hash map here.
constexpr std::size_t kMapBuckets = 100;

struct FactoryMap {
  std::mutex lock;
  std::unordered_map<std::string, const Factory*> factories{kMapBuckets};
};

// A function-local static is built on first use, so registrations made by static initialisers in
// other translation units find it ready.
FactoryMap& factory_map() {
  static FactoryMap map;
  return map;
}

// The caller must hold map.lock.
const Factory* lookup(FactoryMap& map, const std::string& name) {
  auto found = map.factories.find(name);
  return found == map.factories.end() ? nullptr : found->second;
}

struct PrefixForm {
  std::string_view full;
  std::string_view shortForm;
};
constexpr PrefixForm kPrefixForms[] = {
    {"windows::", "win::"}, {"graphics::", "g::"}, {"mathematics::", "math::"},
    {"scene_graph::", "sg::"}, {"direct3d::", "d3d::"},
};

// Little-endian integers of a reference: read only while the stream is good (otherwise the
// stream fails, raising as its mask asks); false when the bytes are not all there.
template <class T>
bool read_le(IStream& stream, T& value) {
  unsigned char bytes[sizeof(T)];
  if (!stream.good()) {
    stream.setstate(StreamState::fail);
    return false;
  }
  if (stream.read(bytes, sizeof bytes) != sizeof bytes) return false;
  value = 0;
  // Bytes are combined from last to first: bytes 01 02 00 00 give 0x0201.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | bytes[i]);
  return true;
}

template <class T>
bool write_le(Stream& stream, T value) {
  unsigned char bytes[sizeof(T)];
  // Byte i holds bits 8i and up: 0x0201 is written as 01 02 00 00.
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  stream.write(bytes, sizeof bytes);
  return stream.good();
}

}  // namespace

// ---- the factory map ----

const Factory* register_factory(std::string_view name, const Factory* factory) {
  FactoryMap& map = factory_map();
  std::lock_guard<std::mutex> guard(map.lock);
  // operator[] inserts an empty slot for a new name, so the first registration returns null.
  const Factory*& slot = map.factories[std::string(name)];
  return std::exchange(slot, factory);
}

void unregister_factory(std::string_view name, const Factory* factory) {
  FactoryMap& map = factory_map();
  std::lock_guard<std::mutex> guard(map.lock);
  auto found = map.factories.find(std::string(name));
  // Only the same factory is removed, so a registrant that has already been replaced cannot remove
  // its successor.
  if (found != map.factories.end() && found->second == factory) map.factories.erase(found);
}

const Factory* find_factory(std::string_view name) {
  FactoryMap& map = factory_map();
  std::lock_guard<std::mutex> guard(map.lock);
  std::string key(name);
  if (const Factory* factory = lookup(map, key)) return factory;
  bool changed = false;
  for (const PrefixForm& form : kPrefixForms) {
    // Searching resumes after the inserted short form, so repeats are shortened too:
    // "graphics::graphics::X" becomes "g::g::X".
    for (std::size_t at = key.find(form.full); at != std::string::npos; at = key.find(form.full, at + form.shortForm.size())) {
      key.replace(at, form.full.size(), form.shortForm);
      changed = true;
    }
  }
  return changed ? lookup(map, key) : nullptr;
}

// previous_ is initialised from name_ after name_ has been moved in; this relies on name_ being
// declared before previous_.
FactoryRegistration::FactoryRegistration(std::string name, const Factory* factory)
    : name_(std::move(name)), factory_(factory), previous_(register_factory(name_, factory)) {}

// Removes its own entry, then restores the factory it displaced.
FactoryRegistration::~FactoryRegistration() {
  unregister_factory(name_, factory_);
  if (previous_) register_factory(name_, previous_);
}

// ---- Registry ----

void Registry::clear_all() {
  clear();
  reset();
}

// ---- BasicRegistry ----

BasicRegistry::BasicRegistry()
    : sharedObjects_(kMapBuckets), writtenObjects_(kMapBuckets), factoryIds_(kMapBuckets) {}

void BasicRegistry::clear() {
  sharedObjects_.clear();
  writtenObjects_.clear();
  // Ids 0 and 1 are reserved for null and unshared objects.
  nextObjectId_ = 2;
}

void BasicRegistry::reset() {
  factories_.clear();
  factoryIds_.clear();
}

// The id is 0 for null, 1 when not shared, the earlier id for a shared object seen before, and
// otherwise the next id. The first shared object gets 2 and the next 3; writing the first again
// writes 2 alone and returns false.
bool BasicRegistry::add_object(Stream& stream, const Object* object, const char* factoryName, bool notShared) {
  auto written = object ? writtenObjects_.find(object) : writtenObjects_.end();
  bool seen = written != writtenObjects_.end();
  std::uint32_t id = !object ? 0 : notShared ? 1 : seen ? written->second : nextObjectId_;
  if (!write_le<std::uint32_t>(stream, id) || id == 0 || (!notShared && seen)) return false;
  if (!write_factory(stream, factoryName)) return false;
  // The object is recorded only after its factory reference is written.
  if (!notShared) writtenObjects_.emplace(object, nextObjectId_++);
  return true;
}

bool BasicRegistry::read_object(IStream& stream, ObjectSlot& slot, std::uint32_t& id) {
  id = 0;
  std::uint32_t value = 0;
  // A null reference returns false with id left at 0.
  if (!read_le(stream, value) || value == 0) return false;
  id = value;
  if (value != 1) {
    auto shared = sharedObjects_.find(value);
    if (shared != sharedObjects_.end()) {
      slot.object = shared->second;
      return false;
    }
  }
  // A missing factory is logged only when the caller gave none.
  const Factory* factory = read_factory(stream, slot.factory == nullptr);
  if (!slot.factory) slot.factory = factory;
  return !(stream.state() & StreamState::fail);
}

void BasicRegistry::set_object(Object* object, std::uint32_t id) {
  // Unshared objects carry their body at every occurrence, so they are not recorded.
  if (id != 1) sharedObjects_[id] = object;
}

void BasicRegistry::forget(std::uint32_t id) {
  if (id != 1) sharedObjects_.erase(id);
}

bool BasicRegistry::skip_object(IStream& stream) {
  std::uint32_t id = 0;
  if (!read_le(stream, id) || id == 0) return false;
  if (id != 1 && sharedObjects_.count(id)) return false;
  // The factory reference is still read, so a name met here takes its id and later id references
  // stay in step.
  read_factory(stream, false);
  return !(stream.state() & StreamState::fail);
}

const Factory* BasicRegistry::read_factory_name(IStream& stream, std::uint32_t length, bool logMissing) {
  // Checked before reading, so a name never exceeds the buffer below.
  if (length == 0 || length > kMaxNameLength) {
    error_log << "Invalid factory name length (" << length << ")." << std::endl;
    InvalidFactoryNameLengthError info(length);
    stream.setstate(StreamState::fail, &info);
    return nullptr;
  }
  char name[kMaxNameLength];
  bool ok = false;
  if (!stream.good()) {
    stream.setstate(StreamState::fail);
  } else {
    ok = stream.read(name, length) == length;
  }
  if (!ok) {
    error_log << "Reading factory name failed." << std::endl;
    return nullptr;
  }
  std::string_view text(name, length);
  const Factory* factory = find_factory(text);
  // Unknown names also take an id, as null, so the ids of later names stay aligned with the
  // writer.
  factories_.push_back(factory);
  if (!factory && logMissing) warning_log << "`" << text << "' factory not found." << std::endl;
  return factory;
}

const Factory* BasicRegistry::report_invalid_id(IStream& stream, std::uint32_t id) {
  auto count = static_cast<std::uint32_t>(factories_.size());
  error_log << "Invalid factory id (" << id << ") while loading object. There are " << count
            << " factories loaded at the time." << std::endl;
  InvalidFactoryIdError info(id, count);
  stream.setstate(StreamState::fail, &info);
  return nullptr;
}

// ---- Registry1 ----

bool Registry1::write_factory(Stream& stream, const char* name) {
  // A null name is treated as empty. An empty name is never stored in factoryIds_, so it always
  // reaches the failure below.
  std::string_view text = name ? name : "";
  auto known = factoryIds_.find(std::string(text));
  if (known != factoryIds_.end()) {
    if (!write_le<std::uint32_t>(stream, 0) || !write_le<std::uint32_t>(stream, known->second)) {
      error_log << "Failed to write factory id." << std::endl;
      return false;
    }
    return true;
  }
  if (text.empty()) {
    Failure failure("Invalid attempt to store empty factory name.");
    // on_failure returns true when the user chooses Retry; the failure is thrown either way.
    if (t::on_failure(SourceLocation{"Registry1", __LINE__, "tavol::io::Registry1::write_factory"}, failure)) {
      plat::DebugBreak();
    }
    throw failure;
  }
  if (!write_name(stream, text)) {
    error_log << "Failed to write factory name." << std::endl;
    return false;
  }
  // The first name gets id 1, matching factories_[id - 1] on the reading side. The id is assigned
  // only after the name has been written.
  factoryIds_.emplace(std::string(text), static_cast<std::uint32_t>(factoryIds_.size() + 1));
  return true;
}

bool Registry1::write_name(Stream& stream, std::string_view name) {
  // A reader refuses longer names, so none is written.
  if (name.size() > kMaxNameLength) return false;
  if (!write_le(stream, static_cast<std::uint32_t>(name.size()))) return false;
  stream.write(name.data(), name.size());
  return stream.good();
}

const Factory* Registry1::read_factory(IStream& stream, bool logMissing) {
  std::uint32_t length = 0;
  if (!read_le(stream, length)) return nullptr;
  if (length > 0) return read_factory_name(stream, length, logMissing);
  std::uint32_t id = 0;
  if (!read_le(stream, id)) {
    error_log << "Failed to read factory id." << std::endl;
    return nullptr;
  }
  // Ids are 1-based: with 3 factories, id 3 gives factories_[2], and 0 or 4 is invalid.
  if (id >= 1 && id <= factories_.size()) return factories_[id - 1];
  return report_invalid_id(stream, id);
}

// ---- Q4RwRegistry1 ----

bool Q4RwRegistry1::write_factory(Stream&, const char*) { throw_not_implemented(); }

const Factory* Q4RwRegistry1::read_factory(IStream& stream, bool logMissing) {
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t length = 0;
  // The no-factory marker returns null without a log entry or a failed stream. A length of 0 is
  // passed on and rejected by read_factory_name.
  if (!read_le(stream, length) || length == kNone) return nullptr;
  return read_factory_name(stream, length, logMissing);
}

// ---- Q4RwRegistry2 ----

bool Q4RwRegistry2::write_factory(Stream&, const char*) { throw_not_implemented(); }

const Factory* Q4RwRegistry2::read_factory(IStream& stream, bool logMissing) {
  constexpr std::uint16_t kNamed = 0xFFFF;
  std::uint16_t index = 0;
  if (!read_le(stream, index)) return nullptr;
  if (index == kNamed) {
    std::uint32_t length = 0;
    if (!read_le(stream, length)) {
      error_log << "Failed to read factory name length." << std::endl;
      return nullptr;
    }
    return read_factory_name(stream, length, logMissing);
  }
  // Widened before adding so the sum stays exact; with 3 factories, index 2 gives id 3 and
  // factories_[2].
  std::uint32_t id = index + 1u;
  if (id <= factories_.size()) return factories_[index];
  return report_invalid_id(stream, id);
}

}  // namespace tavol::io
