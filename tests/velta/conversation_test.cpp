// Conversations with the scripted data server over loopback: a session
// started by Login logs in, receives the server's orders and chat in the
// server's order, once each, reads them back and finishes them, and logs in
// again after the server drops the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_support.h"
#include "script_peer.h"

namespace {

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
      "silence 200\n";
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

}  // namespace
