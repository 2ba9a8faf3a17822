// Script lines of the scripted data server: what each step becomes, and the
// fault named for each line that cannot be a step.
#include <gtest/gtest.h>

#include <string>

#include "script_parse.h"

namespace peer {
namespace {

// A failed load is reported as a test failure, but the callers need a reference, so they get an
// empty set of layouts and the test goes on to its own checks.
const Layouts& Known() {
  std::string error;
  const Layouts* l = DefaultLayouts(&error);
  EXPECT_NE(l, nullptr) << error;
  static Layouts empty;
  return l != nullptr ? *l : empty;
}

// Built by count, because a string made from a plain literal stops at its first zero byte.
std::string Zeros(size_t n) { return std::string(n, '\0'); }

TEST(ScriptTest, GoodLinesBecomeTheirSteps) {
  struct Case {
    const char* line;
    StepKind kind;
    int number;          // for the steps that take one
    size_t length;       // of the message built, or of the bytes; 0 when neither
    size_t at;           // where `want` lies in it
    std::string want;
  };
  // In the login case the letter is at 87 and the name at 88. The name's 10 bytes leave 4 zeros
  // after "al ice", 16 more follow, and the right-aligned "  80" starts at 114. Elsewhere 258 is
  // 0x0102, so it is stored 02 01 00 00, and 65536 shows as a 1 in its third byte. Wants with
  // inner zeros carry an explicit length.
  const Case cases[] = {
      {"accept", StepKind::kAccept, 0, 0, 0, ""},
      {"  close", StepKind::kClose, 0, 0, 0, ""},
      {"mode 3", StepKind::kMode, 3, 0, 0, ""},
      {"priority 80", StepKind::kPriority, 80, 0, 0, ""},
      {"timeout 250", StepKind::kTimeout, 250, 0, 0, ""},
      {"silence 40", StepKind::kSilence, 40, 0, 0, ""},
      {"expect close", StepKind::kExpectClose, 0, 0, 0, ""},
      {"send 204", StepKind::kSend, 0, 92, 0, "204" + Zeros(89)},
      {"send 252", StepKind::kSend, 0, 83, 0, "252"},
      // Login answer: letter, expiry right-aligned with blanks, text padded with zeros.
      {"send 201 BANDERA_LOGIN=S TIEMPO_EXPIRACION_CONEXION=80 NOMBRE_USUARIO=\"al ice\"",
       StepKind::kSend, 0, 518, 87, "Sal ice" + Zeros(20) + "  80"},
      // Head fields by their lower-case names, binary integers little-endian.
      {"send 865 codigo_dataserver=01 numero_dataserver=258", StepKind::kSend, 0, 125, 11,
       std::string("01\0\0\0\0\x02\x01\0\0", 10)},
      // The range message: the header alone, as long as its data.
      {"send 888 g data_info=\"\\x05\\x00\\x00\\x00MX\"", StepKind::kSend, 0, 28, 0,
       "888g" + Zeros(18) + std::string("\x05\0\0\0MX", 6)},
      {"expect 888 I CGTCity REC_IDX=7 ENVIRONMENT=65536", StepKind::kExpect, 0, 157, 3,
       "I" + Zeros(6) + "\x07" + Zeros(9) + "\x01" + Zeros(1)},
      {"expect 203 PED_LOG_CLASE_LOG=P PED_LOG_ULTIMO_MENSAJE_DATASERVER=9", StepKind::kExpect, 0,
       983, 83, "P" + Zeros(16) + "\x09"},
      {"send 204 length=95", StepKind::kSend, 0, 95, 0, "204"},
      {"expect raw \"204\" 00ff  0A", StepKind::kExpect, 0, 6, 0, std::string("204\0\xff\n", 6)},
      {"send wire 5156 4350 0000", StepKind::kSendWire, 0, 6, 0, std::string("QVCP\0\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Step s;
    std::string error;
    // An ASSERT ends the whole test at the first line that does not parse, since the step would
    // mean nothing below. The EXPECT checks let the remaining cases run.
    ASSERT_TRUE(ParseStep(c.line, Known(), &s, &error)) << error;
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.number, c.number);
    // Settings, accept, close and silence produce no bytes to compare.
    if (c.length == 0) continue;
    // Raw and wire steps already hold their bytes after parsing; the others are laid out by
    // BuildMessage, the call the peer makes when it sends.
    std::string built = s.kind == StepKind::kSendWire || s.raw ? s.bytes : BuildMessage(s);
    // Checked first because substr throws when its start lies past the end.
    ASSERT_EQ(built.size(), c.length);
    // Only the window that want covers is compared, so a case with "204" checks the code and the
    // length but not the bytes between.
    EXPECT_EQ(built.substr(c.at, c.want.size()), c.want);
  }
}

TEST(ScriptTest, BadLinesNameTheirFault) {
  struct Case {
    const char* line;
    const char* error;
  };
  // Several values sit just past a limit: mode 4 where 3 is the highest, 11 letters for a 10-byte
  // name, and 65536, one more than two bytes hold. The number "8O" ends in a letter, not a zero.
  const Case cases[] = {
      {"acept", "unknown step 'acept'"},
      {"accept now", "accept takes nothing more"},
      {"mode 4", "mode takes a number from 0 to 3"},
      {"timeout", "timeout takes a number from 1"},
      {"silence 1x", "silence takes a number"},
      {"send", "missing message code"},
      {"send 20x", "bad message code '20x'"},
      {"send 999", "unknown message code 999"},
      {"send 888", "888 needs an operation letter"},
      {"expect 888 gz", "888 needs an operation letter"},
      {"send 888 g CGTNope", "unknown global-table class 'CGTNope'"},
      {"send 888 I CMsgLogin", "unknown global-table class 'CMsgLogin'"},
      {"send 201 NOPE=1", "unknown field 'NOPE' in CMsgLogin"},
      {"send 201 BANDERA_LOGIN", "expected FIELD=VALUE, got 'BANDERA_LOGIN'"},
      {"send 201 NOMBRE_USUARIO=abcdefghijk", "value too long for NOMBRE_USUARIO (10 bytes)"},
      {"send 201 TIEMPO_EXPIRACION_CONEXION=12345", "value too long for TIEMPO_EXPIRACION_CONEXION"},
      {"send 201 TIEMPO_EXPIRACION_CONEXION=8O", "bad number '8O'"},
      {"send 888 I REC_IDX=-1", "bad number '-1' for REC_IDX (4 bytes)"},
      {"send 888 I DATA_CODE=65536", "bad number '65536' for DATA_CODE"},
      {"send 204 length=2", "bad length '2'"},
      {"send 201 NOMBRE_USUARIO=\"ab", "unterminated quote"},
      {"send 201 NOMBRE_USUARIO=\\x4", "\\x needs two hex digits"},
      {"send 201 NOMBRE_USUARIO=\\q", "unknown escape \\q"},
      {"send raw", "no bytes given"},
      {"send raw 2g", "bad hex '2g'"},
      {"expect raw 123", "odd number of hex digits in '123'"},
      {"expect close now", "expect close takes nothing more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Step s;
    std::string error;
    EXPECT_FALSE(ParseStep(c.line, Known(), &s, &error));
    // The expected text may stand anywhere in the error, so the parser can add detail around it
    // without breaking these cases.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ScriptTest, ScriptSkipsCommentsAndNamesTheBadLine) {
  Script s;
  std::string error;
  ASSERT_TRUE(ParseScript("# a login\n\naccept\r\n  # indented\nexpect 201\n", Known(), &s, &error))
      << error;
  // Must stop the test if wrong, since the next two lines index the steps.
  ASSERT_EQ(s.steps.size(), 2u);
  EXPECT_EQ(s.steps[0].line, 3);
  EXPECT_EQ(s.steps[1].line, 5);
  EXPECT_FALSE(ParseScript("accept\n\nmode 9\n", Known(), &s, &error));
  // Position 0 means the error begins with the line number, so it names the third line although
  // the script has only two steps.
  EXPECT_EQ(error.find("line 3: mode"), 0u) << error;
}

TEST(ScriptTest, RawComparisonSkipsTimeDateAndLocalAddressOnly) {
  Step s;
  std::string error;
  // Zero bytes everywhere but in the code 201, at the 518 bytes a login answer has. The string
  // keeps its zeros when it is quoted into the step below.
  std::string login(518, '\0');
  login.replace(0, 3, "201");
  ASSERT_TRUE(ParseStep("expect raw \"" + login + "\"", Known(), &s, &error)) << error;
  struct Case {
    size_t at;
    bool matches;
  };
  // Time at 26-31, date at 32-39, local address at 291-305.
  const Case cases[] = {{25, false}, {26, true}, {39, true}, {40, false},
                        {290, false}, {291, true}, {305, true}, {306, false}};
  // Each case alters one byte of a fresh copy, so the cases test the first and last skipped bytes
  // and their outer neighbours one at a time. For example 25 must still matter while 26 must not.
  for (const Case& c : cases) {
    std::string got = login;
    // The digit differs from the zero in the expected bytes, so a match means that the position
    // was skipped.
    got[c.at] = '7';
    std::string why;
    EXPECT_EQ(MatchMessage(s, Known(), got, &why), c.matches) << "byte " << c.at << ": " << why;
  }
}

}  // namespace
}  // namespace peer
