// The receive dispatchers over packets posted into the receive queue: what
// reaches the host's callbacks, in which order, what the tables hold, what is
// sent back, and the faults mended on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_support.h"
#include "session/rowmill.h"

namespace {

using veltatest::Compose;
using veltatest::DispatcherRun;
using veltatest::RecordingHost;
using veltatest::SetText;
using veltatest::WorkDir;

// Builds a 201 answer with the given result letter. The branch and equipment texts are fixed, so
// tests can recognise them in the globals an accepted answer sets. The password must be empty or
// at least 16 characters long, since exactly 16 bytes are copied from it whatever its length.
std::string Login(char letter, const std::string& pu = "P001", char log = 0,
                  const std::string& password = "") {
  return Compose<CMsgLogin>(201, 0, [&](CMsgLogin& m) {
    SetText(m, CODIGO_PRIMARYUSER, pu);
    m[BANDERA_LOGIN].Get_Ptr()[0] = letter;
    m[LOG].Get_Ptr()[0] = log;
    SetText(m, CODIGO_SUCURSAL_INGRESADA_4C, "BR4C");
    SetText(m, EQUIPO_USUARIO, "EQ01");
    // The password goes in by raw offset, not through a field, so this position has to follow the
    // message layout if that changes.
    if (!password.empty()) std::memcpy(m.m_data + 132, password.data(), 16);
    m.Init();
  });
}

// Builds an order whose number goes into both number fields of the head. Tests give different
// orders different numbers, because a repeated one counts as a second copy and is not delivered
// again.
std::string Order(int code, uint32_t number, int clase, const std::string& market = "69") {
  return Compose<CMsgOrder>(code, number, [&](CMsgOrder& m) {
    m[CLASE_MENSAJE] = clase;
    SetText(m, MERCADO, market);
  });
}

// Each test makes its DispatcherRun as a local, so the run's destructor has joined the dispatcher
// thread before the host and the directory declared here are destroyed.
class Dispatch : public testing::Test {
 protected:
  WorkDir dir_;
  RecordingHost host_;
};

// Each refusal must give exactly two calls, the error and then the connection report, followed by
// the restart request. The error code depends on the letter, while the connection code is the
// letter itself: 'X' gives error 6 and connection 88, and an unlisted 'Q' gives error 5 and
// connection 81.
TEST_F(Dispatch, LoginRejectionsByLetter) {
  struct Case {
    char letter;
    int error;
    int connection;
  };
  // Both cases of C share error 8, yet the connection code keeps the letter as received, 67 for
  // 'C' and 99 for 'c'.
  const Case cases[] = {
      {'X', 6, 'X'}, {'N', 7, 'N'}, {'C', 8, 'C'}, {'c', 8, 'c'}, {'D', 9, 'D'},
      {'R', 10, 'R'}, {'E', 11, 'E'}, {'L', 12, 'L'}, {'Q', 5, 'Q'},
      // The zero byte is no letter: the unknown letter's code, never 0.
      {'\0', 5, 5},
  };
  // The restart is asked for after the host has heard of the refusal: a
  // restart under the callback would close the link while the host is in it.
  std::atomic<int> pending_at_callback{-1};
  // The hook samples the terminate request from inside the connection callback, the one moment at
  // which the order of callback and restart can be seen.
  host_.OnConnectionHook([&](int) { pending_at_callback = glb_DCon_DESCR.DCON_terminate.load(); });
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("letter ") + c.letter);
    host_.Clear();
    // The previous case left a restart request behind. Without this reset the hook would see that
    // old request, and the wait below could end before this case had made its own.
    glb_DCon_DESCR.DCON_terminate = DCON_NEXT_STATE_VOID;
    pending_at_callback = -1;
    run.Post(TCP_STATUS_PACKET_RECEIVED, Login(c.letter));
    // Waiting for the callback alone would not do: the restart is set after it, so a late one
    // could land in the next case after its reset.
    ASSERT_TRUE(veltatest::WaitUntil([&] {
      return !host_.Of("connection").empty() &&
             glb_DCon_DESCR.DCON_terminate.load() == DCON_NEXT_STATE_RESTART;
    }));
    EXPECT_EQ(pending_at_callback.load(), DCON_NEXT_STATE_VOID);
    auto calls = host_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "error");
    EXPECT_EQ(calls[0].code, c.error);
    EXPECT_EQ(calls[0].next_action, 1);
    EXPECT_EQ(calls[1].what, "connection");
    EXPECT_EQ(calls[1].code, c.connection);
    // Zero is the code that tells the host the session is up, so a refusal must not carry it.
    EXPECT_NE(calls[1].code, 0);
  }
}

// Two answers bearing the refusing letter 'C' must be ignored, one for its primary user "$001" and
// one for its log byte 'S'. An accepted answer then updates the globals without a connection
// report, which waits for the level-1 completion.
TEST_F(Dispatch, LoginAnswersThatChangeNothingAndTheAcceptedOne) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  // A known marker makes an unwanted write visible. Four bytes are copied without a terminator, so
  // the checks compare exactly four characters.
  std::memcpy(Glb_Branch_4c, "none", 4);
  run.Post(TCP_STATUS_PACKET_RECEIVED, Login('C', "$001"));
  run.Post(TCP_STATUS_PACKET_RECEIVED, Login('C', "P001", 'S'));
  run.Settle();
  EXPECT_TRUE(host_.Of("connection").empty());
  EXPECT_EQ(host_.Calls().size(), 1u);  // the settling report alone
  EXPECT_EQ(std::string(Glb_Branch_4c, 4), "none");
  run.Post(TCP_STATUS_PACKET_RECEIVED, Login('S'));
  run.Settle();
  EXPECT_TRUE(host_.Of("connection").empty());
  EXPECT_EQ(std::string(Glb_Branch_4c, 4), "BR4C");
  // The code comes from the answer's EQUIPO_USUARIO field, not from its primary user, which is
  // "P001" here.
  EXPECT_EQ(std::string(Glb_PU_Code, 4), "EQ01");
  EXPECT_EQ(glb_DCon_DESCR.DCON_terminate.load(), DCON_NEXT_STATE_VOID);
}

// The level-1 completion hands the re-send routine what the accepted login
// answer said the server last received, though the shared buffer holds later
// messages by then; a rejected answer leaves them.
TEST_F(Dispatch, LevelOneCompletionKeepsTheAcceptedLoginAnswersLastMessage) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  auto answer = [](char letter, const char* date, uint32_t number) {
    return Compose<CMsgLogin>(201, 0, [&](CMsgLogin& m) {
      m[BANDERA_LOGIN].Get_Ptr()[0] = letter;
      SetText(m, FECHA_ULTIMO_MENSAJE_RECIBIDO_DESDE_PU, date);
      m[ULTIMO_MENSAJE_RECIBIDO_DESDE_PU] = number;
      m.Init();
    });
  };
  // These globals outlive a test, so they are cleared first to keep values from an earlier one
  // from satisfying the checks.
  Glb_req_message_num = 0;
  std::memset(Glb_req_date, 0, sizeof Glb_req_date);
  run.Post(TCP_STATUS_PACKET_RECEIVED, answer('S', "20260228", 77));
  // This refusal carries an older date and the number 5. If it overwrote the saved pair, the
  // checks below would find 19990101 and 5 instead of 20260228 and 77.
  run.Post(TCP_STATUS_PACKET_RECEIVED, answer('C', "19990101", 5));
  run.Post(TCP_STATUS_PACKET_RECEIVED, Order(121, 9, 5));
  run.Post(PRIMARY_TABLES_RECEIVED);
  run.Settle();
  // The filter on code 0 matters, as the refused answer above makes a connection report of its own
  // with the code 'C'.
  ASSERT_TRUE(veltatest::WaitUntil([&] { return !host_.Of("connection", 0).empty(); }));
  EXPECT_EQ(std::string(Glb_req_date), "20260228");
  EXPECT_EQ(Glb_req_message_num, 77u);
}

// On the level-1 completion the API announces the session (connected user,
// then version) and tells the host with 0, once.
TEST_F(Dispatch, LevelOneCompletionAnnouncesThenTellsTheHost) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  // Empties the send queue so that the count below covers just what the completion adds.
  veltatest::SentBodies();
  run.Post(PRIMARY_TABLES_RECEIVED);
  run.Settle();
  ASSERT_TRUE(veltatest::WaitUntil([&] { return !host_.Of("connection", 0).empty(); }));
  const std::vector<std::string> bodies = veltatest::SentBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].substr(0, 3), "888");
  EXPECT_EQ(bodies[1].substr(0, 3), "253");
  EXPECT_EQ(host_.Of("connection", 0).size(), 1u);
}

// Looks for the password in the raw log queue in both modes, since each has a dispatcher function
// of its own.
TEST_F(Dispatch, ReceivedLoginIsLoggedWithoutItsPassword) {
  for (bool ds : {false, true}) {
    SCOPED_TRACE(ds ? "data-server mode" : "client mode");
    DispatcherRun run(&host_, dir_, ds);
    ASSERT_EQ(run.init(), 0);
    // Drops what start-up logged, so the text searched below belongs to the packet and the
    // settling marker.
    veltatest::LoggedBytes();
    run.Post(TCP_STATUS_PACKET_RECEIVED, Login('S', "P001", 0, "SECRETPASSWORD16"));
    run.Settle();
    const std::string logged = veltatest::LoggedBytes();
    // This check gives the next one its meaning: an empty log would also lack the password.
    EXPECT_NE(logged.find("RM-Message Received"), std::string::npos);
    // The search uses the first 14 of the 16 characters, so a copy cut short by up to two bytes is
    // still found.
    EXPECT_EQ(logged.find("SECRETPASSWORD"), std::string::npos);
    // The data-server dispatcher answers a login, so its replies are taken out of the queue before
    // the next run.
    veltatest::SentBodies();
  }
}

// Follows orders from packet to host, through taking and finishing. The name depends on the class
// and not on the code: 111 arrives as RFQ with class 8 and as a plain order with class 0.
TEST_F(Dispatch, OrdersReachTheHostOnceInOrderNamedByClass) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  struct Case {
    int code;
    uint32_t number;
    int clase;
    const char* name;
  };
  const Case cases[] = {{111, 11, 8, "Orden_Transaccion_RFQ"},
                        {113, 12, 3, "Orden_Transaccion"},
                        {121, 13, 8, "Orden_Transaccion_RFQ"},
                        {111, 14, 0, "Orden_Transaccion"}};
  for (const Case& c : cases) run.Post(TCP_STATUS_PACKET_RECEIVED, Order(c.code, c.number, c.clase));
  // Second copies while delivered and unfinished.
  run.Post(TCP_STATUS_PACKET_RECEIVED, Order(111, 11, 8));
  run.Post(TCP_STATUS_PACKET_RECEIVED, Order(113, 12, 3));
  run.Settle();
  auto msgs = host_.Of("message");
  // Six packets were posted but four are delivered, because the repeats of 11 and 13's neighbour
  // 12 match orders still in the table.
  ASSERT_EQ(msgs.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(msgs[i].text, cases[i].name);
    char name[32];
    std::snprintf(name, sizeof name, "%s", cases[i].name);
    // The code the host got with the message is the key for taking it. Name and key must come from
    // the same callback.
    ASSERT_EQ(host_.TakeMessage(name, static_cast<unsigned>(msgs[i].code)), 0);
    char out[64];
    EXPECT_EQ(host_.GetFieldLONG(const_cast<char*>("clase_mensaje")), cases[i].clase);
    EXPECT_GT(host_.GetField(const_cast<char*>("mercado"), out), 0);
    EXPECT_EQ(std::string(out, 2), "69");
  }
  // Taking a message leaves it in the table; the finish call is what removes it.
  EXPECT_EQ(Glb_Order_Message_Table->Used_Num_Records(), 4);
  // Finished: gone from the table, and a later copy is not delivered again.
  char order[] = "Orden_Transaccion";
  // Order 11 was announced as Orden_Transaccion_RFQ, yet finishing it under the plain name is
  // expected to succeed, with the key picking the record.
  EXPECT_EQ(host_.FinishMessageProcess(order, static_cast<unsigned>(msgs[0].code)), 0);
  EXPECT_EQ(Glb_Order_Message_Table->Used_Num_Records(), 3);
  run.Post(TCP_STATUS_PACKET_RECEIVED, Order(111, 11, 8));
  run.Settle();
  EXPECT_EQ(host_.Of("message").size(), 4u);
}

TEST_F(Dispatch, KindsAcceptedByModeAndSubscription) {
  struct Case {
    bool ds;
    int code;
    bool reaches;
  };
  // No key subscribes 134: the client drops it, the data-server mode hands
  // it over; orders reach a data server whatever the subscription.
  const Case cases[] = {{false, 134, false}, {true, 134, true}, {false, 133, true},
                        {true, 575, true},   {false, 575, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.ds ? " ds" : " client"));
    // Each case gets a directory of its own, so its vorn.cfg and other files do not mix with those
    // of the case before.
    WorkDir dir;
    host_.Clear();
    DispatcherRun run(&host_, dir, c.ds);
    ASSERT_EQ(run.init(), 0);
    std::string bytes;
    // A new code in the table above needs a line here too, or an empty packet would be posted for
    // it.
    if (c.code == 134) bytes = Compose<CTamvikWhMsg>(134, 21);
    if (c.code == 133) bytes = Compose<CTamvikMsg>(133, 22);
    if (c.code == 575) bytes = Compose<CMsgChat>(575, 23);
    run.Post(TCP_STATUS_PACKET_RECEIVED, bytes);
    // For the case that must not arrive, a count of zero means something only once the dispatcher
    // is known to have passed the packet.
    run.Settle();
    EXPECT_EQ(host_.Of("message").size(), c.reaches ? 1u : 0u);
  }
}

// One chat message is put in the table before shutdown, so that emptying it and keeping it give
// different counts.
TEST_F(Dispatch, ShutdownByMode) {
  for (bool ds : {false, true}) {
    SCOPED_TRACE(ds ? "data-server mode" : "client mode");
    WorkDir dir;
    host_.Clear();
    DispatcherRun run(&host_, dir, ds);
    ASSERT_EQ(run.init(), 0);
    run.Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgChat>(575, 31));
    ASSERT_TRUE(veltatest::WaitUntil([&] { return host_.Of("message").size() == 1; }));
    // Stop joins the thread, so the checks after it need no waiting. The destructor calls it
    // again, which then returns at once.
    run.Stop();
    // The client empties its tables and says so; the data server keeps them.
    EXPECT_EQ(host_.Of("status", 27).size(), ds ? 0u : 1u);
    EXPECT_EQ(Glb_Chat_Message_Table->Used_Num_Records(), ds ? 1 : 0);
    // The table is global and the data-server run leaves its record there, so it is emptied by
    // hand for later tests.
    Glb_Chat_Message_Table->Delete_All_Records();
  }
}

// A closed connection must report the status, the count of dropped sends and finally the
// disconnection, and must also release the message the host had taken.
TEST_F(Dispatch, ClosedConnectionDropsQueuedSendsAndTheTakenMessage) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  run.Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgChat>(575, 41));
  ASSERT_TRUE(veltatest::WaitUntil([&] { return host_.Of("message").size() == 1; }));
  char chat[] = "Chat";
  ASSERT_EQ(host_.TakeMessage(chat, static_cast<unsigned>(host_.Of("message")[0].code)), 0);
  char out[4096];
  // Shows that a field of the taken message can be read before the close, so the failed reads at
  // the end are due to the close.
  EXPECT_NE(host_.GetField(const_cast<char*>("codigo"), out), -1);
  // The queue ends up as message, message, terminate request, message. Dropping the sends must
  // therefore pass over a record in the middle, leaving one record out of four.
  for (int i = 0; i < 3; i++) {
    Glb_Send_Mss.Collect(TCP_NO_ERROR, "xyz", 3, nullptr, nullptr);
    // A terminate request for the send thread, between messages, stays.
    if (i == 1) Glb_Send_Mss.Collect(TCP_SHUTTING_DOWN, nullptr, 0, nullptr, nullptr);
  }
  host_.Clear();
  // The disconnection report carries this state as its code, so it is set before the status is
  // posted.
  glb_DCon_DESCR.DCON_state = DCON_ST_CLOSE;
  run.Post(TCP_STATUS_CLOSED_CONNECTION, "", "D");
  // The disconnection is the last call, so once it is there the earlier ones can be checked by
  // position.
  ASSERT_TRUE(veltatest::WaitUntil([&] { return !host_.Of("disconnection").empty(); }));
  auto calls = host_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "status");
  EXPECT_EQ(calls[0].code, 20);
  EXPECT_EQ(calls[1].what, "error");
  EXPECT_NE(calls[1].text.find("3 messages"), std::string::npos) << calls[1].text;
  EXPECT_EQ(calls.back().what, "disconnection");
  EXPECT_EQ(calls.back().code, DCON_ST_CLOSE);
  EXPECT_EQ(calls.back().text, "D");
  ASSERT_EQ(Glb_Send_Mss.Queued_Records(), 1);
  std::vector<char> rec(static_cast<size_t>(Glb_Send_Mss.m_rec_len));
  int len = 0;
  EXPECT_EQ(Glb_Send_Mss.Withdraw(rec.data(), &len, nullptr, nullptr), TCP_SHUTTING_DOWN);
  EXPECT_EQ(Glb_Chat_Message_Table->Used_Num_Records(), 0);
  // The taken record went with its table: no reads of a reused slot.
  CField* f = nullptr;
  // The two ways of reading differ here: the common routine returns an error code, while the
  // host's call returns 0 and writes an empty text.
  EXPECT_EQ(COMMON_Get_Field(const_cast<char*>("texto"), &f), VORN_ERR_NO_RECORD_TAKEN);
  EXPECT_EQ(host_.GetField(const_cast<char*>("texto"), out), 0);
  EXPECT_EQ(out[0], 0);
}

TEST_F(Dispatch, BytesPastAPacketReadAsZero) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  const std::string full = Order(111, 51, 3, "77");
  run.Post(TCP_STATUS_PACKET_RECEIVED, full);
  // The same order cut before its market: the field must not show the
  // previous packet's bytes.
  CMsgOrder probe(nullptr);
  // The probe is built just to learn where the market field starts. Cutting at that offset keeps
  // everything before it and drops the market itself.
  const int at = probe[MERCADO].m_displacement;
  std::string cut = Order(111, 52, 3, "77").substr(0, static_cast<size_t>(at));
  // Both orders carry market "77", so bytes left over from the first would show up as "77" in the
  // second. Their numbers differ, or the second would be dropped as a copy.
  run.Post(TCP_STATUS_PACKET_RECEIVED, cut);
  run.Settle();
  auto msgs = host_.Of("message");
  ASSERT_EQ(msgs.size(), 2u);
  char name[] = "Orden_Transaccion";
  char out[64];
  ASSERT_EQ(host_.TakeMessage(name, static_cast<unsigned>(msgs[0].code)), 0);
  host_.GetField(const_cast<char*>("mercado"), out);
  EXPECT_EQ(std::string(out, 2), "77");
  ASSERT_EQ(host_.TakeMessage(name, static_cast<unsigned>(msgs[1].code)), 0);
  host_.GetField(const_cast<char*>("mercado"), out);
  EXPECT_EQ(out[0], 0);
}

// Global-table records of a subscribed data code: which letters reach the
// host, with what data.
TEST_F(Dispatch, GlobalTableRecordsByLetterAndType) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  const int kOrders = 501;
  // Subscribes the code directly in the global array instead of through the configuration. The
  // run's destructor clears the whole array, so nothing has to be undone here.
  Glb_subscribed_global_table_type[kOrders] = 1;
  auto gt = [&](char letter, uint32_t idx, int data_code, char fill) {
    return Compose<CGTOrder>(888, 0, [&](CGTOrder& m) {
      m[I_OP].Get_Ptr()[0] = letter;
      m[DATA_CODE] = static_cast<unsigned short>(data_code);
      m[REC_IDX] = idx;
      CField& d = m[DATA_INFO];
      std::memset(d.Get_Ptr(), fill, static_cast<size_t>(d.m_len));
      m.Init();
    });
  };
  struct Case {
    char letter;
    int data_code;
    bool reaches;
    bool zero_data;
  };
  // I, A and C deliver the record with its data, and B delivers it with the data zeroed. Unknown
  // letters and codes without a subscription are dropped. 40000 fits the unsigned field but would
  // read as -25536 in a signed 16-bit one.
  const Case cases[] = {{'I', kOrders, true, false}, {'A', kOrders, true, false},
                        {'B', kOrders, true, true},  {'C', kOrders, true, false},
                        {'z', kOrders, false, false}, {'Q', kOrders, false, false},
                        {'I', 502, false, false},     {'I', 40000, false, false}};
  // The index is raised before each use, so the cases run from 901 to 908 and none meets a record
  // left by another.
  uint32_t idx = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.letter << " " << c.data_code);
    host_.Clear();
    run.Post(TCP_STATUS_PACKET_RECEIVED, gt(c.letter, ++idx, c.data_code, 'k'));
    run.Settle();
    auto msgs = host_.Of("message");
    ASSERT_EQ(msgs.size(), c.reaches ? 1u : 0u);
    if (!c.reaches) continue;
    EXPECT_EQ(msgs[0].text, "Posturas_Vigentes");
    char name[] = "Posturas_Vigentes";
    ASSERT_EQ(host_.TakeMessage(name, static_cast<unsigned>(msgs[0].code)), 0);
    // The server's record index is found in the unique-record field.
    EXPECT_EQ(static_cast<uint32_t>(host_.GetFieldLONG(const_cast<char*>("codigo_unico_registro"))),
              idx);
    CField* f = nullptr;
    ASSERT_EQ(COMMON_Get_Field(const_cast<char*>("codigo_unico_registro"), &f), 0);
    const char* data = (*Glb_taken_message_ptr)[DATA_INFO].Get_Ptr();
    EXPECT_EQ(data[0], c.zero_data ? 0 : 'k');
  }
}

// For this table a delete shows the host the content of the client's own record. Three fill values
// tell the sources apart: 'c' is the local copy, 'n' the packet and zero neither.
TEST_F(Dispatch, DeleteOfAnOwnCopyTableShowsTheCopysContent) {
  DispatcherRun run(&host_, dir_, false);
  ASSERT_EQ(run.init(), 0);
  const int kGroups = 14006;
  Glb_subscribed_global_table_type[kGroups] = 14;
  // The client's copy holds index 700 with its content.
  CGTVoiceGroup own(nullptr);
  own.Zero_Data_Buffer();
  own.Init();
  own[0] = 888;
  own[REC_IDX] = 700u;
  CField& od = own[DATA_INFO];
  std::memset(od.Get_Ptr(), 'c', static_cast<size_t>(od.m_len));
  own.Init();
  // The return value is kept and passed back at the end, since the table and its flags are shared
  // with other tests.
  const int flags = Glb_IntVoiceGroup_Table->Set_Table_Flag(TABLE_NOT_PUBLISHED);
  ASSERT_NE(Glb_IntVoiceGroup_Table->Insert_Local_Record(&own, nullptr), nullptr);
  ASSERT_NE(Glb_IntVoiceGroup_Table->Find_By_Idx(700), nullptr);
  auto del = [&](uint32_t idx) {
    return Compose<CGTVoiceGroup>(888, 0, [&](CGTVoiceGroup& m) {
      m[I_OP].Get_Ptr()[0] = 'B';
      m[DATA_CODE] = static_cast<unsigned short>(kGroups);
      m[REC_IDX] = idx;
      CField& d = m[DATA_INFO];
      std::memset(d.Get_Ptr(), 'n', static_cast<size_t>(d.m_len));
      m.Init();
    });
  };
  struct Case {
    uint32_t idx;
    char first;
  };
  // Index 700 is in the local copy, so its 'c' is shown. Index 701 is not, and must read as zero
  // rather than as the packet's 'n'.
  const Case cases[] = {{700, 'c'}, {701, 0}};
  for (const Case& c : cases) {
    host_.Clear();
    run.Post(TCP_STATUS_PACKET_RECEIVED, del(c.idx));
    run.Settle();
    auto msgs = host_.Of("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "Grupos_Vigentes");
    char name[] = "Grupos_Vigentes";
    ASSERT_EQ(host_.TakeMessage(name, static_cast<unsigned>(msgs[0].code)), 0);
    EXPECT_EQ((*Glb_taken_message_ptr)[DATA_INFO].Get_Ptr()[0], c.first);
  }
  Glb_IntVoiceGroup_Table->Delete_All_Records();
  Glb_IntVoiceGroup_Table->Set_Table_Flag(flags);
}

// In this mode the dispatcher plays the server: it answers logins and log requests itself, and
// tells the host of the login as User_Entered.
TEST_F(Dispatch, DataServerModeAnswersLoginAndLogRequests) {
  DispatcherRun run(&host_, dir_, true);
  ASSERT_EQ(run.init(), 0);
  veltatest::SentBodies();
  run.Post(TCP_STATUS_OPEN_CONNECTION);
  // The letter 'N' would be a refusal in client mode. Here the answer is expected to carry 'S', so
  // an echo of the request would be noticed.
  run.Post(TCP_STATUS_PACKET_RECEIVED, Login('N'));
  run.Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgLogReq>(203, 0));
  run.Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgNextLogReq>(252, 0));
  run.Settle();
  auto calls = host_.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "status");
  EXPECT_EQ(calls[0].code, 21);
  EXPECT_EQ(calls[1].what, "message");
  EXPECT_EQ(calls[1].text, "User_Entered");
  EXPECT_EQ(calls[1].code, 0);
  std::vector<std::string> codes;
  std::string login;
  for (const std::string& b : veltatest::SentBodies()) {
    codes.push_back(b.substr(0, 3));
    if (b.compare(0, 3, "201") == 0) login = b;
  }
  // The login gives 201, and each of the two log requests gives a 204 followed by a 205. The whole
  // list is compared, so an extra or misplaced message fails too.
  EXPECT_EQ(codes, (std::vector<std::string>{"201", "204", "205", "204", "205"}));
  CMsgLogin view(nullptr);
  ASSERT_GT(login.size(), static_cast<size_t>(view[BANDERA_LOGIN].m_displacement));
  EXPECT_EQ(login[static_cast<size_t>(view[BANDERA_LOGIN].m_displacement)], 'S');
}

TEST_F(Dispatch, UnknownStatusIsReportedAndTheLoopGoesOn) {
  for (bool ds : {false, true}) {
    WorkDir dir;
    host_.Clear();
    DispatcherRun run(&host_, dir, ds);
    ASSERT_EQ(run.init(), 0);
    run.Post(77, "detail");
    run.Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgChat>(575, 61));
    // The chat message is posted after the unknown status, so its arrival shows the loop went on.
    // Settle is not used because its marker is reported under 23001 as well and would make two
    // errors.
    ASSERT_TRUE(veltatest::WaitUntil([&] { return host_.Of("message").size() == 1; }));
    auto errors = host_.Of("error", 23001);
    ASSERT_EQ(errors.size(), 1u);
    // The posted text is expected twice, once after the status number and once in brackets.
    EXPECT_EQ(errors[0].text, "The connection changed to status 77, detail (detail)");
    Glb_Chat_Message_Table->Delete_All_Records();
  }
}

}  // namespace
