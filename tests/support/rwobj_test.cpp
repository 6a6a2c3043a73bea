// The byte buffer and the class registry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using plat::headless::ScriptBoxAnswer;

class RwTest : public SupportTest {};

class PointObj : public rwObjCTy {
 public:
  const char* ClassName() const override { return "PointObj"; }
  // Writes x then y, and Deserialize reads them in the same order. CreateOther sets x to 99 so the
  // test can tell which factory is registered.
  void Serialize(rwBufCTy* buf) override {
    buf->WriteInt(x);
    buf->WriteInt(y);
  }
  void Deserialize(rwBufCTy* buf) override {
    x = buf->ReadInt();
    y = buf->ReadInt();
  }
  static rwObjCTy* Create() { return new PointObj; }
  static rwObjCTy* CreateOther() {
    auto* p = new PointObj;
    p->x = 99;
    return p;
  }
  int x = 0, y = 0;
};

TEST_F(RwTest, WriteGrowsByRequestPlusTenMegabytes) {
  rwBufCTy buf;
  EXPECT_EQ(buf.capacity, 0);
  ASSERT_TRUE(buf.Write("abcd", 4));
  // The first write grows an empty buffer to 0 + 4 + 0xA00000.
  EXPECT_EQ(buf.capacity, 0xA00000 + 4);
  EXPECT_EQ(buf.pos, 4);
  EXPECT_EQ(buf.size, 4);

  // A write that ends exactly at the capacity still grows.
  buf.pos = buf.capacity - 8;
  std::vector<char> eight(8, 'e');
  ASSERT_TRUE(buf.Write(eight.data(), 8));
  // Growth adds the request plus 0xA00000 to the old capacity: 0xA00004 + 8 + 0xA00000. Size
  // follows the furthest byte written, here the old capacity.
  EXPECT_EQ(buf.capacity, 2 * (0xA00000 + 4) + 8 - 4);
  EXPECT_EQ(buf.size, 0xA00000 + 4);
  EXPECT_EQ(std::memcmp(buf.data, "abcd", 4), 0);  // contents survive growth

  // One byte less than the room does not grow.
  int capacity = buf.capacity;
  // The write ends at capacity-1, below the capacity, so there is no growth. A write that ends at
  // or past the capacity grows the buffer.
  buf.pos = capacity - 9;
  ASSERT_TRUE(buf.Write(eight.data(), 8));
  EXPECT_EQ(buf.capacity, capacity);
  EXPECT_EQ(buf.size, capacity - 1);
}

TEST_F(RwTest, IntegersAreLittleEndian) {
  struct Case {
    std::int32_t value;
    unsigned char bytes[4];
  };
  const Case cases[] = {{1, {1, 0, 0, 0}}, {-1, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x12345678, {0x78, 0x56, 0x34, 0x12}},
                        {INT32_MIN, {0, 0, 0, 0x80}}};
  rwBufCTy buf;
  for (const Case& c : cases) ASSERT_TRUE(buf.WriteInt(c.value));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(std::memcmp(buf.data + 4 * i, cases[i].bytes, 4), 0) << i;
  // Rewind puts the position back to 0. Four ints then move it to 16.
  buf.Rewind();
  for (const Case& c : cases) EXPECT_EQ(buf.ReadInt(), c.value);
  EXPECT_EQ(buf.pos, 16);
}

TEST_F(RwTest, ReadingPastTheWrittenBytesIsRefused) {
  rwBufCTy buf;
  buf.WriteInt(7);
  buf.Rewind();
  char out[8];
  std::memset(out, 'z', sizeof out);
  // Only 4 bytes are written, so asking for 5 raises under the catch frame.
  EXPECT_EQ(sup_Catch([&] { buf.Read(out, 5); }), sup_ERR_UNEXPECTED_END);
  sup_ClearError();
  ScriptBoxAnswer(plat::IDIGNORE);
  // With Ignore answered, Read fails, zero-fills the output and keeps the position, which lets the
  // next ReadInt still see 7.
  EXPECT_FALSE(buf.Read(out, 5));
  EXPECT_EQ(std::string(out, 5), std::string(5, '\0'));  // zero-filled, not stale
  EXPECT_EQ(buf.pos, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("Unexpected end of data"), std::string::npos);
  EXPECT_EQ(buf.ReadInt(), 7);
  ScriptBoxAnswer(plat::IDIGNORE);
  // The position now equals the size, so a further int read reports and gives 0.
  EXPECT_EQ(buf.ReadInt(), 0);
  ScriptBoxAnswer(plat::IDIGNORE);
  // Negative lengths fail, and so does a buffer that was never written.
  EXPECT_FALSE(buf.Read(out, -1));
  rwBufCTy empty;
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_FALSE(empty.Read(out, 1));
}

TEST_F(RwTest, FailedGrowthLeavesTheBufferUnchanged) {
  rwBufCTy buf;
  sup_Allocator.realloc = [](void*, std::size_t) -> void* { return nullptr; };
  ScriptBoxAnswer(plat::IDIGNORE);
  // A failed reallocation returns false and leaves capacity, position and data untouched.
  EXPECT_FALSE(buf.Write("abcd", 4));
  EXPECT_EQ(buf.capacity, 0);
  EXPECT_EQ(buf.pos, 0);
  EXPECT_EQ(buf.data, nullptr);
  sup_Allocator = sup_DefaultAllocator;
  EXPECT_FALSE(buf.Write("abcd", -4));
  // Adding 4 to INT32_MAX-2 passes INT32_MAX, so the write is refused before anything is
  // allocated.
  buf.pos = INT32_MAX - 2;
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_FALSE(buf.Write("abcd", 4));  // the position would pass 2^31 - 1
  EXPECT_EQ(buf.data, nullptr);
}

TEST_F(RwTest, MoveAndRelease) {
  rwBufCTy a;
  a.WriteInt(5);
  rwBufCTy b(std::move(a));
  // A move leaves the source without data.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.size, 4);
  rwBufCTy c;
  c = std::move(b);
  EXPECT_EQ(c.size, 4);
  // Release frees the storage and zeroes the capacity.
  c.Release();
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.capacity, 0);
}

TEST_F(RwTest, ObjectsRoundTripThroughTheBuffer) {
  PointObj p;
  p.x = -3;
  p.y = 70000;
  rwBufCTy buf;
  p.Serialize(&buf);
  buf.Rewind();
  PointObj q;
  q.Deserialize(&buf);
  EXPECT_EQ(q.x, -3);
  EXPECT_EQ(q.y, 70000);

  rwObjCTy base;
  // The base class hooks neither write nor read: size stays 8 and the position stays at 8 from the
  // earlier reads.
  base.Serialize(&buf);  // does nothing
  EXPECT_EQ(buf.size, 8);
  base.Deserialize(&buf);
  EXPECT_EQ(buf.pos, 8);
}

TEST_F(RwTest, RegistryByName) {
  // Registered before main by a static initialiser.
  std::unique_ptr<rwObjCTy> base(rw_CreateObject("rwObjCTy"));
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(base->ClassName(), "rwObjCTy");
  EXPECT_EQ(rw_FindClass("rwObjCTy"), &rwObjCTy::Create);

  // The registry lives as long as the process: a fresh name for each run of this test.
  static int run = 0;
  std::string name = "PointObj" + std::to_string(++run);
  EXPECT_EQ(rw_FindClass(name.c_str()), nullptr);
  EXPECT_EQ(rw_CreateObject(name.c_str()), nullptr);
  EXPECT_EQ(rw_FindClass(nullptr), nullptr);
  EXPECT_TRUE(rw_RegisterClass(name.c_str(), &PointObj::Create));
  // Registering an existing name succeeds and replaces the factory, which the x of 99 on the
  // created object shows.
  EXPECT_TRUE(rw_RegisterClass(name.c_str(), &PointObj::CreateOther));  // the second one stays
  EXPECT_EQ(rw_FindClass(name.c_str()), &PointObj::CreateOther);
  std::unique_ptr<rwObjCTy> point(rw_CreateObject(name.c_str()));
  ASSERT_NE(point, nullptr);
  EXPECT_STREQ(point->ClassName(), "PointObj");
  EXPECT_EQ(static_cast<PointObj*>(point.get())->x, 99);
  // Lookup is case-sensitive.
  EXPECT_EQ(rw_FindClass("pointobj"), nullptr);  // names are exact
}

}  // namespace
