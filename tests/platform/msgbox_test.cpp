#include "platform/msgbox.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { headless::ClearBoxes(); }
  void TearDown() override { headless::ClearBoxes(); }
};

TEST_F(MessageBoxTest, ButtonSetsAndDefaults) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int byDefault;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxButtons(c.flags), c.buttons) << c.flags;
    EXPECT_EQ(DefaultButton(c.flags), c.byDefault) << c.flags;
  }
}

TEST_F(MessageBoxTest, HeadlessRecordsAndAnswersFromScript) {
  headless::ScriptBoxAnswer(IDIGNORE);
  EXPECT_EQ(MessageBox(nullptr, "first", "Caption", MB_ABORTRETRYIGNORE | MB_ICONHAND), IDIGNORE);
  // Nothing scripted: the default button answers.
  EXPECT_EQ(MessageBox(nullptr, "second", "Other", MB_RETRYCANCEL), IDRETRY);
  auto boxes = headless::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "first");
  EXPECT_EQ(boxes[0].caption, "Caption");
  EXPECT_EQ(boxes[0].flags, MB_ABORTRETRYIGNORE | MB_ICONHAND);
  EXPECT_EQ(boxes[0].answer, IDIGNORE);
  EXPECT_EQ(boxes[1].answer, IDRETRY);
}

}  // namespace
