// The common send routine: which codes go out, the head it stamps, the
// destinations, the routed packet, the log record and the queues.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/common.h"
#include "message/msg_session.h"
#include "session/common_login.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

// A message of any code and length over a buffer of the test's own.
struct AnyMessage {
  // Lets a test send any code without its own message class: a table-request object is laid over
  // the buffer, and the code in the first three bytes and the length set here tell the send
  // routine what it is.
  explicit AnyMessage(const char* code, int len, char fill = 0)
      : buf(static_cast<size_t>(len) + MESSAGE_EXTRA_ALLOCATED_SIZE, fill), view(&buf[0]) {
    std::memcpy(&buf[0], code, 3);
    // Replaces the length the message class has by itself, so the routine takes exactly the bytes
    // the test asked for.
    view.m_data_len = len;
  }
  // Must stay declared before the view: members are initialized in this order and the view takes
  // the buffer's address.
  std::string buf;
  CMsgTablesReq view;
};

std::string Le16(uint16_t v) {
  char b[2];
  put_le16(b, v);
  return std::string(b, 2);
}

// Routed header with one destination block of 4-byte codes.
std::string Routed(const std::string& body, const std::vector<std::string>& pu) {
  // The header has 14 bytes before the destination blocks, the last two giving the blocks' length,
  // and then 2 bytes of body length. The body length counts the three zeros at the end. One 4-byte
  // destination makes a 10-byte block, so the body then starts at byte 26.
  std::string blocks;
  // Without destinations there is no block at all, not one with a count of zero.
  if (!pu.empty()) {
    blocks = "PU" + Le16(static_cast<uint16_t>(pu.size())) + Le16(4);
    for (const std::string& c : pu) blocks += c;
  }
  // Total length: for the 518-byte login with one destination, 16 + 10 + 518 + 3 = 547.
  std::string r = Le16(1) + Le16(static_cast<uint16_t>(16 + blocks.size() + body.size() + 3)) +
                  Le16(100) + Le16(60) + "M001" + Le16(static_cast<uint16_t>(blocks.size())) +
                  blocks + Le16(static_cast<uint16_t>(body.size() + 3)) + body + Z(3);
  return r;
}

// A log message record as the log queue holds it, date and time left out.
std::string LogTail(const char* tag, const std::string& packet) {
  // The label is padded with zeros to 72 bytes. With the 32 bytes before it and the 16 after it,
  // the packet starts at byte 120 of a record.
  std::string label(tag);
  label.resize(72, '\0');
  return label + Z(16) + packet + "\n";
}

std::string LoginBody(const std::string& password) {
  // The number beside each field is its offset in the body, and each Z() fills the gap up to the
  // next one. The password must be exactly 16 bytes, or every field after it moves.
  std::string b = "201" + Head();
  b += "M001";                  // 83 machine
  b += Z(1);                    // 87 login letter
  b += std::string("alice") + Z(5);  // 88 user name
  b += Z(113 - 98);
  b += "S";                     // 113 user flag
  b += "  80";                  // 114 expiry
  b += "M001" + Z(4) + "01";    // 118 head's first ten bytes
  b += "3003";                  // 128 version
  b += password;                // 132
  b += Z(164 - 148);
  b += "d";                     // 164 primary-user kind
  b += Z(198 - 165);
  b += "U";                     // 198 password format
  b += Z(291 - 199);
  std::string ip(COMMON_Get_IP_LocalHost());
  // Padded or cut to the field's 15 bytes, the longest a dotted IPv4 address can be.
  ip.resize(15, '\0');
  b += ip;                      // 291 local address
  b += Z(518 - 306);
  return b;
}

// The password is blanked only in the copy that is logged; the queued packet must still carry it,
// or the login could not succeed.
TEST_F(SessionTest, LoginPacketGoldenAndItsLogRecordBlanksThePassword) {
  COMMON_Send_Login();
  std::vector<Pkt> sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  const std::string body = LoginBody("pass-word-16-byt");
  ASSERT_EQ(body.size(), 518u);
  const std::string packet = Routed(body, {"DS01"});
  EXPECT_EQ(sent[0].status, 0);
  EXPECT_EQ(sent[0].data.size(), 547u);
  EXPECT_EQ(sent[0].data, packet);

  std::vector<Pkt> logged = LogMessages();
  ASSERT_EQ(logged.size(), 1u);
  const std::string& rec = logged[0].data;
  ASSERT_EQ(rec.size(), 120u + 547u + 1u);
  EXPECT_EQ(rec.substr(0, 14), "20260314092653");
  // The record states its own full length, 668 with the closing newline, and then the length of
  // the packet it holds.
  EXPECT_EQ(get_le32(&rec[16]), 120u + 547u + 1u);
  EXPECT_EQ(get_le32(&rec[20]), 547u);
  // The password's place in the record: 120 bytes before the packet, 26 before the body and 132
  // within the body.
  EXPECT_EQ(rec.substr(278, 16), std::string(16, ' '));
  // Starts after the first 32 bytes, where the date, the time and the two lengths checked above
  // stand.
  EXPECT_EQ(rec.substr(32), LogTail("SM-Machine logging sent", Routed(LoginBody(std::string(16, ' ')),
                                                                      {"DS01"})));
}

TEST_F(SessionTest, TableRequestGolden) {
  COMMON_Send_Table_Reqs();
  std::vector<Pkt> sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  const std::string body = "213" + Head() + Z(95);
  EXPECT_EQ(body.size(), 178u);
  EXPECT_EQ(sent[0].data, Routed(body, {"DS01"}));
  std::vector<Pkt> logged = LogMessages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].data.substr(32), LogTail("ST-Asking table sent", sent[0].data));
}

// The code alone decides whether a message goes out, under which log label, whether a head is
// stamped, and where it goes without a caller's list. Codes not known to the routine, such as 112
// between two accepted orders, leave no trace in either queue.
TEST_F(SessionTest, CodesDecideTagHeadAndDestinations) {
  struct Case {
    const char* code;
    const char* tag;  // null: dropped
    bool head;
    std::vector<std::string> dest;
  };
  const std::vector<std::string> ds = {"DS01"}, dm = {"DM01", "DM02"};
  const Case cases[] = {
      {"111", "SO-Order message sent", false, dm},
      {"113", "SO-Order message sent", false, dm},
      {"121", "SO-Order message sent", false, dm},
      {"133", "SU-Tamvik [Wh] message sent", true, dm},
      {"134", "SU-Tamvik [Wh] message sent", true, dm},
      {"201", "SM-Machine logging sent", true, ds},
      {"202", "SR-Connection close sent", true, ds},
      {"203", "SM-Asking for log", true, ds},
      {"204", "SM-Initiating log sending", true, ds},
      {"205", "SM-Ending log sending", true, ds},
      {"213", "ST-Asking table sent", true, ds},
      {"214", "ST-End Asking table sent", true, ds},
      {"252", "SM-Asking for next log", true, ds},
      {"253", "SV-Version information sent", true, ds},
      {"575", "SC-Chat message sent", true, ds},
      {"865", "SD-DataManager list sent", true, ds},
      {"888", "ST-Table record sent", false, ds},
      {"112", nullptr, false, {}},
      {"300", nullptr, false, {}},
      {"000", nullptr, false, {}},
      {"x01", nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    AnyMessage m(c.code, 200, '\x5a');
    // Copied before the call, so the expected body does not depend on what the routine writes into
    // the message.
    const std::string before = m.buf.substr(0, 200);
    COMMON_Put_Message_In_Send_Queue(&m.view, 4, nullptr, 0, nullptr);
    std::vector<Pkt> sent = Drain(Glb_Send_Mss);
    std::vector<Pkt> logged = LogMessages();
    // Some codes also put a packet in this queue; it is emptied so that nothing is carried into
    // the next case.
    Drain(Glb_Log_Mss);
    if (c.tag == nullptr) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(logged.empty());
      continue;
    }
    std::string body = before;
    if (c.head) {
      // Only 133 and 134 carry a running number in the head, the others carry 0. Reading the
      // number after the send gives the one just used.
      uint32_t n = (std::strcmp(c.code, "133") == 0 || std::strcmp(c.code, "134") == 0)
                       ? COMMON_Get_Sent_Message_Num()
                       : 0;
      // Bytes 3 to 82 are replaced by the stamped head. Where no head is due, the 0x5a fill must
      // come through there unchanged.
      body.replace(3, 80, Head("092653", "20260314", "01", n));
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, Routed(body, c.dest));
    ASSERT_GE(logged.size(), 1u);
    // c_str() ends at the first zero, which cuts the padding off the 72-byte label.
    EXPECT_EQ(logged[0].data.substr(32, 72).c_str(), std::string(c.tag));
  }
}

TEST_F(SessionTest, GlobalTableRecordLeavesTheTemplateAlone) {
  COMMON_Send_Table_Reqs();
  // Moves the clock between the two sends, so a template refreshed by the 888 would show a later
  // time.
  PinnedClock::AddSeconds(65);
  AnyMessage gt("888", 40, '\x33');
  COMMON_Put_Message_In_Send_Queue(&gt.view, 4, nullptr, 0, nullptr);
  std::vector<std::string> bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], gt.buf.substr(0, 40));
  // The template still holds the time of the 213.
  EXPECT_EQ(std::string(glb_cabeza_dfn.hora, 6), "092653");
  COMMON_Send_Table_Reqs();
  bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  // 09:26:53 plus 65 seconds is 09:27:58.
  EXPECT_EQ(bodies[0].substr(3, 80), Head("092758"));
}

TEST_F(SessionTest, TradeConfirmationsNumberedPerDayAndSession) {
  struct Step {
    const char* what;
    uint32_t want;
  };
  // The count starts again at 1 after a change of day and after a new initialization. The "next
  // day" and "login" steps also send one message each, after their own preparation.
  const Step steps[] = {{"send", 1}, {"send", 2}, {"next day", 1}, {"send", 2}, {"login", 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (std::strcmp(s.what, "next day") == 0) {
      PinnedClock::AddSeconds(86400);
      COMMON_Adjust_Time(0);
    } else if (std::strcmp(s.what, "login") == 0) {
      COMMON_Init();
    }
    // Only the "next day" step sends a 134. The 133 after it gets 2, so both codes draw on one
    // counter.
    AnyMessage m(s.what[0] == 'n' ? "134" : "133", 120);
    COMMON_Put_Message_In_Send_Queue(&m.view, 4, nullptr, 0, nullptr);
    std::vector<std::string> bodies = SentBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The number stands twice in the head, at bytes 13 and 17 of the body.
    EXPECT_EQ(get_le32(&bodies[0][13]), s.want);
    EXPECT_EQ(get_le32(&bodies[0][17]), s.want);
    // The log queue also gets the packet with status 30 and the number.
    std::vector<Pkt> logged = Drain(Glb_Log_Mss);
    int status30 = 0;
    for (const Pkt& p : logged)
      if (p.status == TCP_STATUS_LOG_PACKET) {
        status30++;
        EXPECT_EQ(get_le32(p.extra.data()), s.want);
        EXPECT_EQ(Body(p.data), bodies[0]);
      }
    // Exactly one such packet per send: with none the number would not be kept in the log, and
    // with two it would be there twice.
    EXPECT_EQ(status30, 1);
  }
}

TEST_F(SessionTest, OrdersGoToTheCallersListAndTheDataManagers) {
  CDestinationsList caller(NORMAL_DEST);
  caller.Add_in_Branch_List("BRANCH01");
  caller.Add_in_Branch_List("BRANCH02");
  AnyMessage order("111", 300, '\x11');
  COMMON_Put_Message_In_Send_Queue(&order.view, 4, &caller, 0, nullptr);
  std::vector<Pkt> sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  // The data managers come first in a block of 4-byte codes, then the caller's branches in one of
  // 8-byte codes: 14 + 22 = 36 bytes of blocks.
  const std::string blocks = "PU" + Le16(2) + Le16(4) + "DM01DM02" + "SU" + Le16(2) + Le16(8) +
                             "BRANCH01BRANCH02";
  EXPECT_EQ(get_le16(&sent[0].data[12]), blocks.size());
  EXPECT_EQ(sent[0].data.substr(14, blocks.size()), blocks);
  EXPECT_EQ(Body(sent[0].data), order.buf.substr(0, 300));  // the composer's head stays
  // The data managers must not be added to the caller's own list, which may be used for another
  // send.
  EXPECT_EQ(caller.Get_Numbers()[1], 0);

  // The same message goes out again with no list, and then the data managers are the only
  // destinations.
  COMMON_Put_Message_In_Send_Queue(&order.view, 4, nullptr, 0, nullptr);
  sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, Routed(order.buf.substr(0, 300), {"DM01", "DM02"}));
}

TEST_F(SessionTest, HeadCarriesTheCurrentDataServerAfterAReconnection) {
  SetServers({"DS01", "XY02"});
  COMMON_Set_Current_DS(glb_dss[1]);
  COMMON_Send_Next_Log_Req();
  std::vector<Pkt> sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  // Both the destination and the two digits in the head follow the server now in use: XY02 gives
  // "02".
  EXPECT_EQ(sent[0].data, Routed("252" + Head("092653", "20260314", "02"), {"XY02"}));
}

TEST_F(SessionTest, PacketThatDoesNotFitIsNeitherLoggedNorQueued) {
  // With one 4-byte destination the packet would take 16 + 10 + 3990 + 3 = 4019 bytes. The fit has
  // to be checked before logging, or the log would show a message that was never queued.
  AnyMessage big("575", 3990);
  COMMON_Put_Message_In_Send_Queue(&big.view, 4, nullptr, 0, nullptr);
  EXPECT_TRUE(Drain(Glb_Send_Mss).empty());
  EXPECT_TRUE(LogMessages().empty());
  EXPECT_TRUE(host_.Reported("does not fit a routed packet"));
}

TEST_F(SessionTest, FullChatIsQueuedWhole) {
  CMsgChat chat(nullptr);
  // The fill loop below writes up to this length, so a shorter message must stop the test here.
  ASSERT_EQ(chat.m_data_len, 3823);
  chat.Zero_Data_Buffer();
  std::memcpy(chat.m_data, "575", 3);
  // The fill starts at 83 because the head overwrites the bytes before it. The repeating letters
  // make a cut or shifted text visible.
  for (int i = 83; i < 3823; i++) chat.m_data[i] = static_cast<char>('a' + i % 26);
  COMMON_Put_Message_In_Send_Queue(&chat, 4, nullptr, 0, nullptr);
  std::vector<Pkt> sent = Drain(Glb_Send_Mss);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data.size(), 16u + 10u + 3823u + 3u);
  EXPECT_EQ(Body(sent[0].data).substr(83), std::string(chat.m_data + 83, 3823 - 83));
}

// A password is blanked only when all 16 of its bytes lie within the given length. Otherwise the
// function answers 0 and changes nothing.
TEST(BlankPassword, PacketOrBareMessage) {
  std::string login = "201" + std::string(200, 'p');
  std::string routed = Routed(login, {"DS01"});
  struct Case {
    const char* what;
    std::string data;
    int routed;
    int want;
    size_t at;  // where the blanks must be
  };
  const Case cases[] = {
      {"bare", login, 0, 1, 132},
      {"routed", routed, 1, 1, 26 + 132},
      {"bare cut inside the password", login.substr(0, 140), 0, 0, 0},
      {"routed cut inside the password", routed.substr(0, 26 + 147), 1, 0, 0},
      {"routed shorter than its header", routed.substr(0, 10), 1, 0, 0},
      {"another code", "202" + std::string(200, 'p'), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = c.data;
    EXPECT_EQ(COMMON_Blank_Login_Password(&d[0], static_cast<int>(d.size()), c.routed), c.want);
    if (c.want) {
      EXPECT_EQ(d.substr(c.at, 16), std::string(16, ' '));
      // Putting the original password back must restore the input exactly, which shows that no
      // byte outside the field was touched.
      std::string rest = d;
      rest.replace(c.at, 16, c.data.substr(c.at, 16));
      EXPECT_EQ(rest, c.data);
    } else {
      EXPECT_EQ(d, c.data);
    }
  }
}

// The daily number and date are reached by the clock, the index and the send
// routine from different threads.
TEST_F(SessionTest, NumberingAndDateSharedAcrossThreads) {
  // Both calls run against the sends below. The day does not change here, so the repeated time
  // adjustment must never restart the numbering.
  std::thread clocker([] {
    for (int i = 0; i < 200; i++) {
      COMMON_Adjust_Time(0);
      char d[8];
      COMMON_Get_Last_Sent_Date(d);
    }
  });
  for (int i = 0; i < 200; i++) {
    AnyMessage m("133", 100);
    COMMON_Put_Message_In_Send_Queue(&m.view, 4, nullptr, 0, nullptr);
  }
  // Joined before the checks, so no thread is still at work on the shared state when the results
  // are read.
  clocker.join();
  std::vector<std::string> bodies = SentBodies();
  ASSERT_EQ(bodies.size(), 200u);
  // The numbers must run from 1 to 200 in queue order, without a gap or a repeat.
  for (size_t i = 0; i < bodies.size(); i++) EXPECT_EQ(get_le32(&bodies[i][13]), i + 1);
}

}  // namespace
}  // namespace sessiontest
