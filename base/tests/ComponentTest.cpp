#include "PsComponent.h"
#include "PsStack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the text by value, because the handler gets it by reference and the checks read it only
// after the calls have returned.
struct StatusRecord {
  TPsStatus Status;
  std::string Text;
};

TEST(ComponentStatus, ReportsEachStatusWithItsFixedText) {
  TPsComponent component;
  std::vector<StatusRecord> seen;
  component.OnStatus = [&](TPsComponent* sender, TPsStatus status, const std::string& text) {
    EXPECT_EQ(sender, &component);
    seen.push_back({status, text});
  };
  component.ReportStatus(hsResolving, {"mail.example"});
  component.ReportStatus(hsConnecting, {"127.0.0.1"});
  // The text for hsConnected has no placeholder, so the host name given here is surplus and must
  // not appear.
  component.ReportStatus(hsConnected, {"mail.example"});
  component.ReportStatus(hsDisconnecting);
  component.ReportStatus(hsDisconnected);
  component.ReportStatus(hsStatusText, {"Encoding text"});
  // Without an argument the status is still reported, with an empty text, so this call makes the
  // seventh record.
  component.ReportStatus(hsStatusText);
  // ASSERT leaves the test on a mismatch, so the indexing below cannot run past the end of a
  // shorter vector.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].Text, "Resolving hostname mail.example.");
  EXPECT_EQ(seen[1].Text, "Connecting to 127.0.0.1.");
  EXPECT_EQ(seen[2].Text, "Connected.");
  EXPECT_EQ(seen[3].Text, "Disconnecting.");
  EXPECT_EQ(seen[4].Text, "Disconnected.");
  EXPECT_EQ(seen[5].Text, "Encoding text");
  EXPECT_EQ(seen[6].Text, "");
  EXPECT_EQ(seen[4].Status, hsDisconnected);
}

TEST(ComponentStatus, ReportsWithoutAHandlerAreDroppedNotKeptForALaterOne) {
  TPsComponent component;
  std::vector<std::string> seen;
  component.ReportStatus(hsResolving, {"before"});
  component.OnStatus = [&](TPsComponent*, TPsStatus, const std::string& text) { seen.push_back(text); };
  component.ReportStatus(hsStatusText, {"with a handler"});
  component.OnStatus = nullptr;
  component.ReportStatus(hsResolving, {"after"});
  component.ReportStatus(hsStatusText);
  EXPECT_THAT(seen, ::testing::ElementsAre("with a handler"));
}

TEST(FormatText, FillsInOrderIgnoresSurplusAndKeepsPercent) {
  // Arguments are strings even for %d, so "7" is inserted as it stands.
  EXPECT_EQ(FormatText("%s and %d", {"a", "7", "surplus"}), "a and 7");
  EXPECT_EQ(FormatText("100%% %s", {"x"}), "100% x");
  // A placeholder without an argument becomes empty text.
  EXPECT_EQ(FormatText("%s.", {}), ".");
}

TEST(ComponentWork, NestedSpansRaiseBeginAndEndOnlyForTheOutermost) {
  TPsComponent component;
  std::vector<std::string> events;
  component.OnWorkBegin = [&](TPsComponent*, TWorkMode mode, int64_t max) {
    events.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
  };
  component.OnWork = [&](TPsComponent*, TWorkMode, int64_t count) { events.push_back("work " + std::to_string(count)); };
  component.OnWorkEnd = [&](TPsComponent*, TWorkMode mode) { events.push_back("end " + std::to_string(mode)); };

  component.AddWork(wmWrite, 5);  // outside a span: nothing
  component.StartWork(wmWrite, 100);
  component.StartWork(wmWrite, 7);  // nested: no second begin, max kept
  component.AddWork(wmWrite, 10);
  component.AddWork(wmWrite, 3);
  component.AddWork(wmRead, 99);  // the other mode has no span
  component.FinishWork(wmWrite);
  // Two starts and one finish leave level 1, so no end event has been raised yet.
  EXPECT_EQ(component.WorkLevel(wmWrite), 1);
  component.FinishWork(wmWrite);

  // OnWork receives the running total, not the step: 10, then 10 + 3 = 13. The mode prints as its
  // enum number, so the expected text relies on wmWrite being 1.
  EXPECT_THAT(events, ::testing::ElementsAre("begin 1 100", "work 10", "work 13", "end 1"));
  // Count and maximum stay readable after the span has ended.
  EXPECT_EQ(component.WorkCount(wmWrite), 13);
  EXPECT_EQ(component.WorkCountMax(wmWrite), 100);
  EXPECT_EQ(component.WorkLevel(wmWrite), 0);
  EXPECT_EQ(component.WorkCount(wmRead), 0);
}

TEST(ComponentWork, CountsPastTwoGibibytesWithoutWrapping) {
  TPsComponent component;
  constexpr int64_t block = 1536LL * 1024 * 1024;  // 1.5 GiB, twice: past the 32-bit range
  int64_t reported = 0;
  component.OnWork = [&](TPsComponent*, TWorkMode, int64_t count) { reported = count; };
  // The maximum, 5,368,709,120, does not fit even an unsigned 32-bit value.
  component.StartWork(wmWrite, 5LL * 1024 * 1024 * 1024);
  component.AddWork(wmWrite, block);
  component.AddWork(wmWrite, block);
  EXPECT_EQ(reported, 2 * block);
  EXPECT_EQ(component.WorkCount(wmWrite), 2 * block);
  EXPECT_EQ(component.WorkCountMax(wmWrite), 5LL * 1024 * 1024 * 1024);
  component.FinishWork(wmWrite);
}

TEST(ComponentStack, SharedStackLivesWhileComponentsLive) {
  // Counts are compared with this starting value, so components alive elsewhere in the process do
  // not disturb the test.
  const int32_t before = TPsComponent::StackUsers();
  {
    auto first = std::make_unique<TPsComponent>();
    TPsStack* stack = &TPsComponent::Stack();
    {
      TPsComponent second;
      EXPECT_EQ(TPsComponent::StackUsers(), before + 2);
      EXPECT_EQ(&TPsComponent::Stack(), stack);
    }
    EXPECT_EQ(TPsComponent::StackUsers(), before + 1);
  }
  EXPECT_EQ(TPsComponent::StackUsers(), before);
}

TEST(ComponentStack, LocalHostNameIsTheMachineName) {
  TPsComponent component;
  EXPECT_FALSE(component.LocalHostName().empty());
}

}  // namespace
