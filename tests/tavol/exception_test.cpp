// Exception texts and the ErrorInfo chains that word their causes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "tavol/exception.h"

namespace {

using tavol::ErrorInfo;

// Fills the buffer with a non-zero byte so that strlen stops only at a terminator that format
// wrote itself. The check then holds format's returned count to the characters before that
// terminator, not counting it. The default size of 2048 leaves every chain text below whole.
std::string formatted(const ErrorInfo& info, std::size_t size = 2048) {
  std::string buffer(size, '\x7f');
  std::size_t written = info.format(buffer.data(), size);
  EXPECT_EQ(written, std::strlen(buffer.c_str())) << "the count is what was written";
  return buffer.c_str();
}

// Each what() is copied into a std::string while the table is built, so the temporary exceptions
// are gone before the checks run. An empty or null text falls back to the type name. io::Failure
// falls back to "i/o error" for text, but to its type name for an empty ErrorInfo.
TEST(ExceptionTest, MessageTexts) {
  struct Case {
    const char* name;
    std::string what;
    std::string expected;
  };
  // 3000 characters are cut to 2047, the same limit the truncation test checks for an exception
  // built from an ErrorInfo.
  std::string longText(3000, 'x');
  const Case cases[] = {
      {"empty text gives the type name", tavol::Exception("").what(), "tavol::Exception"},
      {"null text gives the type name", tavol::Exception(nullptr).what(), "tavol::Exception"},
      {"plain text", tavol::Exception("bad thing").what(), "bad thing"},
      {"3000 characters keep 2047", tavol::Exception(longText.c_str()).what(), std::string(2047, 'x')},
      {"failure from null", tavol::io::Failure(nullptr).what(), "i/o error"},
      {"failure from empty", tavol::io::Failure("").what(), "i/o error"},
      {"failure from text", tavol::io::Failure("short read").what(), "short read"},
      {"failure from empty info", tavol::io::Failure(ErrorInfo()).what(), "tavol::io::Failure"},
      {"exception from info", tavol::Exception(ErrorInfo("abc")).what(), " ('abc')"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.what, c.expected) << c.name;
}

// Failure(ErrorInfo()) caught as std::exception still gives the Failure type name, so what()
// follows the thrown type and not the handler's.
TEST(ExceptionTest, CopiesKeepTheMessageAndTheDynamicType) {
  tavol::io::Failure original("disk gone");
  tavol::io::Failure copy(original);
  EXPECT_STREQ(copy.what(), "disk gone");
  try {
    throw tavol::io::Failure();
  } catch (const tavol::Exception& caught) {
    EXPECT_STREQ(caught.what(), "i/o error");
  }
  try {
    throw tavol::io::Failure(ErrorInfo());
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), "tavol::io::Failure");
  }
}

// Both ways of throwing give the same what() text.
TEST(ExceptionTest, NotImplemented) {
  try {
    tavol::throw_not_implemented();
  } catch (const tavol::Exception& caught) {
    EXPECT_STREQ(caught.what(), "NOT IMPLEMENTED");
  }
  try {
    tavol::throw_exception("NOT IMPLEMENTED");
  } catch (const tavol::Exception& caught) {
    EXPECT_STREQ(caught.what(), "NOT IMPLEMENTED");
  }
}

// A chain formats its cause first, then its own text as " ('text')"; an empty or absent text adds
// nothing. Example: wrapper writes its cause's "reading failed", then " ('data/a.bmp')".
TEST(ErrorInfoTest, Chains) {
  ErrorInfo plain("abc");
  ErrorInfo empty("");
  ErrorInfo none;
  tavol::TextualErrorInfo textual("reading failed");
  tavol::TextualErrorInfo textualWithText("reading failed", "a.bmp");
  ErrorInfo wrapper("data/a.bmp", &textual);
  tavol::SystemErrorInfo missing(ENOENT);
  ErrorInfo pathOverSystem("data/a.bmp", &missing);
  tavol::io::InvalidFactoryIdError factoryId(7, 3);
  tavol::io::InvalidFactoryNameLengthError nameLength(300, "img.rw");
  tavol::io::ZipError zip(Z_BUF_ERROR);
  ErrorInfo zipChain("x.rw", &zip);

  struct Case {
    const char* name;
    // A reference: the table points at the locals above, which outlive the loop.
    const ErrorInfo& info;
    std::string expected;
  };
  // The system text comes from plat::ErrorText, so the expectation follows the platform's wording.
  const std::string noEntry = plat::ErrorText(ENOENT);
  const Case cases[] = {
      {"text", plain, " ('abc')"},
      {"empty text", empty, ""},
      {"nothing", none, ""},
      {"textual", textual, "reading failed"},
      {"textual with text", textualWithText, "reading failed ('a.bmp')"},
      {"cause first", wrapper, "reading failed ('data/a.bmp')"},
      {"system text then path", pathOverSystem, noEntry + " ('data/a.bmp')"},
      {"factory id", factoryId,
       "Invalid factory id (7) while loading object. There are 3 factories loaded at this time."},
      {"name length", nameLength, "Invalid factory name length (300). ('img.rw')"},
      {"zlib", zipChain, std::string(": ") + zError(Z_BUF_ERROR) + " ('x.rw')"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.info), c.expected) << c.name;
}

TEST(ErrorInfoTest, SystemTextHasNoLineEnd) {
  tavol::SystemErrorInfo info(ENOENT);
  std::string text = formatted(info);
  EXPECT_EQ(text, "No such file or directory");
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // Code 0 takes the thread's last error at construction.
  plat::SetLastError(EACCES);
  // Built with code 0, it takes EACCES from the last error.
  tavol::SystemErrorInfo last;
  EXPECT_EQ(last.code(), EACCES);
  plat::SetLastError(ENOSPC);
  // set_code(0) reads the last error again, so the later ENOSPC replaces EACCES.
  last.set_code(0);
  EXPECT_EQ(last.code(), ENOSPC);
}

// Without a system error (code 0 and no last error) nothing of the system's is written, only the
// base description.
TEST(ErrorInfoTest, NoSystemTextWithoutASystemError) {
  // Clearing the last error is what keeps code 0 at 0 here; a leftover error would be taken up, as
  // in the previous test.
  plat::SetLastError(0);
  tavol::SystemErrorInfo none(0, "data/a.bmp");
  EXPECT_EQ(none.code(), 0);
  EXPECT_EQ(formatted(none), " ('data/a.bmp')");
  tavol::SystemErrorInfo bare;
  EXPECT_EQ(formatted(bare), "");
  // The cause's path comes first, then the wrapper's.
  ErrorInfo chained("x.rw", &none);
  EXPECT_EQ(formatted(chained), " ('data/a.bmp') ('x.rw')");
}

TEST(ErrorInfoTest, TruncatesToTheBufferAndAlwaysTerminates) {
  tavol::TextualErrorInfo longMessage("0123456789", "tail");
  // With size 5, four characters and the terminator fit. At 11 the whole message fits but nothing
  // after it. At 14, 13 characters fit: the message plus the base's " ('" cut after three
  // characters.
  EXPECT_EQ(formatted(longMessage, 5), "0123") << "nothing of the base fits";
  EXPECT_EQ(formatted(longMessage, 11), "0123456789");
  EXPECT_EQ(formatted(longMessage, 14), "0123456789 ('");
  ErrorInfo text("abc");
  EXPECT_EQ(formatted(text, 1), "");
  // A null buffer or a size of 0 writes nothing.
  EXPECT_EQ(text.format(nullptr, 10), 0u);
  // A size of 0 must not write even the terminator, which the untouched 'z' shows.
  char untouched = 'z';
  EXPECT_EQ(text.format(&untouched, 0), 0u);
  EXPECT_EQ(untouched, 'z');
  // An exception keeps at most 2047 characters of a long description.
  std::string huge(5000, 'y');
  tavol::TextualErrorInfo hugeInfo(huge.c_str());
  EXPECT_EQ(std::strlen(tavol::Exception(hugeInfo).what()), 2047u);
}

}  // namespace
