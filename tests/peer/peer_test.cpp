// The scripted data server against a client made of the tests' own frame
// peer and codec: scripts that hold, scripts that fail with their line and
// the bytes seen, bounded waits, and what the server does by itself (time
// messages, keep-alives).
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "frame_peer.h"
#include "peer_codec.h"
#include "script_server.h"

namespace peer {
namespace {

using Clock = std::chrono::steady_clock;

// The count constructor is needed because a literal such as "\0\0" would end at its first zero
// byte. Builders here size messages with it, as in three code digits plus 515 zeros for a login of
// 518 bytes.
std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A login as a client sends it: name, password format, expiry, and the head's
// time and date and the local address, which scripts do not compare.
std::string Login(char format = 'U') {
  std::string m = "201" + Zeros(515);
  // Each replacement is as long as the range it covers, so every later offset and the total length
  // stay put.
  m.replace(26, 14, "09301520261217");
  m.replace(88, 5, "alice");
  // The expiry is right-aligned with blanks, the form EncodeValue gives an ASCII integer, so the
  // step's value 80 compares equal to these four bytes.
  m.replace(114, 4, "  80");
  m[198] = format;
  m.replace(291, 9, "10.1.2.34");
  return m;
}

// A log begin with its head's time and date filled.
std::string LogBegin(size_t length = 92) {
  // The length counts the three code digits. The default of 92 is what the layouts give for code
  // 204, and the mismatch test passes 91 to miss it by one.
  std::string m = "204" + Zeros(length - 3);
  m.replace(26, 14, "11111120991231");
  return m;
}

class PeerTest : public ::testing::Test {
 protected:
  // Parses the script, opens a fresh server on a port the system picks and starts the script. A
  // client can connect only after this, since the port is not known earlier. A failed ASSERT here
  // returns from Play alone; the calling test goes on.
  void Play(const std::string& text, const PeerOptions& o = PeerOptions()) {
    std::string error;
    const Layouts* layouts = DefaultLayouts(&error);
    ASSERT_NE(layouts, nullptr) << error;
    Script script;
    ASSERT_TRUE(ParseScript(text, *layouts, &script, &error)) << error;
    server.reset(new ScriptPeer(o));
    port = server->Listen();
    ASSERT_NE(port, 0);
    // Taken before Start, so that a wait of 200 ms in the script cannot measure as less than 200.
    started = Clock::now();
    server->Start(script);
  }

  // Waits for the script's result and then takes the time. The tests read seen() and
  // time_answers() only after this call.
  PeerResult Finish() {
    PeerResult r = server->Finish();
    elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return r;
  }

  // Sends a message routed as the client's send routine does.
  void Send(const std::string& message, int mode = 1, uint16_t type = 100, uint16_t priority = 60) {
    std::string routed = Routed(message, priority);
    // Overwrites the type word at bytes 4 and 5 of the routed header. This must come before
    // Encode, which turns the routed bytes into the frame that is sent.
    put_le16(&routed[4], type);
    ASSERT_TRUE(client.Write(codec.Encode(mode, routed)));
  }

  // The next frame from the server, keep-alives included.
  bool ReadFrame(Frame* f, int timeout_ms = 3000) {
    // A fixed end for the whole wait. Each poll lasts at most 10 ms, so the end is checked again
    // soon even when nothing arrives.
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!client.NextFrame(f)) {
      if (Clock::now() > end) return false;
      pollfd p{client.fd(), POLLIN, 0};
      poll(&p, 1, 10);
      client.Drain();
    }
    return true;
  }

  // The next message from the server, its routed header checked and taken off.
  bool ReadMessage(std::string* msg) {
    Frame f;
    // Frames without a payload are keep-alives and can turn up between any two messages, so they
    // are passed over.
    do {
      if (!ReadFrame(&f)) return false;
    } while (f.payload.empty());
    std::string routed;
    // 19 is the 16-byte routed header plus the three zero bytes at the end. Refusing anything
    // shorter keeps the subtraction of 19 below from wrapping around.
    if (!codec.Decode(f, &routed) || routed.size() < 19) return false;
    EXPECT_EQ(get_le16(&routed[0]), 1);
    EXPECT_EQ(get_le16(&routed[2]), routed.size());
    EXPECT_EQ(get_le16(&routed[12]), 0);
    // The word at 14 counts what follows the header: a 92-byte message makes 111 routed bytes, and
    // the word holds 95.
    EXPECT_EQ(get_le16(&routed[14]) + 16u, routed.size());
    EXPECT_EQ(routed.substr(routed.size() - 3), Zeros(3));
    *msg = routed.substr(16, routed.size() - 19);
    return true;
  }

  std::unique_ptr<ScriptPeer> server;
  uint16_t port = 0;
  FramePeer client;
  PeerCodec codec;
  Clock::time_point started;
  long long elapsed_ms = 0;
};

TEST_F(PeerTest, SendAndExpectInEveryMode) {
  for (int mode = 0; mode <= 3; mode++) {
    SCOPED_TRACE(mode);
    // The raw step gives 89 zero bytes after the code, 92 in all, while the client fills in time
    // and date. It holds because raw comparison skips those ranges.
    Play("mode " + std::to_string(mode) +
         "\naccept\n"
         "expect 201 NOMBRE_USUARIO=alice BANDERA_FORMATO_CLAVE_USUARIO=U TIEMPO_EXPIRACION_CONEXION=80\n"
         "expect raw \"204\" " + std::string(89 * 2, '0') + "\n"
         "send 888 g data_info=\"\\x05\\x00\\x00\\x00MX\"\n"
         "send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80\n");
    // One codec serves all four rounds while each round gets a new server, so the codec has to
    // start afresh with each connection.
    codec.Reset();
    ASSERT_TRUE(client.Connect(port));
    Send(Login(), mode);
    Send(LogBegin(), mode);
    std::string range, answer;
    ASSERT_TRUE(ReadMessage(&range));
    ASSERT_TRUE(ReadMessage(&answer));
    PeerResult r = Finish();
    EXPECT_TRUE(r.ok) << r.error;
    // The header takes 22 bytes: code, letter and 18 zeros. The data follows at its own length of
    // 6, which is passed explicitly because it holds zero bytes.
    EXPECT_EQ(range, "888g" + Zeros(18) + std::string("\x05\0\0\0MX", 6));
    ASSERT_EQ(answer.size(), 518u);
    EXPECT_EQ(answer.substr(0, 3), "201");
    EXPECT_EQ(answer[87], 'S');
    EXPECT_EQ(answer.substr(114, 4), "  80");
    ASSERT_EQ(server->seen().size(), 2u);
    EXPECT_EQ(server->seen()[0].priority, 60);
    client.Close();
  }
}

TEST_F(PeerTest, MismatchNamesTheLineAndTheBytes) {
  struct Case {
    std::string expect;
    std::string sent;
    const char* why;
  };
  std::string moved = LogBegin();
  // Byte 90 lies outside the skipped time and date at 26 to 39, so this one change must be
  // reported: 'x' is hex 78.
  moved[90] = 'x';
  const Case cases[] = {
      {"expect 201 BANDERA_FORMATO_CLAVE_USUARIO=U", Login('X'),
       "BANDERA_FORMATO_CLAVE_USUARIO at 198 is"},
      {"expect 204", "205" + Zeros(120), "code is not 204"},
      {"expect 204", LogBegin(91), "length 91, expected 92"},
      {"expect raw \"204\" " + std::string(89 * 2, '0'), moved, "byte 90 is 78, expected 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    Play("accept\n# the client speaks\n" + c.expect + "\nsend 204\n");
    ASSERT_TRUE(client.Connect(port));
    Send(c.sent);
    PeerResult r = Finish();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 3);
    // Position 0 means that the report begins with the line number.
    EXPECT_EQ(r.error.find("line 3 ("), 0u) << r.error;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    // The bytes seen, in hex and as text.
    EXPECT_NE(r.error.find(" seen (" + std::to_string(c.sent.size()) + " bytes)"), std::string::npos)
        << r.error;
    // Hex 32 30 is the text "20", with which the codes 201, 204 and 205 all begin.
    EXPECT_NE(r.error.find("0000  32 30"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("|20"), std::string::npos) << r.error;
    client.Close();
  }
}

TEST_F(PeerTest, EveryWaitEndsWithinItsBound) {
  struct Case {
    const char* script;
    bool connect;
    const char* error;
  };
  const Case cases[] = {
      {"timeout 200\naccept\n", false, "line 2 (accept): no client connected within 200 ms"},
      {"timeout 200\naccept\nexpect 204\n", true, "line 3 (expect 204): nothing arrived within 200 ms"},
      {"timeout 200\naccept\nexpect close\n", true, "the connection stayed open for 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Play(c.script);
    if (c.connect) {
      ASSERT_TRUE(client.Connect(port));
    }
    PeerResult r = Finish();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // The lower bound shows that the server really waited. The upper one lies well under the
    // default of 5000 ms, so the script's own timeout must have been in force.
    EXPECT_GE(elapsed_ms, 200);
    EXPECT_LT(elapsed_ms, 2000);
    client.Close();
  }
}

TEST_F(PeerTest, ClientCloseAndSilenceAreSeen) {
  struct Case {
    const char* script;
    bool send_first;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"accept\nexpect close\n", false, true, ""},
      {"accept\nexpect 204\n", false, false, "the client closed the connection"},
      {"accept\nexpect close\n", true, false, "a message arrived instead"},
      {"accept\nsilence 300\n", true, false, "a message arrived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Play(c.script);
    ASSERT_TRUE(client.Connect(port));
    if (c.send_first) {
      Send(LogBegin());
    } else {
      // Closing without a word lets one script pass and makes the other fail on the close itself,
      // long before its timeout.
      client.Close();
    }
    PeerResult r = Finish();
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    client.Close();
  }
}

TEST_F(PeerTest, TimeMessageAndKeepAlivesStayOutOfTheScript) {
  Play("accept\nexpect 204\n");
  ASSERT_TRUE(client.Connect(port));
  // The client's time message: body "869", machine, stamps pointing at slot 3
  // with the client's own stamp in slot 2.
  std::string body = "869CL01" + Zeros(181);
  unsigned char* st = reinterpret_cast<unsigned char*>(&body[97]);
  // The first word is the byte offset of the next free slot: 12 is slot 3 at four bytes a slot.
  // Three arrays of six slots follow, at 2, 26 and 50.
  put_le16(st, 12);
  put_le32(st + 2 + 8, 12345);
  put_le32(st + 26 + 8, 678);
  put_le32(st + 50 + 8, 1000);
  // Type 1 and priority 4 set this message apart from the 100 and 60 that Send uses by default.
  Send(body, 1, 1, 4);
  ASSERT_TRUE(client.Write(MakeFrame("QVNE", "")));  // a keep-alive under any marker
  Send(LogBegin());
  Frame f;
  // ReadFrame rather than ReadMessage, since the checks below need the routed header as well.
  ASSERT_TRUE(ReadFrame(&f));
  PeerResult r = Finish();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(server->time_answers(), 1);
  ASSERT_EQ(server->seen().size(), 1u);
  EXPECT_EQ(server->seen()[0].message.substr(0, 3), "204");

  // The answer: the whole routed time message, pointing at slot 5, with the
  // server's two stamps from its clock and the client's stamp untouched.
  std::string routed;
  ASSERT_TRUE(codec.Decode(f, &routed));
  // 16 header bytes, the 188 of the body and 3 at the end.
  ASSERT_EQ(routed.size(), 207u);
  EXPECT_EQ(get_le16(&routed[4]), 1);
  EXPECT_EQ(routed.substr(16, 7), "869CL01");
  const char* s = &routed[16 + 97];
  // 20 is slot 5 times four bytes: the server has filled slots 3 and 4.
  EXPECT_EQ(get_le16(s), 20);
  EXPECT_EQ(get_le32(s + 2 + 8), 12345u);
  EXPECT_EQ(get_le32(s + 26 + 8), 678u);
  EXPECT_EQ(get_le32(s + 50 + 8), 1000u);
  long long now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  for (int slot : {3, 4}) {
    SCOPED_TRACE(slot);
    long long t = get_le32(s + 2 + 4 * slot);
    // The stamp holds 32 bits, so the current time is cut to the same width before the two are
    // compared.
    EXPECT_LE(std::llabs(static_cast<long long>(static_cast<uint32_t>(now)) - t), 5);
    // The second array holds a fraction counted in the units that the third array gives per
    // second, here a million, so it stays below that.
    EXPECT_LT(get_le32(s + 26 + 4 * slot), 1000000u);
    EXPECT_EQ(get_le32(s + 50 + 4 * slot), 1000000u);
  }
  for (int slot : {0, 1, 5}) EXPECT_EQ(get_le32(s + 50 + 4 * slot), 0u);
}

TEST_F(PeerTest, KeepAliveGoesOutWhenIdle) {
  PeerOptions o;
  // Several keep-alives are due within the 400 ms of silence, and the step must still hold, as it
  // watches for messages from the client.
  o.keepalive_ms = 50;
  Play("accept\nsilence 400\n", o);
  ASSERT_TRUE(client.Connect(port));
  Frame f;
  ASSERT_TRUE(ReadFrame(&f, 1000));
  EXPECT_EQ(f.marker, "QVCP");
  EXPECT_EQ(f.payload, "");
  PeerResult r = Finish();
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(PeerTest, WireBytesGoOutAsTheyStand) {
  // The bytes spell out a whole frame: the marker, the length 3 as a little-endian word, and the
  // three payload bytes 41 42 43, "ABC".
  Play("accept\nsend wire \"QVZZ\" 0300 414243\nsend 204\n");
  ASSERT_TRUE(client.Connect(port));
  Frame f;
  ASSERT_TRUE(ReadFrame(&f));
  EXPECT_EQ(f.marker, "QVZZ");
  EXPECT_EQ(f.payload, "ABC");
  std::string m;
  ASSERT_TRUE(ReadMessage(&m));
  EXPECT_EQ(m, "204" + Zeros(89));
  EXPECT_TRUE(Finish().ok);
}

}  // namespace
}  // namespace peer
