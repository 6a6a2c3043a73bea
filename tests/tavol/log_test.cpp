// Log channels, the log file's format and location, and the settings file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/debug.h"
#include "platform/error.h"
#include "platform/process.h"
#include "tavol/exception.h"
#include "tavol/file_buf.h"
#include "tavol/log.h"
#include "test_support.h"

namespace {

using tavol_test::LogFixture;
using tavol_test::read_file;
using tavol_test::split_lines;
using tavol_test::write_file;

class LogTest : public LogFixture {};

// Each line after the first in a message is indented with spaces to the width of its prefix.
// log_indent pushes the detail line further than that. A trailing "\n" before a flush adds no
// empty line, a bool prints as "true", the info channel has no prefix, and the unnamed error and
// warning channels use only "error: " and "warning: ".
TEST_F(LogTest, LinesArePrefixedIndentedAndEndInCrLf) {
  tavol::io::error_log << "abc\ndef\n" << std::flush;
  tavol::info_log << "plain info" << std::endl;
  tavol::io::warning_log << "first\nsecond\nthird" << std::endl;
  tavol::exception_log << tavol::io::Failure() << "\n" << tavol::log_indent << "detail" << std::endl;
  tavol::error_log << 'c' << " unnamed error " << true << std::endl;
  tavol::warning_log << std::string_view("unnamed warning") << std::endl;

  const std::string expected =
      "[tavol.io] error: abc\r\n"
      "                  def\r\n"
      "plain info\r\n"
      "[tavol.io] warning: first\r\n"
      "                    second\r\n"
      "                    third\r\n"
      "[exception] error: tavol::io::Failure\r\n"
      "                       detail\r\n"
      "error: c unnamed error true\r\n"
      "warning: unnamed warning\r\n";
  EXPECT_EQ(log_text(), expected);
  EXPECT_EQ(std::string(tavol::info_log.file_name()), log_path());
}

TEST_F(LogTest, MessagesWrittenInPiecesStayOneMessage) {
  {
    // Pieces written to one message, including through a copy, become a single entry. "three"
    // comes after a newline, so it is written as an indented continuation line.
    tavol::LogMessage message = tavol::io::error_log.message();
    ASSERT_TRUE(message);
    message << "one";
    message << " two\n";
    tavol::LogMessage copy = message;  // copies share the message
    copy << "three" << std::flush;
    message << "\n";
  }
  // A message that ends without a flush is written out when its last copy goes.
  tavol::assertion_log << "unflushed\nlines";
  tavol::info_log << "next" << std::endl;
  EXPECT_EQ(log_text(),
            "[tavol.io] error: one two\r\n"
            "                  three\r\n"
            "[assertion] error: unflushed\r\n"
            "                   lines"
            "next\r\n");
}

TEST_F(LogTest, FileNamesFollowTheExecutable) {
  EXPECT_STREQ(tavol::log_file_name(), "game.log");
  EXPECT_STREQ(tavol::log_settings_file_name(), "game.log.ini");
  // The log names come from the executable: "other.exe" becomes other.log. reset_log_for_testing
  // is needed for the new path to be used.
  plat::headless::SetExecutablePath(dir_ / "bin/other.exe");
  tavol::reset_log_for_testing();
  EXPECT_STREQ(tavol::log_file_name(), "other.log");
  EXPECT_STREQ(tavol::log_settings_file_name(), "other.log.ini");
  tavol::info_log << "here" << std::endl;
  EXPECT_EQ(read_file(dir_ / "bin/other.log"), "here\r\n");
}

TEST_F(LogTest, FileNameIsNullUntilTheChannelCarriedAMessage) {
  EXPECT_EQ(tavol::info_log.file_name(), nullptr);
  // Output on another channel opens the file, but info_log's file_name stays null until info_log
  // itself carries a message.
  tavol::io::error_log << "x" << std::endl;
  EXPECT_EQ(tavol::info_log.file_name(), nullptr);
  tavol::info_log << "y" << std::endl;
  ASSERT_NE(tavol::info_log.file_name(), nullptr);
  EXPECT_EQ(std::string(tavol::info_log.file_name()), log_path());
}

TEST_F(LogTest, TheLogIsEmptiedAtTheFirstOutputOfTheRun) {
  write_file(log_path(), "old contents of an earlier run\r\n");
  tavol::info_log << "new" << std::endl;
  EXPECT_EQ(log_text(), "new\r\n");
}

TEST_F(LogTest, FallsBackToANumberedNameWhenTheNameIsAFolder) {
  // A folder already holding the name game.log sends the log to game_1.log in the same folder.
  std::filesystem::create_directories(log_path());
  tavol::info_log << "numbered" << std::endl;
  EXPECT_EQ(read_file(dir_ / "bin/game_1.log"), "numbered\r\n");
  EXPECT_EQ(std::string(tavol::info_log.file_name()), dir_ / "bin/game_1.log");
}

TEST_F(LogTest, FallsBackToTheTemporaryFolderWithoutFollowingLinksOrEmptyingFiles) {
  plat::headless::SetExecutablePath(dir_ / "missing/game");
  tavol::reset_log_for_testing();
  // Someone else's file and a link to a file they want destroyed already wear the names.
  write_file(dir_ / "tmp/game.log", "someone else's\n");
  write_file(dir_ / "victim", "precious\n");
  std::filesystem::create_symlink(dir_ / "victim", dir_ / "tmp/game_1.log");
  tavol::info_log << "safe" << std::endl;
  EXPECT_EQ(read_file(dir_ / "tmp/game.log"), "someone else's\n");
  EXPECT_EQ(read_file(dir_ / "victim"), "precious\n");
  EXPECT_EQ(read_file(dir_ / "tmp/game_2.log"), "safe\r\n");
  EXPECT_EQ(std::string(tavol::info_log.file_name()), dir_ / "tmp/game_2.log");
}

// What may wear the log's or the settings file's name instead of a regular file.
enum class Squatter { LinkToFile, LinkToDevice, DanglingLink, Fifo };

const char* squatter_name(Squatter s) {
  switch (s) {
    case Squatter::LinkToFile: return "a link to a file";
    case Squatter::LinkToDevice: return "a link to /dev/zero";
    case Squatter::DanglingLink: return "a link to nothing";
    case Squatter::Fifo: return "a FIFO";
  }
  return "?";
}

// Puts the squatter at path; victim is the file a link points to.
void place(Squatter s, const std::string& path, const std::string& victim) {
  switch (s) {
    case Squatter::LinkToFile: std::filesystem::create_symlink(victim, path); break;
    case Squatter::LinkToDevice: std::filesystem::create_symlink("/dev/zero", path); break;
    // Points at a path that does not exist; the test later checks that the path was not created
    // through the link.
    case Squatter::DanglingLink: std::filesystem::create_symlink(victim + ".absent", path); break;
    case Squatter::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
  }
}

// In every folder the log may go to (the executable's, the temporary one when the executable sits
// there, the current one), a link or FIFO named like the log is neither followed, emptied nor
// waited on: the log goes to the next name of that folder.
TEST_F(LogTest, NeverFollowsLinksNorOpensAnythingButARegularFile) {
  enum class Where { Executable, TemporaryHoldingTheExecutable, Current };
  const std::string saved = std::filesystem::current_path();
  // Three folders times four squatters gives twelve runs. Each run has its own TempDir and sets
  // the executable path and TMPDIR, so only one folder can take the log. In the Current case, both
  // the executable's folder and TMPDIR are missing, so the log can only go to the working
  // directory.
  for (Where where : {Where::Executable, Where::TemporaryHoldingTheExecutable, Where::Current}) {
    for (Squatter squatter : {Squatter::LinkToFile, Squatter::LinkToDevice, Squatter::DanglingLink, Squatter::Fifo}) {
      tavol_test::TempDir run;
      std::string folder;
      switch (where) {
        case Where::Executable:
          folder = run / "bin";
          plat::headless::SetExecutablePath(folder + "/game");
          setenv("TMPDIR", (run / "tmp").c_str(), 1);
          break;
        case Where::TemporaryHoldingTheExecutable:
          folder = run / "tmp";
          plat::headless::SetExecutablePath(folder + "/game");
          setenv("TMPDIR", folder.c_str(), 1);
          break;
        case Where::Current:
          folder = run / "cwd";
          plat::headless::SetExecutablePath(run / "nowhere/game");
          setenv("TMPDIR", (run / "nowhere/tmp").c_str(), 1);
          break;
      }
      SCOPED_TRACE(folder + ": " + squatter_name(squatter));
      std::filesystem::create_directories(folder);
      write_file(run / "victim", "precious\n");
      place(squatter, folder + "/game.log", run / "victim");
      if (where == Where::Current) std::filesystem::current_path(folder);
      tavol::reset_log_for_testing();
      tavol::info_log << "safe" << std::endl;
      // The name is taken before the reset that follows. The working directory is restored before
      // the checks, because the Current case reports a relative "./game_1.log".
      const std::string name = tavol::info_log.file_name() ? tavol::info_log.file_name() : "";
      tavol::reset_log_for_testing();
      std::filesystem::current_path(saved);
      setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);  // an existing folder for the next TempDir
      EXPECT_EQ(read_file(run / "victim"), "precious\n");
      EXPECT_FALSE(tavol_test::exists(run / "victim.absent"));
      EXPECT_EQ(read_file(folder + "/game_1.log"), "safe\r\n");
      EXPECT_EQ(name, where == Where::Current ? "./game_1.log" : folder + "/game_1.log");
      if (squatter == Squatter::Fifo) {
        EXPECT_TRUE(std::filesystem::is_fifo(folder + "/game.log"));
      }
    }
  }
}

TEST_F(LogTest, AnExecutablePathLongerThanAPathBufUsesTheFallbackName) {
  // Two 150-character path parts under dir_. The expected log name is the fallback "_tavol.log",
  // written in the temporary folder.
  std::string deep = dir_ / (std::string(150, 'a') + "/" + std::string(150, 'b'));
  std::filesystem::create_directories(deep);
  plat::headless::SetExecutablePath(deep + "/game");
  tavol::reset_log_for_testing();
  EXPECT_STREQ(tavol::log_file_name(), "_tavol.log");
  tavol::info_log << "long" << std::endl;
  EXPECT_EQ(read_file(dir_ / "tmp/_tavol.log"), "long\r\n");
}

TEST_F(LogTest, DebuggerGetsErrorsAndWarningsOnly) {
  // Debugger output takes error and warning entries only, ended by "\n". The log file still gets
  // all three entries with CRLF.
  tavol::log_default_stream().log_buffer().set_debugger_output(true);
  tavol::io::error_log << "bad" << std::endl;
  tavol::info_log << "fine" << std::endl;
  tavol::warning_log << "odd" << std::endl;
  tavol::log_default_stream().log_buffer().set_debugger_output(false);
  EXPECT_EQ(plat::headless::DebugOutput(), "[tavol.io] error: bad\nwarning: odd\n");
  EXPECT_EQ(log_text(), "[tavol.io] error: bad\r\nfine\r\nwarning: odd\r\n");
}

TEST_F(LogTest, ChannelsOnTheirOwnStream) {
  tavol::LogFileBuf buffer;
  // A channel can sit on its own stream and file. OpenMode::truncate starts own.txt empty.
  tavol::LogStream stream(buffer, (dir_ / "own.txt").c_str(), tavol::io::OpenMode::truncate);
  tavol::LogChannel channel(stream, tavol::LogKind::warning);
  channel << "own " << 42 << std::endl;
  EXPECT_EQ(std::string(channel.file_name()), dir_ / "own.txt");
  EXPECT_EQ(read_file(dir_ / "own.txt"), "warning: own 42\r\n");
  // A buffer without a file refuses output, so its messages write nothing.
  tavol::LogFileBuf bare;
  tavol::LogStream bareStream(bare);
  tavol::LogChannel bareChannel(bareStream, tavol::LogKind::error);
  bareChannel << "lost" << std::endl;
  EXPECT_FALSE(bareStream.good());
}

TEST_F(LogTest, ThreadsNeverMixTheirLines) {
  constexpr int kMessages = 300;
  auto writer = [](tavol::LogChannel& channel, char who) {
    for (int i = 0; i < kMessages; ++i) {
      channel << "thread " << who << " message " << i << " part one\npart two of " << who << i << std::endl;
    }
  };
  std::thread first(writer, std::ref(tavol::io::error_log), 'A');
  std::thread second(writer, std::ref(tavol::info_log), 'B');
  first.join();
  second.join();

  std::vector<std::string> lines = split_lines(log_text());
  // 2 threads × 300 messages × 2 lines = 1200 lines.
  ASSERT_EQ(lines.size(), 4u * kMessages);
  // Each message is its two lines, whole, in the order its thread wrote them.
  const std::map<char, std::string> prefix{{'A', "[tavol.io] error: "}, {'B', ""}};
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  // The lines are taken in pairs: each pair has to be one whole message, and each thread's message
  // numbers have to rise by one. Thread B uses info_log, so it has no prefix and its second line
  // has no indent.
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    char who = lines[i].rfind("[tavol.io] error: thread A ", 0) == 0 ? 'A' : 'B';
    std::string number = std::to_string(next[who]);
    std::string head = prefix.at(who) + "thread " + who + " message " + number + " part one";
    std::string tail = std::string(prefix.at(who).size(), ' ') + "part two of " + who + number;
    if (lines[i] != head || lines[i + 1] != tail) {
      ADD_FAILURE() << "mixed lines:\n" << lines[i] << "\n" << lines[i + 1];
      break;
    }
    ++next[who];
  }
  EXPECT_EQ(next['A'], kMessages);
  EXPECT_EQ(next['B'], kMessages);
}

// ---- settings ----

struct Probe {
  const char* label;
  tavol::LogChannel* channel;
  // Level of the message sent: "io.warning.1" is a level-1 message on the same channel as the
  // level-0 "io.warning".
  int level;
};

const std::vector<Probe>& probes() {
  static const std::vector<Probe> all = {
      {"error", &tavol::error_log, 0},
      {"warning", &tavol::warning_log, 0},
      {"info", &tavol::info_log, 0},
      {"exception", &tavol::exception_log, 0},
      {"io.error", &tavol::io::error_log, 0},
      {"io.warning", &tavol::io::warning_log, 0},
      {"io.warning.1", &tavol::io::warning_log, 1},
      {"io.info", &tavol::io::info_log, 0},
      {"assertion", &tavol::assertion_log, 0},
      {"assertion.info", &tavol::assertion_info_log, 0},
  };
  return all;
}

// The labels of the probes whose messages reached the log.
std::set<std::string> logged_probes(const std::string& log) {
  std::set<std::string> found;
  for (const Probe& probe : probes()) {
    // The "\r\n" ends the label in the search, so "probe io.warning" does not also match "probe
    // io.warning.1".
    if (log.find("probe " + std::string(probe.label) + "\r\n") != std::string::npos) found.insert(probe.label);
  }
  return found;
}

std::set<std::string> all_but(std::set<std::string> missing) {
  std::set<std::string> result;
  for (const Probe& probe : probes()) {
    if (!missing.count(probe.label)) result.insert(probe.label);
  }
  return result;
}

class LogSettingsTest : public LogFixture {
 protected:
  std::set<std::string> run_probes() {
    // Sends each probe once, at its level, and returns the labels of the probes that reached the
    // log.
    for (const Probe& probe : probes()) probe.channel->message(probe.level) << "probe " << probe.label << std::endl;
    return logged_probes(log_text());
  }
};

TEST_F(LogSettingsTest, Forms) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings file
    std::set<std::string> logged;
  };
  const std::set<std::string> none;
  const std::set<std::string> errors = {"error", "exception", "io.error", "assertion"};
  // A message passes while its level is at most its channel's threshold for that kind. At 0,
  // io.warning passes and io.warning.1 does not; -* drops both. Lines apply in order, and a later
  // "[*]" line is copied over channels named earlier, which is why "[exception] +*" before "[*]
  // -*" leaves nothing. "[!] error" reaches the error kind of every channel.
  const Case cases[] = {
      {"no settings file", nullptr, all_but({})},
      {"empty file", "", all_but({})},
      {"one kind of one channel", "[tavol.io] warning = -*\n", all_but({"io.warning", "io.warning.1"})},
      {"default then a channel", "[*] -*\n[exception] +*\n", {"exception"}},
      {"a channel then the default", "[exception] +*\n[*] -*\n", none},
      {"global errors", "[!] error -*\n", all_but(errors)},
      {"CRLF lines", "[tavol.io] warning = -*\r\n[assertion] info -*\r\n",
       all_but({"io.warning", "io.warning.1", "assertion.info"})},
      {"comments", "// [tavol.io] -*\n; [exception] -*\n#pragma [assertion] -*\n[tavol.io] info -* // why\n",
       all_but({"io.info"})},
      {"quoted names", "[\"tavol.io\"] error -*\n['exception' ] -*\n['assert\\ion' ] warning -* info -*\n",
       all_but({"io.error", "exception", "assertion.info"})},
      {"a name is quoted only right after [", "[ 'exception' ] -*\n", all_but({})},
      {"kind words are cut to their first letter", "[tavol.io] w -* e -*\n",
       all_but({"io.warning", "io.warning.1", "io.error"})},
      {"a value alone applies to every kind", "[assertion] -*\n", all_but({"assertion", "assertion.info"})},
      {"-1 keeps level 0", "[tavol.io] warning -1\n", all_but({"io.warning.1"})},
      {"0 sets the threshold to 0", "[tavol.io] -*\n[tavol.io] warning = 0\n",
       all_but({"io.error", "io.info", "io.warning.1"})},
      {"a lone * after = reads as 0", "[tavol.io] = abc\n", all_but({"io.warning.1"})},
      {"+* lets everything through again", "[tavol.io] warning -*\n[tavol.io] +*\n", all_but({})},
      {"trailing number with a line end", "[tavol.io] warning = 0\n", all_but({"io.warning.1"})},
      {"trailing number without a line end is not applied", "[tavol.io] warning = 0", all_but({})},
      {"trailing -* without a line end applies", "[tavol.io] warning -*", all_but({"io.warning", "io.warning.1"})},
      {"* is copied into every named channel", "[*] warning -*\n", all_but({"warning", "io.warning", "io.warning.1"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the settings and log files and then resetting makes each case read only its own
    // settings.
    std::filesystem::remove(dir_ / "bin/game.log.ini");
    std::filesystem::remove(log_path());
    if (c.settings) write_settings(c.settings);
    tavol::reset_log_for_testing();
    EXPECT_EQ(run_probes(), c.logged);
  }
}

TEST_F(LogSettingsTest, MalformedEntriesAreSkippedAndReportedOnce) {
  struct Case {
    const char* name;
    const char* settings;
    std::set<std::string> logged;
    const char* report;
  };
  // The bad entry is skipped, but the lines after it still apply, as the [exception] -* in both
  // cases shows.
  const Case cases[] = {
      {"+=", "[tavol.io] warning += 3\n[exception] -*\n", all_but({"exception"}), "line 1: NOT IMPLEMENTED"},
      {"-= after good lines", "[assertion] -*\n[tavol.io] error -= 1 more\n[exception] -*\n",
       all_but({"assertion", "assertion.info", "exception"}), "line 2: NOT IMPLEMENTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.settings);
    std::filesystem::remove(log_path());
    tavol::reset_log_for_testing();
    EXPECT_EQ(run_probes(), c.logged);
    std::string log = log_text();
    std::string header = "error: '" + dir_ / "bin/game.log.ini" + "': malformed log settings skipped:\r\n";
    std::size_t at = log.find(header);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(header, at + 1), std::string::npos) << "reported once";
    // The report's entry lines are indented by seven spaces, the width of "error: ".
    EXPECT_NE(log.find(std::string(7, ' ') + c.report + "\r\n"), std::string::npos) << log;
  }
}

// A settings file that is not a regular file (a link, even to good settings, a FIFO, a folder) is
// neither read nor waited on: every threshold stays open, and the refusal is reported once.
TEST_F(LogSettingsTest, OnlyARegularFileIsRead) {
  struct Case {
    const char* name;
    std::optional<Squatter> squatter;  // none: a folder
    int error;
  };
  const Case cases[] = {
      {"a link to settings", Squatter::LinkToFile, ELOOP},
      {"a link to /dev/zero", Squatter::LinkToDevice, ELOOP},
      {"a FIFO", Squatter::Fifo, ENXIO},
      {"a folder", std::nullopt, EISDIR},
  };
  const std::string settings = dir_ / "bin/game.log.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(settings);
    std::filesystem::remove(log_path());
    // good.ini would silence every probe, so seeing all probes logged proves the link was not
    // followed to it.
    write_file(dir_ / "good.ini", "[*] -*\n[!] -*\n");
    if (c.squatter) {
      place(*c.squatter, settings, dir_ / "good.ini");
    } else {
      std::filesystem::create_directories(settings);
    }
    tavol::reset_log_for_testing();
    EXPECT_EQ(run_probes(), all_but({}));
    const std::string log = log_text();
    // The report carries the system text of the error code expected for each kind of squatter.
    const std::string report = "error: '" + settings + "': log settings ignored: " + plat::ErrorText(c.error) + "\r\n";
    const std::size_t at = log.find(report);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("log settings ignored", at + report.size()), std::string::npos) << "reported once";
  }
  // A missing file is not reported.
  std::filesystem::remove_all(settings);
  std::filesystem::remove(log_path());
  tavol::reset_log_for_testing();
  EXPECT_EQ(run_probes(), all_but({}));
  EXPECT_EQ(log_text().find("log settings ignored"), std::string::npos);
}

TEST_F(LogSettingsTest, ParserAppliesTextsDirectly) {
  // Thresholds are indexed error, warning, info. "=+ 7" leaves other's error threshold at INT_MAX,
  // and the parse reports no problem.
  std::istringstream text("[parsed.channel] error 5 warning -3 info -*\n[other] =+ 7\n");
  std::vector<tavol::LogSettingsProblem> problems;
  tavol::parse_log_settings(text, &problems);
  EXPECT_TRUE(problems.empty());
  const tavol::LogSettings& parsed = *tavol::log_settings_for("parsed.channel");
  // Kind words need a value token: "5" is not one, so only -3 (warning) and -* (info) apply.
  EXPECT_EQ(parsed.thresholds[0], INT_MAX);
  // -3 lowers warning's threshold to 2, and -* lowers info's to -1.
  EXPECT_EQ(parsed.thresholds[1], 2);
  EXPECT_EQ(parsed.thresholds[2], -1);
  EXPECT_FALSE(parsed.inherited);
  const tavol::LogSettings& other = *tavol::log_settings_for("other");
  EXPECT_EQ(other.thresholds[0], INT_MAX);
  // A new channel name copies the default settings.
  EXPECT_TRUE(tavol::log_settings_for("never.seen")->inherited);
}

TEST_F(LogSettingsTest, ValuesRaiseAndLowerThresholds) {
  struct Case {
    const char* text;
    int start;
    int expected;
  };
  // Each case sets the error threshold of "values" to start and parses one line. For example, -4
  // takes 10 down to 3 but leaves 1 at 1; "= 7" leaves 10 at 10, while "= 0" brings 9 down to 0. A
  // number too large for an int gives INT_MAX.
  const Case cases[] = {
      {"= 7", 3, 7},     {"= 7", 10, 10},   {"+7", 3, 7},        {"-*", 10, -1},     {"-*", -5, -5},
      {"-4", 10, 3},     {"-4", 1, 1},      {"= 0", -1, 0},      {"= 0", 9, 0},      {"+*", 3, INT_MAX},
      {"*", 3, INT_MAX}, {"= *", 3, 0},     {"= -*", 3, -1},     {"- 2", 5, 1},      {"= + 6", 1, 6},
      {"= 99999999999999999999", 1, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tavol::LogSettings& settings = *tavol::log_settings_for("values");
    settings.thresholds[0] = c.start;
    std::istringstream text(std::string("[values] error ") + c.text + "\n");
    tavol::parse_log_settings(text);
    EXPECT_EQ(settings.thresholds[0], c.expected);
  }
}

}  // namespace
