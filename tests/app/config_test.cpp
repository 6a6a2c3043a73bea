// The configuration store and its file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "app/colliding_names.h"
#include "common/as_user.h"
#include "common/special_files.h"
#include "engine/app/config.h"
#include "support/memory.h"
#include "image/report_catcher.h"

namespace config_test {

// A key of the name index that counts every comparison made on it, ordering or equality, and
// hashes as std::string does (so names of one std::hash value still share one).
struct CountingKey {
  std::string name;
  static inline std::uint64_t comparisons = 0;
  friend bool operator<(const CountingKey& a, const CountingKey& b) {
    ++comparisons;
    return a.name < b.name;
  }
  friend bool operator==(const CountingKey& a, const CountingKey& b) {
    ++comparisons;
    return a.name == b.name;
  }
};

}  // namespace config_test

template <>
struct std::hash<config_test::CountingKey> {
  std::size_t operator()(const config_test::CountingKey& key) const noexcept { return std::hash<std::string>{}(key.name); }
};

namespace {

namespace fs = std::filesystem;

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cfgtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "game.cfg").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Loads text into a fresh store and returns "name=value" of each entry, in order.
  std::vector<std::string> LoadAll(const std::string& text, cfgCTy& store) {
    Write(text);
    store.Load(path_.c_str());
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < store.count; ++i) out.push_back(std::string(store.entries[i]->name) + "=" + store.entries[i]->value);
    return out;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ConfigTest, ReadingRulesOfTheFile) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"  Scr_Lx   =  800   -- wider\n", {"Scr_Lx=800"}},
      {"WND_NAME = Two  Words\r\n", {"WND_NAME=Two  Words"}},
      {"empty =\n", {"empty="}},
      {"empty =   -- nothing\n", {"empty="}},
      {"v = a--b\n", {"v=a"}},
      {"neg = -1\n", {"neg=-1"}},
      {"eq = a = b\n", {"eq=a = b"}},
      {"in side = x\n", {"in side=x"}},
      {"\n   \n-- only a comment\n\tx=1\n", {"x=1"}},
      {"k = 1\nK = 2\n", {"k=2"}},  // the last value wins, the first spelling stays
      {"\x01\x1f" "a\x7f=\x80\xff\n", {"a\x7f=\x80\xff"}},  // bytes from 33 up are printable
  };
  for (const Case& c : cases) {
    cfgCTy store;
    EXPECT_EQ(LoadAll(c.text, store), c.entries) << c.text;
  }
}

TEST_F(ConfigTest, BadLinesStopTheReadingWithTheirMessage) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
    const char* message;
  };
  const Case cases[] = {
      {"a = 1\n= 2\nb = 3\n", {"a=1"}, "Empty variable name"},
      {"a = 1\nword\nb = 3\n", {"a=1"}, "Invalid line"},
      {"  = x\n", {}, "Empty variable name"},
  };
  for (const Case& c : cases) {
    ReportCatcher catcher;
    cfgCTy store;
    EXPECT_EQ(LoadAll(c.text, store), c.entries) << c.text;
    ASSERT_EQ(catcher.Texts().size(), 1u) << c.text;
    EXPECT_EQ(catcher.Texts()[0], c.message);
  }
}

// A line longer than 1023 characters (its line end not counted) is skipped whole and reported
// once after the reading; every other line, before and after it, is read. Lines of exactly 1023
// characters are whole lines, with either line end.
TEST_F(ConfigTest, OverlongLinesAreSkippedAndTheReadingGoesOn) {
  const std::string fits = "A = " + std::string(1023 - 4, 'x');
  const std::string over = "L = " + std::string(1024 - 4, 'y');
  struct Case {
    std::string text;
    std::vector<std::string> entries;
    int skipped;
  };
  const Case cases[] = {
      {fits + "\nB = 2\n", {"A=" + std::string(1019, 'x'), "B=2"}, 0},
      {fits + "\r\nB = 2\r\n", {"A=" + std::string(1019, 'x'), "B=2"}, 0},
      {fits, {"A=" + std::string(1019, 'x')}, 0},
      {"B = 1\n" + over + "\nC = 3\n", {"B=1", "C=3"}, 1},
      {over + "\r\nC = 3\r\n", {"C=3"}, 1},
      {over + "= no\n" + over + over + "\nC = 3\n" + over, {"C=3"}, 3},
      {"B = 1\n" + std::string(5000, '\0') + "\nC = 3\n", {"B=1", "C=3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " ... " + std::to_string(c.text.size()) + " bytes");
    ReportCatcher catcher;
    cfgCTy store;
    EXPECT_EQ(LoadAll(c.text, store), c.entries);
    if (c.skipped == 0) {
      EXPECT_TRUE(catcher.reports.empty());
    } else {
      EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Configuration file '" + path_ + "': " + std::to_string(c.skipped) +
                                                          " line(s) longer than 1023 characters skipped."});
    }
  }
}

// At start-up the file is read inside a handler frame, which ends the reading at the first
// raise: a long line never stops the reading there either.
TEST_F(ConfigTest, OverlongLineInsideAHandlerFrameLosesNothingAfterIt) {
  Write("B = 1\n" + std::string(3000, 'z') + "\nC = 3\n");
  cfgCTy store;
  EXPECT_NE(sup_Catch([&] { store.Load(path_.c_str()); }), 0);
  sup_ClearError();
  EXPECT_STREQ(store.GetStr("B"), "1");
  EXPECT_STREQ(store.GetStr("C"), "3");
}

// A FIFO or a link to /dev/zero in place of the file reads as a file that cannot be opened: as
// empty, without a report, at once.
TEST_F(ConfigTest, SpecialFileInPlaceOfTheFileReadsAsEmpty) {
  testing_special::HangGuard guard;
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    testing_special::MakeSpecial(path_, special.kind);
    EXPECT_EQ(cfg_OpenRead(path_.c_str()), nullptr);
    ReportCatcher catcher;
    cfgCTy store;
    store.SetInt("kept", 1);
    store.Load(path_.c_str());
    EXPECT_EQ(store.count, 1u);
    EXPECT_TRUE(catcher.reports.empty());
  }
}

TEST_F(ConfigTest, LookupsAndConversions) {
  cfgCTy store;
  store.SetStr("digits", "12abc");
  store.SetStr("letters", "abc");
  store.SetStr("spaced", "  -42");
  store.SetInt("Mixed_Case", -7);
  EXPECT_EQ(store.GetInt("DIGITS"), 12);
  EXPECT_EQ(store.GetInt("letters"), 0);
  EXPECT_EQ(store.GetInt("spaced"), -42);
  EXPECT_STREQ(store.GetStr("mixed_case"), "-7");
  EXPECT_STREQ(store.Find("MIXED_CASE")->name, "Mixed_Case");
  EXPECT_STREQ(store.GetStr("absent"), "");
  EXPECT_EQ(store.GetInt("absent"), 0);
  store.UpdateInt("absent", 5);
  EXPECT_EQ(store.count, 4u) << "neither reading nor updating an absent key creates it";
  store.UpdateInt("digits", 5);
  EXPECT_STREQ(store.GetStr("digits"), "5");
}

// A setting bounded to a range: a value inside reads as it is; one outside (or no number of the
// range of int) is reported once for each value, naming the file the store was read from, and
// reads as the nearer bound.
TEST_F(ConfigTest, BoundedSettingsReportAValueOutsideTheirRangeAndReadTheNearerBound) {
  {
    std::ofstream(path_) << "FPS_LIMIT = 100000\n";
  }
  struct Case {
    const char* value;  // null: the key is absent
    int number;
    bool outside;
  };
  const Case cases[] = {
      {"0", 0, false},           {"1000", 1000, false},     {" 16 frames", 16, false},
      {"1001", 1000, true},      {"-1", 0, true},           {"100000", 1000, true},
      {"-2147483648", 0, true},  {"2147483648", 1000, true}, {"99999999999999999999", 1000, true},
      {"-99999999999999999999", 0, true}, {"abc", 0, false},  {nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    cfgCTy store;
    store.Load(path_.c_str());
    ReportCatcher catcher;
    if (c.value) store.SetStr("fps_limit", c.value);
    cfgCTy empty;
    cfgCTy& read = c.value ? store : empty;
    EXPECT_EQ(read.GetIntIn("FPS_LIMIT", 0, 1000), c.number);
    EXPECT_EQ(read.GetIntIn("FPS_LIMIT", 0, 1000), c.number);
    if (c.outside) {
      EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Configuration file '" + path_ + "': 'FPS_LIMIT' has the value '" +
                                                          c.value + "', which is not a number from 0 to 1000."});
    } else {
      EXPECT_TRUE(catcher.reports.empty());
    }
  }
}

// Numbers outside the range of int are an error of their key: reported once for each value the
// key is given and read as 0, never wrapped; every number inside the range reads exactly.
TEST_F(ConfigTest, NumbersOutsideTheIntRangeAreErrorsOfTheirKey) {
  struct Case {
    const char* value;
    int number;
    bool outside;
  };
  const Case cases[] = {
      {"2147483647", 2147483647, false},
      {"-2147483648", -2147483647 - 1, false},
      {"+2147483647", 2147483647, false},
      {"  -0002147483648xyz", -2147483647 - 1, false},
      {"000000000000000000000000000042", 42, false},
      {"2147483648", 0, true},
      {"-2147483649", 0, true},
      {"4294967296", 0, true},
      {"4294967297", 0, true},
      {"-4294967295", 0, true},
      {"99999999999999999999999999999", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    cfgCTy store;
    store.SetStr("Num", c.value);
    ReportCatcher catcher;
    EXPECT_EQ(store.GetInt("NUM"), c.number);
    EXPECT_EQ(store.GetInt("num"), c.number);
    if (c.outside) {
      EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Configuration: 'Num' has the value '" + std::string(c.value) +
                                                          "', which is not a number from -2147483648 to 2147483647."});
    } else {
      EXPECT_TRUE(catcher.reports.empty());
    }
    // A new value of the key is judged anew.
    store.SetStr("num", c.value);
    EXPECT_EQ(store.GetInt("num"), c.number);
    EXPECT_EQ(catcher.reports.size(), c.outside ? 2u : 0u);
  }
}

// A value reported for one range is named again when it is read in a narrower one (what the setting
// really takes), never again for the same or a wider range: a number beyond an int read first as
// any number is, then as a screen size.
TEST_F(ConfigTest, AValueIsReportedAgainOnlyForANarrowerRange) {
  cfgCTy store;
  store.SetStr("SCR_LX", "99999999999");
  ReportCatcher catcher;
  EXPECT_EQ(store.GetInt("SCR_LX"), 0);
  EXPECT_EQ(store.GetIntIn("SCR_LX", 1, 16384), 16384);
  EXPECT_EQ(store.GetInt("SCR_LX"), 0);
  EXPECT_EQ(store.GetIntIn("SCR_LX", 1, 16384), 16384);
  EXPECT_EQ(store.GetIntIn("SCR_LX", 0, 100000), 100000);
  const std::string value = "Configuration: 'SCR_LX' has the value '99999999999', which is not a number from ";
  EXPECT_EQ(catcher.Texts(), (std::vector<std::string>{value + "-2147483648 to 2147483647.", value + "1 to 16384."}));
}

// A store of many names: every lookup, in any letter case, finds the one entry of the name, the
// entries keep the order of their first insertion and the spelling of it, and the file written
// holds them in that order (checked against a model: a list and a map of folded names).
TEST_F(ConfigTest, ManyNamesKeepTheirOrderAndAreFoundInAnyCase) {
  std::mt19937 random(29);
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::string, std::string>> model;  // folded -> spelling, value
  auto fold = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  auto respell = [&](std::string name) {
    for (char& c : name) {
      if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  };
  cfgCTy store;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = respell("key_" + std::to_string(random() % 8000));
    const std::string value = std::to_string(i);
    store.SetStr(name.c_str(), value.c_str());
    auto [at, fresh] = model.try_emplace(fold(name), name, value);
    if (fresh) {
      order.push_back(fold(name));
    } else {
      at->second.second = value;
    }
  }
  ASSERT_EQ(store.count, order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& [spelling, value] = model[order[i]];
    EXPECT_EQ(store.entries[i]->name, spelling);
    EXPECT_STREQ(store.GetStr(respell(spelling).c_str()), value.c_str());
  }
  EXPECT_EQ(store.Find("key_8000"), nullptr);
  ASSERT_TRUE(store.Save(path_.c_str()));
  cfgCTy back;
  back.Load(path_.c_str());
  ASSERT_EQ(back.count, store.count);
  for (std::uint32_t i = 0; i < back.count; ++i) EXPECT_STREQ(back.entries[i]->name, store.entries[i]->name);
}

// The entry list grows geometrically: loading n names reallocates it a logarithmic number of
// times, not once a name (which only glibc's growing of large blocks in place kept linear).
TEST_F(ConfigTest, TheEntryListGrowsGeometrically) {
  static int reallocs = 0;
  static void* (*realRealloc)(void*, std::size_t) = nullptr;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "name_" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  Write(text);
  cfgCTy store;
  reallocs = 0;
  realRealloc = sup_Allocator.realloc;
  sup_Allocator.realloc = [](void* block, std::size_t size) {
    ++reallocs;
    return realRealloc(block, size);
  };
  store.Load(path_.c_str());
  sup_Allocator.realloc = realRealloc;
  ASSERT_EQ(store.count, 40000u);
  EXPECT_STREQ(store.entries[39999]->name, "name_39999");
  EXPECT_LE(reallocs, 20) << "one reallocation a name";
}

// Names that all have one std::hash<std::string> value load, keep their order and are found as
// plain names are; the index compares them about n log n times for n names, as it would any names,
// where a hash index compares each with every one before it in their common bucket (n^2 / 2).
TEST_F(ConfigTest, NamesOfOneHashValueLoadAsOthers) {
  const std::vector<std::string> names = colliding_names::make(5000);
  ASSERT_EQ(std::hash<std::string>{}(names.front()), std::hash<std::string>{}(names.back()));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += names[i] + " = " + std::to_string(i) + "\r\n";
  cfgCTy store;
  const std::vector<std::string> loaded = LoadAll(text, store);
  ASSERT_EQ(loaded.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(loaded[i], names[i] + "=" + std::to_string(i));
    EXPECT_EQ(store.GetInt(names[i].c_str()), static_cast<int>(i));
  }
  EXPECT_EQ(store.Find((names[0].substr(0, 15) + "!").c_str()), nullptr);
  // The store's index, counting: each name looked up, then added, as the store does (the names
  // have no capital: they are their own folded form). A balanced tree of n names is at most
  // 2 log2(n + 1) deep: a lookup and an insertion compare at most once a level and once more.
  for (const std::size_t n : {std::size_t{1000}, names.size()}) {
    cfgNameIndex<config_test::CountingKey> index;
    cfgEntry entry;
    config_test::CountingKey::comparisons = 0;
    for (std::size_t i = 0; i < n; ++i) {
      config_test::CountingKey key{names[i]};
      ASSERT_EQ(index.Find(key), nullptr);
      index.Add(std::move(key), &entry);
    }
    EXPECT_LE(config_test::CountingKey::comparisons, n * (4 * std::log2(n + 1.0) + 2)) << n << " names";
  }
}

TEST_F(ConfigTest, SaveWritesEveryEntryInOrderThroughATemporaryFile) {
  cfgCTy store;
  store.SetInt("SCR_LX", 800);
  store.SetStr("WND_NAME", "Two Words");
  store.SetStr("empty", "");
  Write("old contents\r\n");
  ASSERT_TRUE(store.Save(path_.c_str()));
  EXPECT_EQ(Read(), "SCR_LX = 800\r\nWND_NAME = Two Words\r\nempty = \r\n");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file is left beside the target";
  cfgCTy back;
  back.Load(path_.c_str());
  ASSERT_EQ(back.count, 3u);
  EXPECT_STREQ(back.GetStr("WND_NAME"), "Two Words");
  EXPECT_STREQ(back.GetStr("empty"), "");
}

// The rewritten file keeps its permissions, and a configuration that is a symbolic link stays
// one: the file it leads to is rewritten, beside itself.
TEST_F(ConfigTest, SaveKeepsTheFilesModeAndItsSymbolicLink) {
  cfgCTy store;
  store.SetInt("best_result", 42);
  Write("best_result = 1\r\n");
  fs::permissions(path_, static_cast<fs::perms>(0640));
  ASSERT_TRUE(store.Save(path_.c_str()));
  EXPECT_EQ(fs::status(path_).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(Read(), "best_result = 42\r\n");

  fs::create_directories(dir_ / "real");
  const fs::path real = dir_ / "real" / "game.cfg";
  fs::rename(path_, real);
  fs::create_symlink("real/game.cfg", path_);
  store.SetInt("best_result", 43);
  ASSERT_TRUE(store.Save(path_.c_str()));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Read(), "best_result = 43\r\n");
  EXPECT_EQ(fs::status(real).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1) << "nothing left beside it";
}

TEST_F(ConfigTest, FailedSaveIsReportedAndLeavesWhatWasThere) {
  // The target's name is taken by a folder: the rename fails after the temporary was written.
  fs::create_directories(dir_ / "taken.cfg" / "inside");
  ReportCatcher catcher;
  cfgCTy store;
  store.SetInt("new", 2);
  EXPECT_FALSE(store.Save((dir_ / "taken.cfg").c_str()));
  ASSERT_EQ(catcher.Texts().size(), 1u);
  EXPECT_NE(catcher.Texts()[0].find("Can't save the configuration file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.cfg" / "inside"));
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 0) << "the temporary file is removed";
}

// As an unprivileged player: a configuration the player made read-only is left as it is, and the
// save says so as any failed save does; one in a folder closed to new files is saved in place.
TEST_F(ConfigTest, SaveFollowsThePlayersPermissions) {
  using namespace testing_user;
  if (!CanSwitchUsers()) GTEST_SKIP() << "only a privileged process can become another user";
  struct Case {
    const char* label;
    unsigned folderMode;  // a folder of root's
    uid_t fileOwner;
    unsigned fileMode;
    bool saved;
    std::string after;
  };
  const std::string kOld = "best_result = 1\r\nSCR_LX = 800\r\n";
  const Case cases[] = {
      {"made read-only by the player", 0777, kNobody, 0444, false, kOld},
      {"a folder closed to new files", 0755, 0, 0666, true, "best_result = 42\r\n"},
  };
  fs::permissions(dir_, static_cast<fs::perms>(0755));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = dir_ / ("case" + std::to_string(++n));
    const std::string path = (folder / "game.cfg").string();
    fs::create_directories(folder);
    std::ofstream(path, std::ios::binary) << kOld;
    ASSERT_EQ(chown(path.c_str(), c.fileOwner, kNoGroup), 0);
    fs::permissions(path, static_cast<fs::perms>(c.fileMode));
    fs::permissions(folder, static_cast<fs::perms>(c.folderMode));
    const std::string failure = RunAs(kNobody, kNoGroup, {kNoGroup}, [&]() -> std::string {
      ReportCatcher catcher;
      cfgCTy store;
      store.SetInt("best_result", 42);
      const bool saved = store.Save(path.c_str());
      if (saved != c.saved) return saved ? "saved" : "not saved";
      const std::vector<std::string> want =
          c.saved ? std::vector<std::string>{} : std::vector<std::string>{"Can't save the configuration file '" + path + "'."};
      if (catcher.Texts() != want) return "reported " + std::to_string(catcher.Texts().size()) + " time(s)";
      return "";
    });
    EXPECT_EQ(failure, "");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(c.fileMode));
  }
}

TEST_F(ConfigTest, SaveIntoAMissingFolderIsReported) {
  ReportCatcher catcher;
  cfgCTy store;
  store.SetInt("x", 1);
  EXPECT_FALSE(store.Save((dir_ / "missing" / "game.cfg").c_str()));
  EXPECT_EQ(catcher.Texts().size(), 1u);
}

TEST_F(ConfigTest, ValuesTheFileCannotCarryAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"v", "a--b"}, {"v", "two\nlines"}, {"v", "cr\r"}, {"bad=name", "1"}, {"bad--name", "1"},
      {"", "1"},     {" padded", "1"},    {"v", std::string(1100, 'y')},
  };
  for (const Case& c : cases) {
    ReportCatcher catcher;
    cfgCTy store;
    store.SetStr("v", "kept");
    EXPECT_EQ(store.SetStr(c.name, c.value.c_str()), nullptr) << c.name << " " << c.value;
    EXPECT_STREQ(store.GetStr("v"), "kept");
    EXPECT_EQ(catcher.Texts().size(), 1u) << c.name;
  }
  // What is accepted reads back unchanged, up to the longest line the reader takes whole.
  cfgCTy store;
  const std::string longest(cfg_MAX_LINE - 2, 'z');  // "v=" and the value fill a line
  ASSERT_NE(store.SetStr("v", longest.c_str()), nullptr);
  ASSERT_NE(store.SetStr("w", "a-b - c"), nullptr);
  ASSERT_TRUE(store.Save(path_.c_str()));
  cfgCTy back;
  back.Load(path_.c_str());
  EXPECT_EQ(back.GetStr("v"), longest);
  EXPECT_STREQ(back.GetStr("w"), "a-b - c");
}

TEST_F(ConfigTest, LongestLinesOfAFileSurviveARewrite) {
  // A line the reader takes whole, without blanks around "=", followed by another setting.
  const std::string value(cfg_MAX_LINE - 2, 'q');
  cfgCTy store;
  const auto entries = LoadAll("a=" + value + "\r\nb = 1\r\n", store);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(store.Save(path_.c_str()));
  EXPECT_EQ(Read(), "a=" + value + "\r\nb = 1\r\n") << "written without the blanks, so it fits";
  cfgCTy back;
  EXPECT_EQ(LoadAll(Read(), back), entries);
}

TEST_F(ConfigTest, MissingFileReadsAsEmpty) {
  ReportCatcher catcher;
  cfgCTy store;
  store.Load((dir_ / "absent.cfg").c_str());
  EXPECT_EQ(store.count, 0u);
  EXPECT_TRUE(catcher.Texts().empty());
  EXPECT_EQ(cfg_ReadLine(nullptr, nullptr, nullptr), 0);
}

}  // namespace
