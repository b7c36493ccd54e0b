// The window definition every view builds from: each window's controls hang together (ids,
// panels, captions' fields, the keyboard order, the dialogs' buttons), so that a control
// added to a table is one the views can build; and rectangles scale to another DPI.
#include <gtest/gtest.h>

#include <set>

#include "WindowDefinition.h"

namespace {

struct TWindowCase {
  const char* Name;
  const TWindowDefinition& (*Definition)();
};

void PrintTo(const TWindowCase& c, std::ostream* os) { *os << c.Name; }

class WindowDefinitionTest : public testing::TestWithParam<TWindowCase> {
protected:
  const TWindowDefinition& Window = GetParam().Definition();
};

bool TakesFocus(const TControlDefinition& control) {
  const bool focusKind = control.Kind == TControlKind::Edit || control.Kind == TControlKind::Memo ||
                         control.Kind == TControlKind::Button || control.Kind == TControlKind::ComboBox ||
                         control.Kind == TControlKind::CheckBox;
  return focusKind && (control.Style & (csHidden | csNoFocus)) == 0;
}

TEST_P(WindowDefinitionTest, ControlsHaveOneIdEachAndTheirPanelComesFirst) {
  EXPECT_EQ(Window.Name, GetParam().Name);
  std::set<int> seen;
  for (const TControlDefinition& control : Window.Controls) {
    EXPECT_NE(control.Id, kNoControl) << control.Name;
    EXPECT_TRUE(seen.insert(control.Id).second) << "twice: " << control.Id;
    if (control.Parent != kNoControl) {
      EXPECT_TRUE(seen.count(control.Parent)) << control.Name << " before its panel";
      EXPECT_EQ(Window.Control(control.Parent).Kind, TControlKind::Panel) << control.Name;
    }
    EXPECT_GT(control.Bounds.Width, 0) << control.Id;
    EXPECT_GT(control.Bounds.Height, 0) << control.Id;
  }
  EXPECT_THROW(Window.Control(kNoControl), std::out_of_range);
}

TEST_P(WindowDefinitionTest, CaptionsNameFieldsOfTheSameWindow) {
  for (const TControlDefinition& control : Window.Controls) {
    if (control.Buddy == kNoControl) continue;
    EXPECT_EQ(control.Kind, TControlKind::Label) << control.Id;
    EXPECT_NE(control.Caption, TMailerText::NoCaption) << control.Id;
    EXPECT_TRUE(TakesFocus(Window.Control(control.Buddy))) << control.Id;
  }
}

// Every control that can take the focus is in the keyboard order once, and nothing else is.
TEST_P(WindowDefinitionTest, KeyboardOrderHoldsEveryFocusableControlOnce) {
  std::set<int> ordered;
  for (const int id : Window.KeyboardOrder) {
    EXPECT_TRUE(ordered.insert(id).second) << "twice in the order: " << id;
    EXPECT_TRUE(TakesFocus(Window.Control(id))) << id;
  }
  for (const TControlDefinition& control : Window.Controls)
    EXPECT_EQ(TakesFocus(control), ordered.count(control.Id) == 1) << control.Id;
}

TEST_P(WindowDefinitionTest, DefaultAndCancelAreButtonsOfTheOrder) {
  for (const int id : {Window.DefaultButton, Window.CancelButton}) {
    if (id == kNoControl) continue;
    EXPECT_EQ(Window.Control(id).Kind, TControlKind::Button) << id;
    EXPECT_TRUE(Window.InKeyboardOrder(id)) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowDefinitionTest,
                         testing::Values(TWindowCase{"MailerForm", MailerWindowDefinition},
                                         TWindowCase{"FrmAyarlar", SettingsDialogDefinition},
                                         TWindowCase{"FrmParola", PasswordDialogDefinition},
                                         TWindowCase{"FrmMesaj", MessageDialogDefinition},
                                         TWindowCase{"FrmMesajYN", QuestionDialogDefinition}),
                         [](const auto& window) { return std::string(window.param.Name); });

TEST(WindowDefinitionLayoutTest, ControlsInAPanelAreMovedByThePanel) {
  const TWindowDefinition& window = MailerWindowDefinition();
  EXPECT_EQ(window.BoundsInWindow(window.Control(mcLedHost)), (TBounds{16, 30, 177, 22}));
  EXPECT_EQ(window.BoundsInWindow(window.Control(mcBody)), (TBounds{217, 188, 515, 426}));
  EXPECT_EQ(window.BoundsInWindow(window.Control(mcPnlBottom)), (TBounds{209, 8, 531, 614}));
}

struct TScaleCase {
  int Dpi;
  TBounds Bounds;
  TBounds Scaled;
};

void PrintTo(const TScaleCase& c, std::ostream* os) { *os << c.Dpi << " dpi"; }

class BoundsScaleTest : public testing::TestWithParam<TScaleCase> {};

// Each edge is rounded on its own, so neighbours that touch at 96 DPI still touch.
TEST_P(BoundsScaleTest, EdgesRoundToTheNearestPixel) {
  EXPECT_EQ(GetParam().Bounds.ScaledTo(GetParam().Dpi), GetParam().Scaled);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundsScaleTest,
                         testing::Values(TScaleCase{96, {8, 8, 193, 614}, {8, 8, 193, 614}},
                                         TScaleCase{144, {8, 8, 193, 614}, {12, 12, 290, 921}},
                                         TScaleCase{120, {8, 8, 193, 614}, {10, 10, 241, 768}},
                                         TScaleCase{120, {201, 8, 1, 1}, {251, 10, 2, 1}},
                                         TScaleCase{192, {-3, 0, 3, 0}, {-6, 0, 6, 0}}));

}  // namespace
