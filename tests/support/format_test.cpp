// The formatter: conversions, flags, argument sources, errors and destination bounds.
#include "support/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Output goes into one static 8 KB buffer and is returned as a copy, so each result survives the
// next call. sup_VFormat is given the full buffer size.
std::string F(const char* format, ...) {
  static char buffer[8192];
  std::va_list args;
  va_start(args, format);
  sup_VFormat(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Getters return their value as an intptr_t: GetAbc returns a string address, and GetBig returns a
// value needing 33 bits.
std::intptr_t GetAbc() { return reinterpret_cast<std::intptr_t>("abc"); }
std::intptr_t GetMinus17() { return -17; }
std::intptr_t GetBig() { return static_cast<std::intptr_t>(0x123456789LL); }

struct Case {
  std::string got;
  std::string want;
};

class FormatterTest : public testing::Test {
 protected:
  // Formatter errors stay in the shared error code, so it is cleared around each test to keep one
  // test's code out of the next.
  void SetUp() override { sup_State()->code = 0; }
  void TearDown() override { sup_State()->code = 0; }
  static void Check(const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
};

// '=' centres with the odd space on the right: "ab" in 5 gets 1 space left and 2 right. '-' beats
// both '=' and '0'. With '0' the minus sign goes before the zeros, and a negative '*' width
// left-justifies.
TEST_F(FormatterTest, FieldsAndJustification) {
  Check({
      {F("%5s", "ab"), "   ab"},
      {F("%-5s", "ab"), "ab   "},
      {F("%=5s", "ab"), " ab  "},
      {F("%=6d", 42), "  42  "},
      {F("%-=6d", 42), "42    "},
      {F("%05s", "ab"), "000ab"},
      {F("%-05d", 42), "42   "},
      {F("%05d", -42), "-0042"},
      {F("%5d", -42), "  -42"},
      {F("%.5d", 42), "   42"},  // a precision only raises the width
      {F("%0.5d", 42), "00042"},
      {F("%2s", "abcd"), "abcd"},
      {F("%*d", 5, 42), "   42"},
      {F("%*d", -5, 42), "42   "},
      {F("%.*s", 2, "abcd"), "ab"},
  });
}

// A negative '*' precision means no cut, and a precision longer than the string pads it like a
// width.
TEST_F(FormatterTest, PrecisionCutsStrings) {
  Check({
      {F("%.2s", "abcd"), "ab"},
      {F("%.*s", -1, "abcd"), "abcd"},
      {F("%.5s", "ab"), "   ab"},
      {F("%.0s", "abcd"), ""},
  });
}

// '#' with x or X prints "0x" and upper-case digits, while zero gets no prefix. With zero fill the
// prefix counts in the width, so "0x00FF" is 6 long. b is binary and z/Z are base 36, with 35
// giving "z" and 36 giving "10". L and I64 read 64-bit values, l, r and N leave d unchanged, and
// '+' does nothing for u.
TEST_F(FormatterTest, SignsAndRadices) {
  Check({
      {F("%d", -5), "-5"},
      {F("%+d", 5), "+5"},
      {F("% d", 5), " 5"},
      {F("%+d", -5), "-5"},
      {F("%i", 2147483647), "2147483647"},
      {F("%d", static_cast<int>(0x80000000u)), "-2147483648"},
      {F("%u", -1), "4294967295"},
      {F("%+u", 5), "5"},
      {F("%x", 255), "ff"},
      {F("%#x", 255), "0xFF"},
      {F("%X", 255), "FF"},
      {F("%#X", 255), "0xFF"},
      {F("%#x", 0), "0"},
      {F("%#06x", 255), "0x00FF"},
      {F("%o", 8), "10"},
      {F("%#o", 8), "010"},
      {F("%b", 5), "101"},
      {F("%b", 0), "0"},
      {F("%b", -1), std::string(32, '1')},
      {F("%z", 35), "z"},
      {F("%z", 1295), "zz"},
      {F("%Z", 36), "10"},
      {F("%#z", 35), "0zZ"},
      {F("%#Z", 35), "0zZ"},
      {F("%#Z", 0), "0"},
      {F("%Ld", -1LL), "-1"},
      {F("%Lu", -1LL), "18446744073709551615"},
      {F("%I64d", -1234567890123LL), "-1234567890123"},
      {F("%I64x", 0x123456789abcLL), "123456789abc"},
      {F("%Lb", 1LL << 40), "1" + std::string(40, '0')},
      {F("%lx", 255), "ff"},
      {F("%ld|%rd|%Nd", 1, 2, 3), "1|2|3"},
  });
}

// A precision repeats the character, and 0 writes none. Value 26 prints "<eof>", or "<EOF>" under
// %C.
TEST_F(FormatterTest, Characters) {
  Check({
      {F("%c", 'a'), "a"},
      {F("%.3c", 'a'), "aaa"},
      {F("%.0c", 'a'), ""},
      {F("%c", 26), "<eof>"},
      {F("%.2c", 26), "<eof><eof>"},
      {F("%C", 'q'), "Q"},
      {F("%C", 26), "<EOF>"},
      {F("%3c", 'x'), "  x"},
      {F("%c", 0x141), "A"},  // the low byte
  });
}

// A null string prints "NULL", and the space flag turns a run of blanks into one space ("  x\t"
// gives " x "). %ws uses the low byte of each unit, so 0x141 gives 'A'. '#' reads a start and an
// end pointer, and an end before the start prints nothing.
TEST_F(FormatterTest, Strings) {
  const char16_t wide[] = {0x68, 0x69, 0x141, 0};
  const char* text = "hello world";
  Check({
      {F("%s", static_cast<const char*>(nullptr)), "NULL"},
      {F("%s", "abc"), "abc"},
      {F("% s", "  x\t"), " x "},
      {F("% s", " \t\r\n"), "  "},
      {F("% 7s", "\x01y\x1f"), "     y "},
      {F("%S", "abc-xyz"), "ABC-XYZ"},
      {F("%S", "\xe0\xef\xf0\xff\x80\xdf"), "\xc0\xcf\x80\x8f\x80\xdf"},
      {F("%ws", wide), "hiA"},
      {F("%wS", wide), "HIA"},
      {F("%.2ws", wide), "hi"},
      {F("%#s", text, text + 5), "hello"},
      {F("%#s", text + 5, text), ""},
      {F("%#ws", wide, wide + 2), "hi"},
      {F("%\"s", "ab"), "\"ab\""},
      {F("%'5s", "ab"), "   \"ab\""},  // quotes are not counted in the width
      {F("%-'4s|", "ab"), "\"ab\"  |"},
      {F("%%"), "%"},
      {F("a%kb"), "ab"},  // an unknown conversion writes nothing
  });
}

// %p prints hex with no prefix, and a width fills it with zeros. l splits the value into a high
// part and eight low digits joined by a colon. r also fills the high part to four digits.
TEST_F(FormatterTest, PointersAndCounts) {
  int n = -1, m = -1;
  Check({
      {F("%p", reinterpret_cast<void*>(0x1234)), "1234"},
      {F("%P", reinterpret_cast<void*>(0xabc)), "ABC"},
      {F("%8p", reinterpret_cast<void*>(0x1234)), "00001234"},
      {F("%lp", reinterpret_cast<void*>(0x12345678abcdULL)), "1234:5678abcd"},
      {F("%rP", reinterpret_cast<void*>(0xabcdULL)), "0000:0000ABCD"},
      {F("abc%n|", &n), "abc|"},
      {F("a\n%n", &m), "a\r\n"},
      {F("x%n", static_cast<int*>(nullptr)), "x"},
  });
  // n receives the three characters written before %n.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, 3);  // the carriage return counts
}

// '&' or F before the letter reads the value through a pointer, and '^' calls a sup_Getter and
// formats its result; after the letter these are plain text. %l* takes the letter from the
// argument list, so 'x' then 255 gives "ff".
TEST_F(FormatterTest, IndirectAndGetterValues) {
  int value = 77;
  long long big = -5000000000LL;
  const char* name = "file.txt";
  sup_Getter abc = GetAbc;
  Check({
      {F("%&d", &value), "77"},
      {F("%d&", 1), "1&"},
      {F("%L&d", &big), "-5000000000"},
      {F("%Fd", &value), "77"},
      {F("%&s", &name), "file.txt"},
      {F("%^s", abc), "abc"},
      {F("%s^", "x"), "x^"},
      {F("%^d", static_cast<sup_Getter>(GetMinus17)), "-17"},
      {F("%^x", static_cast<sup_Getter>(GetBig)), "23456789"},
      {F("%L^x", static_cast<sup_Getter>(GetBig)), "123456789"},
      {F("%l*", 'x', 255), "ff"},
      {F("%5*", 's', "ab"), "   ab"},
  });
}

// Each lone '\n' becomes "\r\n" and an existing pair is not doubled, even when '\r' ends the
// literal and '\n' comes from an argument.
TEST_F(FormatterTest, LineEnds) {
  Check({
      {F("a\nb"), "a\r\nb"},
      {F("a\r\nb"), "a\r\nb"},
      {F("\n\n"), "\r\n\r\n"},
      {F("%s", "x\ny"), "x\r\ny"},
      {F("\r%s", "\n"), "\r\n"},
  });
  // Without the flag, line feeds pass unchanged.
  std::string out;
  // sup_FormatCore passes each character to the callback with its context and returns the count.
  // With flags 0, '\n' passes unchanged.
  int count = sup_FormatCore(&out, [](void* t, char c) { static_cast<std::string*>(t)->push_back(c); }, "a\nb", 0,
                             nullptr);
  EXPECT_EQ(out, "a\nb");
  EXPECT_EQ(count, 3);
  out.clear();
  count = sup_FormatCore(&out, [](void* t, char c) { static_cast<std::string*>(t)->push_back(c); }, "a\nb",
                         sup_FMT_CRLF, nullptr);
  EXPECT_EQ(out, "a\r\nb");
  EXPECT_EQ(count, 4);
}

// A bad conversion sets sup_ERR_FORMAT and drops the rest, so "ab%fcd%d" keeps "ab". A null '&'
// pointer or getter sets sup_ERR_NULL_POINTER but output goes on, giving "a||z".
TEST_F(FormatterTest, ErrorsStayInTheErrorCode) {
  struct ErrorCase {
    std::string got;
    std::string want;
    sup_ErrCode code;
  };
  std::vector<ErrorCase> cases;
  // The code left by each call is recorded and then cleared, so every case shows only its own
  // code.
  auto add = [&](std::string got, const char* want) { cases.push_back({got, want, sup_State()->code}); sup_State()->code = 0; };
  add(F("ab%fcd%d", 5), "ab");
  add(F("x%5.2Ey"), "x");
  add(F("100%"), "100");
  add(F("a%5"), "a");
  add(F("a%-#"), "a");
  add(F("a%."), "a");
  add(F("a%5.3L"), "a");
  add(F("a%&d|%d|z", static_cast<int*>(nullptr), 5), "a||z");
  add(F("%^s", static_cast<sup_Getter>(nullptr)), "");
  add(F("%s", "ok"), "ok");
  const sup_ErrCode want[] = {sup_ERR_FORMAT, sup_ERR_FORMAT, sup_ERR_FORMAT, sup_ERR_FORMAT, sup_ERR_FORMAT,
                              sup_ERR_FORMAT, sup_ERR_FORMAT, sup_ERR_NULL_POINTER, sup_ERR_NULL_POINTER, 0};
  ASSERT_EQ(cases.size(), std::size(want));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    EXPECT_EQ(cases[i].code, want[i]) << "case " << i;
  }
}

TEST_F(FormatterTest, PendingErrorSurvivesFormatting) {
  // An earlier code is kept: a later format error does not overwrite sup_ERR_OPEN, and a success
  // does not clear it.
  sup_State()->code = sup_ERR_OPEN;
  EXPECT_EQ(F("%f"), "");
  EXPECT_EQ(sup_State()->code, sup_ERR_OPEN);
  EXPECT_EQ(F("%d", 1), "1");
  EXPECT_EQ(sup_State()->code, sup_ERR_OPEN);
}

TEST_F(FormatterTest, ArgumentSources) {
  char buffer[64];
  // No source: a value is asked for and there is none.
  EXPECT_EQ(std::string(buffer, sup_FormatArgs(buffer, sizeof buffer, "x%dy%%", nullptr)), "xy");
  EXPECT_EQ(sup_State()->code, sup_ERR_UNEXPECTED_END);
  sup_State()->code = 0;
  EXPECT_EQ(std::string(buffer, sup_FormatArgs(buffer, sizeof buffer, "plain", nullptr)), "plain");
  EXPECT_EQ(sup_State()->code, 0);

  // sup_ListArgs hands these items to the conversions in order, one item per value asked for.
  const sup_Arg items[] = {sup_Arg::FromInt(-3), sup_Arg::FromInt64(1LL << 33), sup_Arg::FromPointer("str"),
                           sup_Arg::FromFunction(GetAbc)};
  sup_ListArgs list(items, std::size(items));
  sup_FormatArgs(buffer, sizeof buffer, "%d %Ld %s %^s", &list);
  EXPECT_STREQ(buffer, "-3 8589934592 str abc");
  EXPECT_EQ(sup_State()->code, 0);

  // With only one item, the second %d finds the list empty.
  sup_ListArgs exhausted(items, 1);
  sup_FormatArgs(buffer, sizeof buffer, "%d|%d", &exhausted);
  EXPECT_STREQ(buffer, "-3|");
  EXPECT_EQ(sup_State()->code, sup_ERR_UNEXPECTED_END);
  sup_State()->code = 0;

  sup_ListArgs mismatch(items, std::size(items));
  // The first item is an integer, and "%s" asking for a pointer ends output with
  // sup_ERR_UNEXPECTED_END.
  sup_FormatArgs(buffer, sizeof buffer, "%s", &mismatch);  // an integer where a pointer is wanted
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(sup_State()->code, sup_ERR_UNEXPECTED_END);
}

TEST_F(FormatterTest, DestinationSizeIsNeverPassed) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  std::string longText(100, 'x');
  // Room 8 holds 7 characters and a terminator. The return points at the terminator, and bytes
  // from 8 on stay '#'.
  char* end = sup_Format(buffer, 8, "%s", longText.c_str());
  EXPECT_EQ(end, buffer + 7);
  EXPECT_EQ(std::string(buffer), std::string(7, 'x'));
  for (std::size_t i = 8; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;

  std::memset(buffer, '#', sizeof buffer);
  // Room 0 writes nothing, not even a terminator, while room 1 holds the terminator alone.
  end = sup_Format(buffer, 0, "%s", "abc");
  EXPECT_EQ(end, buffer);
  EXPECT_EQ(buffer[0], '#');

  end = sup_Format(buffer, 1, "%s", "abc");
  EXPECT_EQ(end, buffer);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], '#');

  // A line end cut between its two characters keeps within the room too.
  std::memset(buffer, '#', sizeof buffer);
  // With room 3, "a\r" and the terminator fill it and the '\n' is dropped.
  sup_Format(buffer, 3, "a\nb");
  EXPECT_EQ(std::string(buffer), "a\r");
  EXPECT_EQ(buffer[3], '#');
}

TEST_F(FormatterTest, LongConversionsNeedNoScratch) {
  char small[16];
  // The repeated character is written straight out, so 100000 copies cost no buffer, and 15 of
  // them fit in 16 bytes.
  sup_Format(small, sizeof small, "%.100000c", 'a');
  EXPECT_EQ(std::string(small), std::string(15, 'a'));

  std::string longText(2000, 'y');
  std::vector<char> big(4096);
  sup_Format(big.data(), big.size(), "% s", ("\t\t" + longText + "  ").c_str());
  EXPECT_EQ(std::string(big.data()), " " + longText + " ");

  int count = 0;
  // With no argument source, %c gets no value and writes nothing; the error it leaves is cleared
  // next.
  sup_FormatCore(&count, [](void* t, char) { ++*static_cast<int*>(t); }, "%.100000c", 0, nullptr);
  EXPECT_EQ(count, 0);  // no argument source: nothing is written
  sup_State()->code = 0;

  const sup_Arg items[] = {sup_Arg::FromInt('z')};
  sup_ListArgs list(items, 1);
  // With a source, the callback sees all 100000 characters and the return value matches.
  int total = sup_FormatCore(&count, [](void* t, char) { ++*static_cast<int*>(t); }, "%.100000c", 0, &list);
  EXPECT_EQ(total, 100000);
  EXPECT_EQ(count, 100000);
}

TEST_F(FormatterTest, SharedBufferKeepsAtMost512Characters) {
  std::string longText(1000, 'm');
  // A null destination writes into the shared buffer whatever size is given, 0 here or 12345
  // below. Output stops at 512 characters, and the return points at the terminator.
  char* end = sup_Format(nullptr, 0, "%s", longText.c_str());
  EXPECT_EQ(end, sup_SharedBuffer() + 512);
  EXPECT_EQ(std::strlen(sup_SharedBuffer()), 512u);
  EXPECT_EQ(std::string(sup_SharedBuffer()), std::string(512, 'm'));

  end = sup_Format(nullptr, 12345, "short %d", 1);
  EXPECT_STREQ(sup_SharedBuffer(), "short 1");
  EXPECT_EQ(end, sup_SharedBuffer() + 7);
}

}  // namespace
