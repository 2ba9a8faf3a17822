// Login and message-log requests: the entries of the log request, the log
// phases, the empty log of a listening data server, and the requests that a
// client without a server address does not send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "message/msg_session.h"
#include "session/common_login.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

// One 25-byte entry of the request: class letter at 0, two-character server code at 1, date at 3,
// time at 11, then little-endian 32-bit values at 17 and 21. The member order must match the brace
// list in Entries.
struct Entry {
  char cls;
  std::string ds;
  std::string date;
  std::string time;
  uint32_t number;
  uint32_t zero;
};

// The body must hold at least 983 bytes: 3 of code, 80 of head and 36 entries of 25. Entry 2, for
// example, starts at 83 + 50 = 133. Unfilled slots are returned too.
std::vector<Entry> Entries(const std::string& body) {
  std::vector<Entry> out;
  for (int i = 0; i < 36; i++) {
    const char* e = body.data() + 83 + 25 * i;
    out.push_back(Entry{e[0], std::string(e + 1, 2), std::string(e + 3, 8), std::string(e + 11, 6),
                        get_le32(e + 17), get_le32(e + 21)});
  }
  return out;
}

// Empties the send queue, so a message left there by an earlier step breaks the expected count of
// one. On a wrong count it returns 983 zero bytes, so that Entries has a full body to read and the
// caller's own checks fail instead.
std::string OneLogRequest() {
  std::vector<std::string> bodies;
  for (const Pkt& p : Drain(Glb_Send_Mss)) bodies.push_back(Body(p.data));
  EXPECT_EQ(bodies.size(), 1u);
  if (bodies.size() != 1) return std::string(983, '\0');
  EXPECT_EQ(bodies[0].size(), 983u);
  EXPECT_EQ(bodies[0].substr(0, 3), "203");
  return bodies[0];
}

// Slot 0 is D001 and slot 12 is D013; the request uses the last two characters as the server's
// code, so a slot is one less than its code.
std::vector<std::string> Servers(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; i++) {
    char c[16];
    std::snprintf(c, sizeof c, "D%03d", i);
    out.push_back(c);
  }
  return out;
}

// Two-character codes of servers first..last, joined.
std::string Codes(int first, int last) {
  std::string out;
  for (int i = first; i <= last; i++) {
    char c[16];
    std::snprintf(c, sizeof c, "%02d", i);
    out += c;
  }
  return out;
}

// Up to 12 servers every run lists them all in their order; past 12 each run
// keeps 12 entries, the connected server's first, so that its three classes
// are all asked for.
TEST_F(SessionTest, LogRequestRunsOfClassesOverServers) {
  struct Case {
    std::vector<std::string> servers;
    int connected;        // its slot
    std::string classes;  // letters of the filled entries, in order
    std::string codes;    // their two-character codes, joined
    const char* report;   // what the left-out report says, or null
  };
  // Three runs of 12 fill the 36 entries. 13 servers would need 39, so 3 are left out; 18 would
  // need 54, so 18 are. With slot 14 connected, code 15 leads each run and 01 to 11 follow.
  const std::string runs12 = std::string(12, 'P') + std::string(12, 'A') + std::string(12, 'B');
  const Case cases[] = {
      {{"DS01", "DS02", "DS03"}, 0, "PPPAAABBB", "010203010203010203", nullptr},
      {{"DS01", "DS02", "DS03"}, 2, "PPPAAABBB", "010203010203010203", nullptr},
      {{"AB11"}, 0, "PAB", "111111", nullptr},
      {Servers(12), 5, runs12, Codes(1, 12) + Codes(1, 12) + Codes(1, 12), nullptr},
      {Servers(13), 0, runs12, Codes(1, 12) + Codes(1, 12) + Codes(1, 12),
       "3 entries of 13 data servers left out"},
      {Servers(13), 12, runs12, "13" + Codes(1, 11) + "13" + Codes(1, 11) + "13" + Codes(1, 11),
       "3 entries of 13 data servers left out"},
      {Servers(18), 14, runs12, "15" + Codes(1, 11) + "15" + Codes(1, 11) + "15" + Codes(1, 11),
       "18 entries of 18 data servers left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.servers.size()) + " servers, connected " +
                 std::to_string(c.connected));
    host_.Clear();
    SetServers(c.servers);
    COMMON_Set_Current_DS(glb_dss[c.connected]);
    COMMON_Send_Log_Req();
    const std::string body = OneLogRequest();
    std::vector<Entry> e = Entries(body);
    for (size_t i = 0; i < 36; i++) {
      // c.codes has two characters per entry, so entry i reads them at 2 * i. A slot past the
      // expected classes must be zero in all its 25 bytes, not only in its letter.
      if (i < c.classes.size()) {
        EXPECT_EQ(e[i].cls, c.classes[i]) << i;
        EXPECT_EQ(e[i].ds, c.codes.substr(2 * i, 2)) << i;
        EXPECT_EQ(e[i].time, Z(6));
        EXPECT_EQ(e[i].zero, 0u);
      } else {
        EXPECT_EQ(body.substr(83 + 25 * i, 25), Z(25)) << i;
      }
    }
    if (c.report != nullptr) {
      EXPECT_TRUE(host_.Reported(c.report));
    }
    EXPECT_EQ(host_.Errors().empty(), c.report == nullptr);
  }
  COMMON_Set_Current_DS(glb_dss[0]);
}

// Writes the header of one index file of data server "DS01".
void WriteIndexHeader(const std::string& dir, int kind, const char* date, uint32_t received,
                      uint32_t processed) {
  // Kind 1 gives vorn.0101.log. The 28-byte record has the received number at 0, the processed
  // number at 4 and the date at 8; the last 12 bytes stay zero. Exactly eight date characters are
  // copied, so date must have that many.
  std::string name = dir + "/vorn.010" + std::to_string(kind) + ".log";
  char rec[28] = {0};
  put_le32(rec, received);
  put_le32(rec + 4, processed);
  std::memcpy(rec + 8, date, 8);
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, rec, sizeof rec), 28);
  close(fd);
}

TEST_F(SessionTest, LogRequestDatesAndNumbersFollowTheIndex) {
  // Today 2026-03-14; seven days back 2026-03-07; last sent date today.
  struct Case {
    const char* what;
    const char* recorded;  // last received date of all three kinds
    char letter;
    const char* prev;  // previous-date request, or ""
    bool takes_133;
    const char* p_date;
    uint32_t p_number;
    const char* ab_date;
    uint32_t ab_number;
  };
  // The index files record 50 received and 40 processed. With today recorded, P asks from 40
  // unless the host takes 133, and under letter L the entries A and B ask from 50. A date moved
  // off the recorded one goes with number 0: ten days old moves P to 20260307 with 0 while A and B
  // keep 20260304 with 50, and the future date brings A and B back to today with 0.
  const Case cases[] = {
      {"ten days old", "20260304", 'L', "", false, "20260307", 0, "20260304", 50},
      {"today", "20260314", 'L', "", false, "20260314", 40, "20260314", 50},
      {"today, host takes 133", "20260314", 'L', "", true, "20260314", 0, "20260314", 50},
      {"future", "20260320", 'L', "", false, "20260320", 0, "20260314", 0},
      {"letter N", "20260314", 'N', "", false, "20260314", 40, "20260314", 0},
      {"letter F", "20260314", 'F', "", false, "20260314", 40, "20260314", 40},
      {"other letter", "20260314", 'x', "", false, "20260314", 40, "20260314", 0},
      {"previous date after own", "20260310", 'L', "20260312", false, "20260312", 0, "20260312", 0},
      {"previous date before own", "20260313", 'L', "20260312", false, "20260313", 40, "20260312",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < 3; k++) WriteIndexHeader(dir_, k, c.recorded, 50, 40);
    ASSERT_EQ(LOG_DS_Files_Init(0), 1);
    Glb_log_last_processed_message = c.letter;
    // Cleared first because the copy below brings no terminator and copies nothing for an empty
    // text, so the date of an earlier case would otherwise stay.
    std::memset(Glb_Prev_Date_Log_Req, 0, sizeof Glb_Prev_Date_Log_Req);
    std::memcpy(Glb_Prev_Date_Log_Req, c.prev, std::strlen(c.prev));
    Glb_suscribed_message[133] = c.takes_133 ? 1 : 0;
    COMMON_Send_Log_Req();
    std::vector<Entry> e = Entries(OneLogRequest());
    EXPECT_EQ(e[0].cls, 'P');
    EXPECT_EQ(e[0].date, c.p_date);
    EXPECT_EQ(e[0].number, c.p_number);
    for (int i = 1; i <= 2; i++) {
      EXPECT_EQ(e[i].cls, i == 1 ? 'A' : 'B');
      EXPECT_EQ(e[i].date, c.ab_date);
      EXPECT_EQ(e[i].number, c.ab_number);
    }
  }
  LOG_Close_Index();
}

TEST_F(SessionTest, WithoutServerAddressNoLoginNorLogRequest) {
  glb_DCon_DESCR.fhost[0] = 0;
  COMMON_Send_Login();
  COMMON_Send_Log_Req();
  EXPECT_TRUE(Drain(Glb_Send_Mss).empty());
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(SessionTest, LogPhaseCounter) {
  struct Step {
    int code;
    int want;
  };
  // The counter lives across calls, so the steps depend on their order: 0 resets it, 204 adds one,
  // 205 and 999 return it unchanged. The last 205 gives 0 because of the reset just before it.
  const Step steps[] = {{0, 0}, {204, 1}, {205, 1}, {204, 2}, {205, 2},
                        {204, 3}, {205, 3}, {999, 3}, {0, 0}, {205, 0}};
  for (const Step& s : steps) EXPECT_EQ(COMMON_Log_Req(s.code), s.want) << s.code;
}

TEST_F(SessionTest, SessionMessagesWithHeadAndZeroBodies) {
  struct Case {
    const char* what;
    void (*send)();
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {"empty log", [] { COMMON_Send_Log_Mss(1); }, {"204" + Head() + Z(9), "205" + Head() + Z(40)}},
      {"no empty log on connect", [] { COMMON_Send_Log_Mss(0); }, {}},
      {"next log", COMMON_Send_Next_Log_Req, {"252" + Head()}},
      {"end of table requests", COMMON_Send_Final_Log_Request, {"214" + Head() + Z(95)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    EXPECT_EQ(SentBodies(), c.bodies);
  }
}

// The processed check passes the index's answer on and logs a dropped one.
TEST_F(SessionTest, ProcessedCheckOfAReceivedMessage) {
  struct Case {
    const char* what;
    uint32_t number;   // numero_dataserver
    char no_log;       // head byte 5
    int want;
  };
  const Case cases[] = {
      {"unnumbered", 0, 0, 0},
      {"not to be logged", 5, 'S', 0},
      {"from a server without an open index", 5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMsgChat m(nullptr);
    m.Zero_Data_Buffer();
    std::memcpy(m.m_data, "575", 3);
    std::memcpy(m.m_data + 3, Head().data(), 80);
    // The head begins after the three-character code, so its byte 5 is m_data[8] and the number at
    // head offset 14 is at m_data[17]. Both are set after the head is copied, since the copy would
    // overwrite them.
    m.m_data[3 + 5] = c.no_log;
    put_le32(m.m_data + 3 + 14, c.number);
    char extra[EXTRA_MESSAGE_DATA] = {0};
    Drain(Glb_Log_Mss);
    EXPECT_EQ(COMMON_Is_Processed_Record(&m, extra), c.want);
    bool logged = false;
    for (const Pkt& p : Drain(Glb_Log_Mss))
      logged |= p.data.find("It was already processed ") != std::string::npos;
    EXPECT_EQ(logged, c.want != 0);
  }
}

TEST_F(SessionTest, ResendOfLoggedPacketsPostsNothingItDidNotRead) {
  for (uint32_t from : {0u, 1u, 500u}) {
    Glb_req_message_num = from;
    COMMON_Send_Pend_Msgs();
    EXPECT_TRUE(Drain(Glb_Send_Mss).empty()) << from;
  }
  // The request number is a global, so it goes back to 0 for whatever runs later.
  Glb_req_message_num = 0;
}

}  // namespace
}  // namespace sessiontest
