// Conversations with the scripted data server over loopback: a session
// started by Login logs in, receives the server's orders and chat in the
// server's order, once each, reads them back and finishes them, and logs in
// again after the server drops the link.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "peer_codec.h"
#include "script_peer.h"

namespace {

using veltatest::Callback;
using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

char* C(const char* s) { return const_cast<char*>(s); }

class Conversation : public testing::Test {
 protected:
  void SetUp() override {
    port_ = server_.Listen();
    ASSERT_NE(port_, 0);
    veltatest::WriteText(dir_ / "vorn.cfg",
                         "data_server DS01\nds_ip_address 127.0.0.1\nds_tcp_port " +
                             std::to_string(port_) +
                             "\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
                             "user_name alice\npassword secret\ntransaction_feed 1\n");
  }
  void TearDown() override { host_.Logout(); }
  peer::ScriptPeer server_;
  uint16_t port_ = 0;
  WorkDir dir_;
  RecordingHost host_;
  peer::PeerResult result_;
};

TEST_F(Conversation, OrdersAndChatReachTheHostInTheServersOrderAndAreFinished) {
  const std::string head = " CODIGO_DATASERVER=01 FECHA=20260301";
  const std::string text =
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=S CODIGO_SUCURSAL_INGRESADA_4C=BR4C EQUIPO_USUARIO=EQ01\n"
      "send 111 NUMERO_DATASERVER=1 clase_mensaje=8 mercado=69" + head + "\n"
      "send 113 NUMERO_DATASERVER=2 clase_mensaje=3 mercado=140" + head + "\n"
      "send 121 NUMERO_DATASERVER=3 clase_mensaje=1 mercado=50" + head + "\n"
      "send 575 NUMERO_DATASERVER=4" + head + "\n"
      "# the same order again: delivered once\n"
      "send 111 NUMERO_DATASERVER=1 clase_mensaje=8 mercado=69" + head + "\n"
      "silence 300\n"
      "close\n"
      "accept\n"
      "expect 201 NOMBRE_USUARIO=alice\n"
      "send 201 BANDERA_LOGIN=C\n"
      "# refused, the client restarts its connection\n"
      "expect close\n";
  std::thread play([&] { result_ = server_.RunText(text); });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 4; }));
  auto msgs = host_.Of("message");
  ASSERT_EQ(msgs.size(), 4u);
  const char* names[] = {"Orden_Transaccion_RFQ", "Orden_Transaccion", "Orden_Transaccion", "Chat"};
  const char* markets[] = {"69", "140", "50", nullptr};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(msgs[i].text, names[i]);
    std::string name = names[i];
    ASSERT_EQ(host_.TakeMessage(&name[0], static_cast<unsigned>(msgs[i].code)), 0);
    if (markets[i] != nullptr) {
      EXPECT_EQ(host_.GetFieldLONG(C("mercado")), std::atol(markets[i]));
    }
    EXPECT_EQ(host_.FinishMessageProcess(&name[0], static_cast<unsigned>(msgs[i].code)), 0);
  }
  EXPECT_EQ(std::string(Glb_Branch_4c, 4), "BR4C");
  // The link drops; the client logs in again and is refused this time.
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("connection").empty(); }));
  EXPECT_EQ(host_.Of("connection")[0].code, 'C');
  EXPECT_FALSE(host_.Of("disconnection").empty());
  EXPECT_EQ(host_.Of("error", 8).size(), 1u);
  play.join();
  EXPECT_TRUE(result_.ok) << result_.error;
  EXPECT_EQ(host_.Of("message").size(), 4u);
}

// The console's recorded day served live: the server plays the day's script
// to a client with the console's settings and the server's address. The
// script checks what the client sends (login, table requests, log requests,
// the acknowledgement between the log's parts, logout); the host gets the
// day's listed deliveries, in order, once each.
TEST(DayConversation, TheRecordedDayLiveDeliversTheListedMessages) {
  std::vector<std::pair<std::string, unsigned int>> expected;
  {
    std::ifstream in(VELTA_CONSOLE_DATA_DIR "/day.expect");
    std::string line, on, colon, type, word, colon2;
    unsigned int number = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      ASSERT_TRUE(words >> on >> colon >> type >> word >> colon2 >> number) << line;
      expected.emplace_back(type, number);
    }
  }
  ASSERT_EQ(expected.size(), 13u);
  std::string script;
  ASSERT_TRUE(peer::ReadScriptFile(VELTA_CONSOLE_RECORD_DIR "/day.script", &script));
  std::string conf = veltatest::ReadAll(VELTA_CONSOLE_DATA_DIR "/vorn.cfg");
  ASSERT_NE(conf.find("\ntesting_file "), std::string::npos);
  conf.erase(conf.find("\ntesting_file ") + 1);

  peer::ScriptPeer server;
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  WorkDir dir;
  veltatest::WriteText(dir / "vorn.cfg", conf + "ds_ip_address 127.0.0.1\nds_tcp_port " +
                                             std::to_string(port) + "\n");
  RecordingHost host;
  peer::PeerResult result;
  std::thread play([&] { result = server.RunText(script); });
  ASSERT_EQ(host.Login(nullptr, nullptr), 0);
  const bool all = WaitUntil([&] { return host.Of("message").size() >= expected.size(); }, 30000);
  // The script ends expecting the logout, so it is sent even when the day
  // fell short.
  const std::vector<Callback> got = host.Of("message");
  if (all) {
    // Field reads come before the logout, which drops the session's records;
    // GetField gives the field's kind (4 ASCII integer, 6 text).
    const struct {
      size_t at;
      const char* field;
      int kind;
      const char* value;
    } reads[] = {{0, "mercado", 4, "140"},
                 {1, "mercado", 4, " 70"},
                 {4, "texto", 6, "Good morning. The TES 2031 at 101.25 is done, thanks."},
                 {11, "texto", 6,
                  "Half a million of the TES 2031 at 101.30 taken; the rest of the order is "
                  "withdrawn."}};
    for (const auto& r : reads) {
      SCOPED_TRACE(r.at);
      std::string type = got[r.at].text;
      ASSERT_EQ(host.TakeMessage(&type[0], static_cast<unsigned int>(got[r.at].code)), 0);
      char value[4096] = {0};
      EXPECT_EQ(host.GetField(C(r.field), value), r.kind);
      EXPECT_EQ(std::string(value), r.value);
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return !host.Of("connection").empty(); }));
  EXPECT_EQ(host.Logout(), 0);
  play.join();
  EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
  ASSERT_TRUE(all) << got.size() << " of " << expected.size();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, expected[i].first);
    EXPECT_EQ(static_cast<unsigned int>(got[i].code) - static_cast<unsigned int>(got[0].code),
              expected[i].second - expected[0].second);
  }
  ASSERT_EQ(host.Of("connection").size(), 1u);
  EXPECT_EQ(host.Of("connection")[0].code, 0);
  EXPECT_TRUE(host.Of("error", 1).empty());
}

// Data-server mode: the library listens, the tests' frame peer is the
// client. A login is announced and echoed accepted, log requests get an
// empty log, and orders reach the host without any subscription.
class DataServerConversation : public testing::Test {
 protected:
  void TearDown() override { host_.Logout(); }

  void Send(const std::string& message) {
    std::string routed = Routed(message, 60);
    put_le16(&routed[4], 100);
    ASSERT_TRUE(client_.Write(codec_.Encode(1, routed)));
  }
  // The next message, keep-alives and clock messages passed over.
  bool Next(std::string* msg) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      Frame f;
      while (!client_.NextFrame(&f)) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd p{client_.fd(), POLLIN, 0};
        poll(&p, 1, 10);
        client_.Drain();
      }
      if (f.payload.empty()) continue;
      std::string routed;
      if (!codec_.Decode(f, &routed) || routed.size() < 19) return false;
      std::string body = routed.substr(16 + get_le16(&routed[12]));
      if (body.compare(0, 3, "869") == 0) continue;
      *msg = body;
      return true;
    }
  }

  WorkDir dir_;
  RecordingHost host_;
  FramePeer client_;
  PeerCodec codec_;
};

TEST_F(DataServerConversation, LoginEchoEmptyLogAndOrdersUnfiltered) {
  veltatest::WriteText(dir_ / "vorn.cfg", "data_server DS01\nlocal_code M001\n");
  uint16_t port = 0;
  {
    FramePeer probe;
    port = probe.Listen();
  }
  ASSERT_NE(port, 0);
  ASSERT_EQ(host_.Connect(C(""), port, nullptr, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return client_.Connect(port, 200); }));
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("status", 21).empty(); }));
  Send(veltatest::Compose<CMsgLogin>(201, 0, [](CMsgLogin& m) {
    veltatest::SetText(m, NOMBRE_USUARIO, "bob");
    m[BANDERA_LOGIN].Get_Ptr()[0] = 'N';
    m.Init();
  }));
  std::string echo;
  ASSERT_TRUE(Next(&echo));
  CMsgLogin view(nullptr);
  ASSERT_EQ(echo.substr(0, 3), "201");
  ASSERT_GT(echo.size(), static_cast<size_t>(view[BANDERA_LOGIN].m_displacement));
  EXPECT_EQ(echo[static_cast<size_t>(view[BANDERA_LOGIN].m_displacement)], 'S');
  ASSERT_TRUE(WaitUntil([&] { return !host_.Of("message").empty(); }));
  EXPECT_EQ(host_.Of("message")[0].text, "User_Entered");
  EXPECT_EQ(host_.Of("message")[0].code, 0);

  Send(veltatest::Compose<CMsgLogReq>(203, 0));
  std::string begin, end;
  ASSERT_TRUE(Next(&begin));
  ASSERT_TRUE(Next(&end));
  EXPECT_EQ(begin.substr(0, 3), "204");
  EXPECT_EQ(end.substr(0, 3), "205");

  Send(veltatest::Compose<CMsgOrder>(121, 0, [](CMsgOrder& m) { m[CLASE_MENSAJE] = 8; }));
  Send(veltatest::Compose<CTamvikWhMsg>(134, 0));
  ASSERT_TRUE(WaitUntil([&] { return host_.Of("message").size() >= 3; }));
  auto msgs = host_.Of("message");
  EXPECT_EQ(msgs[1].text, "Orden_Transaccion_RFQ");
  EXPECT_EQ(msgs[2].text, "TamvikWh");
}

}  // namespace
