// Where the common report goes: the hooks the layers above register.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/common.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_written;
std::vector<std::string> g_delivered;  // "code:text"

void Write(const char* text) {
  std::lock_guard<std::mutex> g(g_lock);
  g_written.push_back(text);
}

void Deliver(int code, const char* text) {
  std::lock_guard<std::mutex> g(g_lock);
  g_delivered.push_back(std::to_string(code) + ":" + text);
}

std::vector<std::string> Written() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_written;
}

std::vector<std::string> Delivered() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_delivered;
}

// Puts the capturing hooks in place and the previous ones back afterwards.
class ReportSink : public testing::Test {
 protected:
  void SetUp() override {
    g_written.clear();
    g_delivered.clear();
    prev_writer_ = COMMON_Set_Report_Writer(Write);
    prev_delivery_ = COMMON_Set_Report_Delivery(Deliver);
  }
  void TearDown() override {
    EXPECT_EQ(COMMON_Set_Report_Writer(prev_writer_), &Write);
    EXPECT_EQ(COMMON_Set_Report_Delivery(prev_delivery_), &Deliver);
  }

 private:
  COMMON_Report_Writer prev_writer_ = nullptr;
  COMMON_Report_Delivery prev_delivery_ = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(ReportSink, WrittenAtOnceDeliveredAfterTheOutermostHold) {
  {
    CReportHold outer;
    COMMON_Put_Syslog_Message(1, "first %d", 1);
    EXPECT_EQ(Written(), Texts({"first 1"}));
    {
      CReportHold inner;
      LOG_Put_Err_Msg("second");
    }
    EXPECT_EQ(Written(), Texts({"first 1", "second"}));
    EXPECT_TRUE(Delivered().empty());
  }
  EXPECT_EQ(Delivered(), Texts({"1:first 1", "23001:second"}));
  COMMON_Put_Syslog_Message(7, "unheld");
  EXPECT_EQ(Delivered(), Texts({"1:first 1", "23001:second", "7:unheld"}));
  EXPECT_EQ(Written().back(), "unheld");
}

// The hold belongs to the thread that took it: another thread's report is
// delivered at once, this thread's waits.
TEST_F(ReportSink, HoldIsPerThread) {
  {
    CReportHold hold;
    COMMON_Put_Syslog_Message(1, "held");
    std::thread other([] { COMMON_Put_Syslog_Message(2, "other"); });
    other.join();
    EXPECT_EQ(Delivered(), Texts({"2:other"}));
  }
  EXPECT_EQ(Delivered(), Texts({"2:other", "1:held"}));
}

// With nothing registered a report, held or not, goes nowhere and a later
// hook sees none of it.
TEST_F(ReportSink, UnregisteredHooksDropReports) {
  EXPECT_EQ(COMMON_Set_Report_Writer(nullptr), &Write);
  EXPECT_EQ(COMMON_Set_Report_Delivery(nullptr), &Deliver);
  {
    CReportHold hold;
    COMMON_Put_Syslog_Message(1, "lost while held");
  }
  COMMON_Put_Syslog_Message(1, "lost");
  EXPECT_EQ(COMMON_Set_Report_Writer(Write), nullptr);
  EXPECT_EQ(COMMON_Set_Report_Delivery(Deliver), nullptr);
  EXPECT_TRUE(Written().empty());
  EXPECT_TRUE(Delivered().empty());
  COMMON_Put_Syslog_Message(3, "found");
  EXPECT_EQ(Written(), Texts({"found"}));
  EXPECT_EQ(Delivered(), Texts({"3:found"}));
}

}  // namespace
