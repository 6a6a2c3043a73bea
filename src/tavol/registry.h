// Factory registries of object streams. A serialised object names the class that creates it by
// a factory reference and may be shared by an object reference; the registry that the header
// reader attaches to a stream keeps the tables that make these references short. The three
// registries differ only in how a factory reference is encoded (little-endian):
//
//   Registry1      headerless streams (the only one that writes): u32 n, then n name bytes
//                  (the factory takes the next id); n = 0: u32 id of a factory met earlier
//   Q4RwRegistry1  "rw1" streams: u32 n, then n name bytes; n = 0xFFFFFFFF: no factory
//   Q4RwRegistry2  "rw2" streams: u16 i, the 0-based index of a factory met earlier;
//                  i = 0xFFFF: u32 n and n name bytes follow (the factory takes the next id)
//
// A name has 1 to 4096 bytes. An object reference is a u32 id: 0 null, 1 an object that is not
// shared (its factory reference and body follow), any other value a shared object whose first
// occurrence is followed by its factory reference and body. Ids of shared objects written here
// count up from 2 within one stream.
//
// Factories are found by class name in the factory map (find_factory); a name with long
// namespace prefixes is retried in their short forms ("graphics::" as "g::", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavol::io {

class Stream;
class IStream;

// An object that an object stream can create.
class Object {
 public:
  virtual ~Object() = default;
};

// Creates the objects of one class.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual Object* create() const = 0;
};

template <class T>
class FactoryOf final : public Factory {
 public:
  Object* create() const override { return new T(); }
};

// ---- the factory map ----

// Serves name with factory (borrowed; it must stay alive while registered); the factory that
// served it before, or null.
const Factory* register_factory(std::string_view name, const Factory* factory);
// Removes name when factory serves it.
void unregister_factory(std::string_view name, const Factory* factory);
// The factory serving name, retried with the long prefixes "windows::", "graphics::",
// "mathematics::", "scene_graph::" and "direct3d::" replaced by "win::", "g::", "math::",
// "sg::" and "d3d::"; null when none does.
const Factory* find_factory(std::string_view name);

// Keeps a factory registered for its own lifetime.
class FactoryRegistration {
 public:
  FactoryRegistration(std::string name, const Factory* factory);
  ~FactoryRegistration();
  FactoryRegistration(const FactoryRegistration&) = delete;
  FactoryRegistration& operator=(const FactoryRegistration&) = delete;

 private:
  std::string name_;
  const Factory* factory_;
  const Factory* previous_;
};

// ---- registries ----

// Where an object reference leads: the object (a shared one met before) and the factory that
// creates it. A factory given beforehand is kept; a missing one is then not logged.
struct ObjectSlot {
  Object* object = nullptr;
  const Factory* factory = nullptr;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // clear, then reset.
  virtual void clear_all();
  // Forgets the objects read and written.
  virtual void clear() = 0;
  // Forgets the factories read and written.
  virtual void reset() = 0;
  // Writes a reference to object; true when the caller is to write its body next. A null
  // object writes id 0, a shared object written before its id alone (both give false).
  virtual bool add_object(Stream& stream, const Object* object, const char* factoryName, bool notShared) = 0;
  // Reads an object reference into slot. true when the caller is to create the object with the
  // slot's factory (which may be null when the name is unknown), read its body and call
  // set_object; false for a null object, a shared object met before (slot.object is set) and
  // a failed read. id receives the reference's id (0 when none was read).
  virtual bool read_object(IStream& stream, ObjectSlot& slot, std::uint32_t& id) = 0;
  // Records a shared object under its id (id 1 is ignored).
  virtual void set_object(Object* object, std::uint32_t id) = 0;
  virtual void forget(std::uint32_t id) = 0;
  // Reads an object reference and its factory reference; true when a body follows that the
  // caller must skip.
  virtual bool skip_object(IStream& stream) = 0;
};

class BasicRegistry : public Registry {
 public:
  static constexpr std::uint32_t kMaxNameLength = 4096;

  BasicRegistry();
  void clear() override;
  void reset() override;
  bool add_object(Stream& stream, const Object* object, const char* factoryName, bool notShared) override;
  bool read_object(IStream& stream, ObjectSlot& slot, std::uint32_t& id) override;
  void set_object(Object* object, std::uint32_t id) override;
  void forget(std::uint32_t id) override;
  bool skip_object(IStream& stream) override;

  // Writes a factory reference; false (logged) when writing fails.
  virtual bool write_factory(Stream& stream, const char* name) = 0;
  // Reads a factory reference; null for none, an unknown name (logged as a warning when
  // logMissing) or a malformed reference (logged, and the stream fails).
  virtual const Factory* read_factory(IStream& stream, bool logMissing) = 0;

  // The factories read so far, by id - 1 (null for names that no factory served).
  const std::vector<const Factory*>& factories() const { return factories_; }
  std::size_t shared_object_count() const { return sharedObjects_.size(); }

 protected:
  // Reads a name of length bytes, looks it up and gives it the next id.
  const Factory* read_factory_name(IStream& stream, std::uint32_t length, bool logMissing);
  const Factory* report_invalid_id(IStream& stream, std::uint32_t id);

  std::unordered_map<std::uint32_t, Object*> sharedObjects_;
  std::vector<const Factory*> factories_;
  std::unordered_map<const Object*, std::uint32_t> writtenObjects_;  // with the ids they were given
  std::unordered_map<std::string, std::uint32_t> factoryIds_;
  std::uint32_t nextObjectId_ = 2;
};

class Registry1 : public BasicRegistry {
 public:
  bool write_factory(Stream& stream, const char* name) override;
  const Factory* read_factory(IStream& stream, bool logMissing) override;

 protected:
  // u32 length and the bytes of name.
  bool write_name(Stream& stream, std::string_view name);
};

class Q4RwRegistry1 : public BasicRegistry {
 public:
  bool write_factory(Stream& stream, const char* name) override;  // raises "NOT IMPLEMENTED"
  const Factory* read_factory(IStream& stream, bool logMissing) override;
};

class Q4RwRegistry2 : public BasicRegistry {
 public:
  bool write_factory(Stream& stream, const char* name) override;  // raises "NOT IMPLEMENTED"
  const Factory* read_factory(IStream& stream, bool logMissing) override;
};

}  // namespace tavol::io
