// Conversations with the scripted data server that check what a host's real
// Login puts on the wire: the login byte for byte on the first connection
// and after a failover across configured servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_support.h"
#include "script_peer.h"

namespace {

using veltatest::RecordingHost;
using veltatest::WaitUntil;
using veltatest::WorkDir;

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// The login the settings below must produce for data server code ds, laid
// out from the scripted server's own message layouts. Time, date and local
// address are masked by the raw comparison.
std::string ExpectedLogin(const std::string& ds) {
  std::string error;
  const peer::Layouts* layouts = peer::DefaultLayouts(&error);
  if (layouts == nullptr) return "";
  const peer::ClassLayout* login = layouts->ClassByCode(201);
  if (login == nullptr) return "";
  std::string m(static_cast<size_t>(login->length), '\0');
  auto put = [&](const char* field, const std::string& value) {
    const peer::FieldLayout* f = layouts->Field(*login, field);
    if (f == nullptr || value.size() > static_cast<size_t>(f->length)) {
      m.clear();
      return;
    }
    m.replace(static_cast<size_t>(f->pos), value.size(), value);
  };
  const std::string zero4(4, '\0');
  m.replace(0, 3, "201");
  // The head at its template offsets: machine, four zero flags, server code,
  // two zero numbers, zero log byte, user, time and date, 15 zero bytes,
  // branch, zeros.
  const size_t head = 3;
  m.replace(head + 0, 4, "M001");
  m.replace(head + 8, 2, ds);
  m.replace(head + 19, 4, "U001");
  m.replace(head + 52, 8, "B0000001");
  put("EQUIPO_USUARIO", "M001");
  put("TEXTO_CLAVE_SUCURSAL", "M001" + zero4 + ds);
  put("NOMBRE_USUARIO", "alice");
  put("CLAVE_USUARIO_16", "secret");
  put("BANDERA_FORMATO_CLAVE_USUARIO", "U");
  put("VERSION", "3003");
  put("BANDERA_TIPO_PRIMARYUSER", "d");
  put("BANDERA_USUARIO", "S");
  put("TIEMPO_EXPIRACION_CONEXION", "  80");
  return m;
}

// A port with nobody listening: a connection to it is refused.
uint16_t RefusingPort() {
  FramePeer probe;
  return probe.Listen();
}

// Accepts every connection and closes it at once, until stopped.
class Slammer {
 public:
  Slammer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        accepted_++;
        close(c);
      }
    });
  }
  ~Slammer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

struct LoginCase {
  const char* name;
  bool failover;  // two servers that fail come before the one that answers
  const char* code;
};

class LoginBytes : public testing::TestWithParam<LoginCase> {
 protected:
  void SetUp() override {
    saved_wait_ = Glb_connection_retry_wait;
    Glb_connection_retry_wait = 0;
  }
  void TearDown() override {
    host_.Logout();
    Glb_connection_retry_wait = saved_wait_;
  }
  int saved_wait_ = 0;
  WorkDir dir_;
  RecordingHost host_;
};

TEST_P(LoginBytes, TheLoginCarriesTheCodeOfTheServerItReaches) {
  const std::string expected = ExpectedLogin(GetParam().code);
  ASSERT_FALSE(expected.empty());
  peer::ScriptPeer server;
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  Slammer slammer;
  ASSERT_NE(slammer.port(), 0);
  std::string servers;
  if (GetParam().failover) {
    servers = "data_server DS01\nds_ip_address 127.0.0.1\nds_tcp_port " +
              std::to_string(RefusingPort()) + "\n" +
              "data_server DS02\nds_ip_address 127.0.0.1\nds_tcp_port " +
              std::to_string(slammer.port()) + "\n" + "data_server DS03\n";
  } else {
    servers = "data_server DS01\n";
  }
  veltatest::WriteText(dir_ / "vorn.cfg",
                       servers + "ds_ip_address 127.0.0.1\nds_tcp_port " + std::to_string(port) +
                           "\nlocal_code M001\nuser_code U001\nbranch_code B0000001\n"
                           "user_name alice\npassword secret\ntransaction_feed 1\n");
  peer::PeerResult result;
  std::thread play([&] {
    result = server.RunText("timeout 30000\naccept\nexpect raw " + Hex(expected) +
                            "\nsend 201 BANDERA_LOGIN=S\n");
  });
  ASSERT_EQ(host_.Login(nullptr, nullptr), 0);
  play.join();
  EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error;
  if (GetParam().failover) {
    EXPECT_GT(slammer.accepted(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginBytes,
                         testing::Values(LoginCase{"First", false, "01"},
                                         LoginCase{"ThirdOfThree", true, "03"}),
                         [](const testing::TestParamInfo<LoginCase>& i) { return i.param.name; });

}  // namespace
