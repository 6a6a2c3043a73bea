// Factory registries: the three encodings of factory references (checked against a small encoder
// written here from the rules), malformed references with their logged and raised texts, the
// factory map with its short namespace forms, writing references, and object references.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_support.h"
#include "tavol/exception.h"
#include "tavol/registry.h"

namespace {

using tavol::io::BasicRegistry;
using tavol::io::Factory;
using tavol::io::FactoryOf;
using tavol::io::FactoryRegistration;
using tavol::io::IStream;
using tavol::io::Object;
using tavol::io::ObjectSlot;
using tavol::io::Q4RwRegistry1;
using tavol::io::Q4RwRegistry2;
using tavol::io::Registry1;
using tavol::io::Stream;
using tavol::io::StreamState;
using tavol_test::le16;
using tavol_test::le32;
using tavol_test::LogFixture;

// Checks how the three factory registries read and write factory references, and how the shared
// factory map is searched by name. A small encoder built from the format rules feeds random name
// sequences to each registry. Table-driven cases cover malformed input, run once with exceptions
// off and once with the throwing mask kThrow, and compare the first log line and the raised text.
// The fixture's three registrations stay in force for each whole test, and inner registrations
// shadow them only for their own scope. The last tests round-trip object references: each call
// writes or reads an id, then a factory, and the caller writes or reads the body.
constexpr std::uint32_t kThrow = StreamState::bad | StreamState::fail;

struct Thing : Object {};

class RegistryTest : public LogFixture {
 protected:
  // The fixture registers these under "abc", "def" and "tavol::g::Image", so every test can look
  // them up by those names.
  FactoryOf<Thing> abc_, def_, image_;
  FactoryRegistration abcName_{"abc", &abc_};
  FactoryRegistration defName_{"def", &def_};
  FactoryRegistration imageName_{"tavol::g::Image", &image_};
};

// A stream over bytes, with the given exception mask.
struct Bytes {
  explicit Bytes(const std::string& bytes, std::uint32_t mask = kThrow) : buffer(bytes), in(&buffer) {
    in.exceptions(mask);
  }
  std::stringbuf buffer;
  IStream in;
};

// ---- the three encodings against a model ----

// Encodes a sequence of names as each registry expects it, from the rules: a name met before is
// referred to by its id (Registry1: u32 0, u32 id; Q4RwRegistry2: u16 index), a new one is
// spelled out; Q4RwRegistry1 always spells the name out, and "" stands for no factory there.
std::string encode(int kind, const std::vector<std::string>& names) {
  // Maps each name to its 1-based id in order of first use. For example, "abc" gets 1 and "def"
  // gets 2, and a repeated "abc" is then written as a reference to id 1.
  std::map<std::string, std::uint32_t> ids;
  std::string bytes;
  for (const std::string& name : names) {
    if (kind == 1) {
      // Kind 1 is Q4RwRegistry1: a u32 length and the name on every use, or u32 0xFFFFFFFF for "".
      // It never consults ids.
      bytes += name.empty() ? le32(0xFFFFFFFF) : le32(static_cast<std::uint32_t>(name.size())) + name;
      continue;
    }
    auto known = ids.find(name);
    if (known != ids.end()) {
      // Kind 0 (Registry1) writes u32 0 then the 1-based id. Kind 2 (Q4RwRegistry2) writes a u16
      // 0-based index, so id 1 becomes index 0.
      bytes += kind == 0 ? le32(0) + le32(known->second) : le16(static_cast<std::uint16_t>(known->second - 1));
    } else {
      std::uint32_t id = static_cast<std::uint32_t>(ids.size() + 1);
      ids[name] = id;
      // A first use takes the next id. Kind 2 puts the u16 0xFFFF mark before the length and name,
      // while kind 0 writes the length straight away.
      bytes += (kind == 0 ? "" : le16(0xFFFF)) + le32(static_cast<std::uint32_t>(name.size())) + name;
    }
  }
  return bytes;
}

TEST_F(RegistryTest, EncodingsDecodeAsTheModelEncodes) {
  // "tavol::graphics::Image" is served by the registration "tavol::g::Image" through the short
  // namespace retry. "unknown" and "x" resolve to null but still take ids.
  const std::vector<std::string> pool = {"abc", "def", "tavol::graphics::Image", "unknown", "x"};
  const std::map<std::string, const Factory*> served = {
      {"abc", &abc_}, {"def", &def_}, {"tavol::graphics::Image", &image_}, {"", nullptr}};
  std::mt19937 random(1234);
  for (int kind = 0; kind < 3; ++kind) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<std::string> names(1 + random() % 20);
      for (std::string& name : names) name = pool[random() % pool.size()];
      // Only Q4RwRegistry1 can encode the no-factory mark, so "" is mixed in only for kind 1.
      if (kind == 1 && random() % 2) names[random() % names.size()] = "";
      Bytes stream(encode(kind, names));
      Registry1 r1;
      Q4RwRegistry1 q1;
      Q4RwRegistry2 q2;
      BasicRegistry* registry = kind == 0 ? static_cast<BasicRegistry*>(&r1)
                                : kind == 1 ? static_cast<BasicRegistry*>(&q1)
                                            : static_cast<BasicRegistry*>(&q2);
      for (const std::string& name : names) {
        auto found = served.find(name);
        const Factory* expected = found == served.end() ? nullptr : found->second;
        // Passing false for the log flag keeps the unknown names from filling the log.
        ASSERT_EQ(registry->read_factory(stream.in, false), expected) << kind << " " << name;
      }
      EXPECT_EQ(stream.in.state(), StreamState::good);
      std::set<std::string> distinct(names.begin(), names.end());
      distinct.erase("");
      // Q4RwRegistry1 adds one entry per spelled name, repeats included, and none for the mark.
      // The other two registries add one entry per distinct name, unknown names included.
      EXPECT_EQ(registry->factories().size(), kind == 1 ? names.size() - std::count(names.begin(), names.end(), "")
                                                        : distinct.size());
    }
  }
}

TEST_F(RegistryTest, TheExamples) {
  // Registry1: u32 3, "abc", u32 0, u32 1 gives abc twice and registers one factory.
  Bytes one(le32(3) + "abc" + le32(0) + le32(1));
  Registry1 r1;
  EXPECT_EQ(r1.read_factory(one.in, true), &abc_);
  EXPECT_EQ(r1.read_factory(one.in, true), &abc_);
  EXPECT_EQ(r1.factories().size(), 1u);
  // Q4RwRegistry2: u16 0xFFFF, u32 3, "abc", u16 0.
  Bytes two(le16(0xFFFF) + le32(3) + "abc" + le16(0));
  Q4RwRegistry2 q2;
  EXPECT_EQ(q2.read_factory(two.in, true), &abc_);
  EXPECT_EQ(q2.read_factory(two.in, true), &abc_);
  EXPECT_EQ(q2.factories().size(), 1u);
  EXPECT_EQ(log_text(), "");
}

// ---- malformed references ----

TEST_F(RegistryTest, MalformedReferencesAreLoggedAndFail) {
  struct Row {
    const char* name;
    int kind;
    std::string bytes;
    int reads;
    std::string logged;
    // A short read is raised by the stream itself, so no registry message is expected.
    std::string raised;  // "" when the failure is only a short read
  };
  const Row rows[] = {
      {"id 0", 0, le32(0) + le32(0), 1,
       "[tavol.io] error: Invalid factory id (0) while loading object. There are 0 factories loaded at the time.",
       "Invalid factory id (0) while loading object. There are 0 factories loaded at this time."},
      {"id beyond", 0, le32(3) + "abc" + le32(0) + le32(2), 2,
       "[tavol.io] error: Invalid factory id (2) while loading object. There are 1 factories loaded at the time.",
       "Invalid factory id (2) while loading object. There are 1 factories loaded at this time."},
      {"index beyond", 2, le16(0), 1,
       "[tavol.io] error: Invalid factory id (1) while loading object. There are 0 factories loaded at the time.",
       "Invalid factory id (1) while loading object. There are 0 factories loaded at this time."},
      {"length 5000", 0, le32(5000) + std::string(5000, 'a'), 1, "[tavol.io] error: Invalid factory name length (5000).",
       "Invalid factory name length (5000)."},
      {"rw1 length 0", 1, le32(0), 1, "[tavol.io] error: Invalid factory name length (0).",
       "Invalid factory name length (0)."},
      {"rw2 length 4097", 2, le16(0xFFFF) + le32(4097), 1, "[tavol.io] error: Invalid factory name length (4097).",
       "Invalid factory name length (4097)."},
      {"short id", 0, le32(0) + "\1\0", 1, "[tavol.io] error: Failed to read factory id.", ""},
      {"short name", 0, le32(4) + "ab", 1, "[tavol.io] error: Reading factory name failed.", ""},
      {"short name length", 2, le16(0xFFFF) + "\3", 1, "[tavol.io] error: Failed to read factory name length.", ""},
      {"nothing", 2, "\xFF", 1, "", ""},
  };
  for (const Row& row : rows) {
    // Mask 0 reports failures through the return value and the log only. kThrow makes the same
    // failures raise.
    for (std::uint32_t mask : {0u, kThrow}) {
      // Resetting the logger and removing its file makes the first log line come from this row
      // alone.
      tavol::reset_log_for_testing();
      std::filesystem::remove(log_path());
      Bytes stream(row.bytes, mask);
      Registry1 r1;
      Q4RwRegistry1 q1;
      Q4RwRegistry2 q2;
      BasicRegistry& registry = row.kind == 0 ? static_cast<BasicRegistry&>(r1)
                                : row.kind == 1 ? static_cast<BasicRegistry&>(q1)
                                                : static_cast<BasicRegistry&>(q2);
      std::string what;
      // Starting from a non-null value makes the null check below prove that read_factory returned
      // null.
      const Factory* last = &abc_;
      try {
        for (int i = 0; i < row.reads; ++i) last = registry.read_factory(stream.in, true);
      } catch (const tavol::io::Failure& failure) {
        what = failure.what();
      }
      // The fail bit is set under both masks.
      EXPECT_TRUE(stream.in.state() & StreamState::fail) << row.name;
      std::string log = tavol_test::split_lines(log_text()).empty() ? "" : tavol_test::split_lines(log_text())[0];
      if (mask == 0) {
        EXPECT_EQ(last, nullptr) << row.name;
        EXPECT_EQ(what, "") << row.name;
        EXPECT_EQ(log, row.logged) << row.name;
      } else if (!row.raised.empty()) {
        // rfind at position 0 tests that the message starts with the expected text, and extra text
        // after it is allowed.
        EXPECT_EQ(what.rfind(row.raised, 0), 0u) << row.name << ": " << what;
        EXPECT_EQ(log, row.logged) << row.name;
      } else {
        EXPECT_EQ(what.rfind("i/o error", 0), 0u) << row.name << ": " << what;  // the short read raised
      }
    }
  }
}

TEST_F(RegistryTest, UnknownNamesTakeAnIdAndAreLoggedWhenAsked) {
  // Two spellings of the same unknown name, then id 1. Each spelling takes its own id, which gives
  // two entries.
  Bytes stream(le32(5) + "nobod" + le32(5) + "nobod" + le32(0) + le32(1));
  Registry1 registry;
  EXPECT_EQ(registry.read_factory(stream.in, true), nullptr);
  // The same unknown name is read again with the log flag off, so only the first read logs the
  // warning.
  EXPECT_EQ(registry.read_factory(stream.in, false), nullptr);
  EXPECT_EQ(registry.read_factory(stream.in, true), nullptr);  // id 1: no name is read, nothing logged
  EXPECT_EQ(registry.factories().size(), 2u);
  EXPECT_EQ(stream.in.state(), StreamState::good);
  EXPECT_EQ(log_text(), "[tavol.io] warning: `nobod' factory not found.\r\n");
}

TEST_F(RegistryTest, Q4RwRegistry1HasANoFactoryMark) {
  // The u32 0xFFFFFFFF mark yields null without adding an entry. Only "def" is registered.
  Bytes stream(le32(0xFFFFFFFF) + le32(3) + "def");
  Q4RwRegistry1 registry;
  EXPECT_EQ(registry.read_factory(stream.in, true), nullptr);
  EXPECT_EQ(registry.read_factory(stream.in, true), &def_);
  EXPECT_EQ(registry.factories().size(), 1u);
  EXPECT_EQ(log_text(), "");
}

// ---- the factory map ----

TEST_F(RegistryTest, LongNamespacePrefixesAreRetriedShort) {
  FactoryOf<Thing> shortForms[5];
  // Each long namespace below is retried in the short form at the same index, for example
  // "graphics" as "g".
  const char* shortNames[] = {"win::W", "g::G", "math::M", "sg::S", "d3d::D"};
  const char* longNames[] = {"windows::W", "graphics::G", "mathematics::M", "scene_graph::S", "direct3d::D"};
  std::vector<std::unique_ptr<FactoryRegistration>> registrations;
  for (int i = 0; i < 5; ++i) {
    registrations.push_back(std::make_unique<FactoryRegistration>(shortNames[i], &shortForms[i]));
    EXPECT_EQ(tavol::io::find_factory(longNames[i]), &shortForms[i]) << longNames[i];
  }
  EXPECT_EQ(tavol::io::find_factory("tavol::graphics::Image"), &image_);
  FactoryOf<Thing> nested;
  FactoryRegistration nestedName("g::win::g::Deep", &nested);
  // Every segment is shortened, not only the first. This name maps to "g::win::g::Deep".
  EXPECT_EQ(tavol::io::find_factory("graphics::windows::graphics::Deep"), &nested);
  // A long name that is itself served wins over its short form.
  FactoryOf<Thing> longForm;
  FactoryRegistration longName("graphics::G", &longForm);
  EXPECT_EQ(tavol::io::find_factory("graphics::G"), &longForm);
  // Only the exact long spellings are shortened, so "graphic" finds nothing.
  EXPECT_EQ(tavol::io::find_factory("graphic::G"), nullptr);
  EXPECT_EQ(tavol::io::find_factory(""), nullptr);
  // The embedded NUL keeps this name from matching "abc".
  EXPECT_EQ(tavol::io::find_factory(std::string("abc\0", 4)), nullptr);
}

TEST_F(RegistryTest, RegistrationsEndWithTheirOwner) {
  FactoryOf<Thing> other;
  {
    // A newer registration of an existing name shadows the fixture's. When it is destroyed, the
    // earlier one is served again.
    FactoryRegistration over("abc", &other);
    EXPECT_EQ(tavol::io::find_factory("abc"), &other);
  }
  EXPECT_EQ(tavol::io::find_factory("abc"), &abc_);
  {
    FactoryRegistration fresh("fresh", &other);
    EXPECT_EQ(tavol::io::find_factory("fresh"), &other);
  }
  EXPECT_EQ(tavol::io::find_factory("fresh"), nullptr);
  // The class registry of engine objects is another table.
  EXPECT_EQ(tavol::io::find_factory("rwObjCTy"), nullptr);
}

// ---- writing ----

TEST_F(RegistryTest, Registry1WritesNamesThenIds) {
  // Writing uses the same id rules as reading, so the output is compared with the model encoder's
  // kind 0.
  std::stringbuf out;
  Stream stream(&out);
  Registry1 registry;
  EXPECT_TRUE(registry.write_factory(stream, "abc"));
  EXPECT_TRUE(registry.write_factory(stream, "def"));
  EXPECT_TRUE(registry.write_factory(stream, "abc"));
  EXPECT_TRUE(registry.write_factory(stream, "def"));
  EXPECT_EQ(out.str(), encode(0, {"abc", "def", "abc", "def"}));
  // What it wrote reads back.
  Bytes back(out.str());
  Registry1 reader;
  for (const Factory* expected : {&abc_, &def_, &abc_, &def_}) EXPECT_EQ(reader.read_factory(back.in, true), expected);
  // reset() forgets the ids, so "def" is spelled out again as u32 3 and "def", the last 7 bytes.
  registry.reset();
  EXPECT_TRUE(registry.write_factory(stream, "def"));
  EXPECT_EQ(out.str().substr(out.str().size() - 7), le32(3) + "def");
  // A 4097-character name is refused with false and a log line, as the reader would also refuse
  // that length.
  EXPECT_FALSE(registry.write_factory(stream, std::string(4097, 'n').c_str()));
  EXPECT_NE(log_text().find("[tavol.io] error: Failed to write factory name.\r\n"), std::string::npos);
}

TEST_F(RegistryTest, AnEmptyNameIsRefusedThroughTheFailureHook) {
  std::stringbuf out;
  Stream stream(&out);
  Registry1 registry;
  try {
    registry.write_factory(stream, "");
    FAIL();
  } catch (const tavol::io::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Invalid attempt to store empty factory name.");
  }
  // The refusal goes through the failure hook. The hook logs the exception type and the call site
  // before the throw reaches this test.
  EXPECT_NE(log_text().find("[exception] error: tavol::io::Failure\r\n"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("Registry1("), std::string::npos) << log_text();
  EXPECT_NE(log_text().find(") : tavol::io::Registry1::write_factory : "), std::string::npos) << log_text();
  EXPECT_EQ(out.str(), "");
}

TEST_F(RegistryTest, WritingFailuresAreLogged) {
  std::stringbuf out;
  Stream stream(&out);
  Registry1 registry;
  ASSERT_TRUE(registry.write_factory(stream, "abc"));
  // With exceptions off and eof set, the next writes fail quietly. A known name fails at its id
  // and a new one fails at its name.
  stream.exceptions(0);
  stream.setstate(StreamState::eof);
  EXPECT_FALSE(registry.write_factory(stream, "abc"));
  EXPECT_FALSE(registry.write_factory(stream, "new"));
  EXPECT_EQ(log_text(),
            "[tavol.io] error: Failed to write factory id.\r\n"
            "[tavol.io] error: Failed to write factory name.\r\n");
}

TEST_F(RegistryTest, Q4RwRegistriesDoNotWrite) {
  std::stringbuf out;
  Stream stream(&out);
  Q4RwRegistry1 q1;
  Q4RwRegistry2 q2;
  for (BasicRegistry* registry : {static_cast<BasicRegistry*>(&q1), static_cast<BasicRegistry*>(&q2)}) {
    try {
      registry->write_factory(stream, "abc");
      FAIL();
    } catch (const tavol::Exception& e) {
      EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
    }
  }
}

// ---- object references ----

TEST_F(RegistryTest, ObjectReferencesRoundTrip) {
  Thing shared, other, single;
  std::stringbuf out;
  Stream writer(&out);
  Registry1 written;
  // True means the caller must write the body next, here one marker byte.
  EXPECT_TRUE(written.add_object(writer, &shared, "abc", false));  // id, factory, then the body
  out.sputn("S", 1);
  // Passing true writes id 1, which marks an object that is not shared. Shared objects are
  // numbered from 2 in order of first write.
  EXPECT_TRUE(written.add_object(writer, &single, "def", true));
  out.sputn("N", 1);
  // The object was already written, so only its id 2 goes out and no body follows.
  EXPECT_FALSE(written.add_object(writer, &shared, "abc", false));  // the id alone
  EXPECT_TRUE(written.add_object(writer, &other, "abc", false));
  out.sputn("O", 1);
  // Null is written as id 0.
  EXPECT_FALSE(written.add_object(writer, nullptr, "abc", false));
  EXPECT_FALSE(written.add_object(writer, &other, "abc", false));
  // "other" takes id 3, and its factory "abc" is a reference: u32 0, then id 1.
  EXPECT_EQ(out.str(), le32(2) + le32(3) + "abcS" + le32(1) + le32(3) + "defN" + le32(2) + le32(3) + le32(0) +
                           le32(1) + "O" + le32(0) + le32(3));

  Bytes in(out.str());
  Registry1 read;
  std::vector<std::unique_ptr<Object>> made;
  // Reads one reference. When a body follows, it creates the object from the slot's factory,
  // consumes the marker byte and records the object under its id.
  auto next = [&](ObjectSlot& slot, std::uint32_t& id) {
    bool body = read.read_object(in.in, slot, id);
    if (body) {
      made.emplace_back(slot.factory->create());
      slot.object = made.back().get();
      char mark;
      in.in.read(&mark, 1);
      read.set_object(slot.object, id);
    }
    return body;
  };
  ObjectSlot first, second, third, fourth, fifth, sixth;
  std::uint32_t id = 99;
  EXPECT_TRUE(next(first, id));
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(first.factory, &abc_);
  EXPECT_TRUE(next(second, id));
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(second.factory, &def_);
  EXPECT_FALSE(next(third, id));
  // An id already recorded fills the slot's object without a body.
  EXPECT_EQ(third.object, first.object);
  EXPECT_TRUE(next(fourth, id));
  EXPECT_EQ(id, 3u);
  EXPECT_NE(fourth.object, first.object);
  EXPECT_FALSE(next(fifth, id));
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(fifth.object, nullptr);
  EXPECT_FALSE(next(sixth, id));
  EXPECT_EQ(sixth.object, fourth.object);
  // Ids 2 and 3 are recorded. The unshared id 1 is not counted.
  EXPECT_EQ(read.shared_object_count(), 2u);
  // forget(3) drops one entry. The set_object with id 1 on the next line leaves the count
  // unchanged.
  read.forget(3);
  read.set_object(first.object, 1);  // ignored
  EXPECT_EQ(read.shared_object_count(), 1u);
  // clear_all empties both the object table and the factory list.
  read.clear_all();
  EXPECT_EQ(read.shared_object_count(), 0u);
  EXPECT_TRUE(read.factories().empty());
}

TEST_F(RegistryTest, SkippingObjects) {
  Thing kept;
  // Exceptions are off (mask 0), so the final read past the end returns false instead of raising.
  Bytes in(le32(7) + le32(3) + "abc" + le32(1) + le32(0) + le32(1) + le32(7) + le32(0), 0);
  Registry1 registry;
  // Id 7 has not been recorded yet, so its factory "abc" is read and true reports a body to skip.
  EXPECT_TRUE(registry.skip_object(in.in));  // id 7 not yet recorded: its factory is read
  registry.set_object(&kept, 7);
  // Id 1 always carries a factory, here the reference to id 1, and a body.
  EXPECT_TRUE(registry.skip_object(in.in));  // not shared
  EXPECT_FALSE(registry.skip_object(in.in));  // recorded: the id alone
  EXPECT_FALSE(registry.skip_object(in.in));  // null
  EXPECT_EQ(in.in.state(), StreamState::good);
  EXPECT_FALSE(registry.skip_object(in.in));  // nothing left
  EXPECT_EQ(log_text(), "");
}

TEST_F(RegistryTest, AGivenFactoryIsKeptAndAMissingOneNotLogged) {
  // The name "missing" is spelled twice, so each read_object call consumes a new name.
  Bytes in(le32(1) + le32(7) + "missing" + le32(1) + le32(7) + "missing");
  Registry1 registry;
  ObjectSlot given{nullptr, &def_};
  std::uint32_t id = 0;
  // A factory already in the slot is kept, and the unknown name is read without a warning.
  EXPECT_TRUE(registry.read_object(in.in, given, id));
  EXPECT_EQ(given.factory, &def_);
  EXPECT_EQ(log_text(), "");
  ObjectSlot empty;
  // The empty slot gets a lookup, which comes back null and logs the warning once.
  EXPECT_TRUE(registry.read_object(in.in, empty, id));
  EXPECT_EQ(empty.factory, nullptr);
  EXPECT_EQ(log_text(), "[tavol.io] warning: `missing' factory not found.\r\n");
}

}  // namespace
