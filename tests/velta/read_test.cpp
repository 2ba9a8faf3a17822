// Reading received records: taking by any of a kind's names, the readers'
// results and failures, walking the fields, finishing, and what reads give
// once the taken record is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "velta/velta_lib.h"

namespace {

using veltatest::Compose;
using veltatest::DispatcherRun;
using veltatest::RecordingHost;
using veltatest::SetText;
using veltatest::WorkDir;

// Checks the record-reading calls of a host against a running dispatcher. The fixture posts one
// order and one chat, waits until both are delivered, and keeps the record numbers the message
// callbacks carried. Tests then pass a kind's name and a number to TakeMessage, which decides the
// record later reads use until another take or a finish; the last test instead reads back a
// message being composed. Outcomes are judged by return values, buffer contents and the errors the
// host recorded, so the recorded calls are cleared between steps that count them. Literals go
// through a const_cast because the host's calls take char*.
char* C(const char* s) { return const_cast<char*>(s); }

class Read : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<DispatcherRun>(&host_, dir_, false);
    ASSERT_EQ(run_->init(), 0);
    // The values are picked for the reader tests: "069" shows that a leading zero survives, and
    // 0xFFFFFFFF tells a signed 32-bit reading (-1) from a widened unsigned one (4294967295).
    run_->Post(TCP_STATUS_PACKET_RECEIVED,
               Compose<CMsgOrder>(111, 71, [](CMsgOrder& m) {
                 m[CLASE_MENSAJE] = 3;
                 SetText(m, MERCADO, "069");
                 SetText(m, FECHA, "20260301");
                 *m.Find_Field("numero_titulos") = 0xFFFFFFFFu;
                 m.Init();
               }));
    run_->Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgChat>(575, 72));
    run_->Settle();
    auto msgs = host_.Of("message");
    // Guards the indexing below. The order was posted first, so it is expected as the first
    // message and the chat as the second.
    ASSERT_EQ(msgs.size(), 2u);
    order_ = static_cast<unsigned>(msgs[0].code);
    chat_ = static_cast<unsigned>(msgs[1].code);
    // Tests count errors exactly, so nothing recorded during setup may remain.
    host_.Clear();
  }
  // The run holds a pointer to host_, so it must end while host_ still exists. Declaring run_
  // after dir_ and host_ keeps the same order if the members are destroyed without this call.
  void TearDown() override { run_.reset(); }

  WorkDir dir_;
  RecordingHost host_;
  std::unique_ptr<DispatcherRun> run_;
  unsigned order_ = 0;
  unsigned chat_ = 0;
};

TEST_F(Read, TakeByAnyNameOfTheKindAndItsFailures) {
  int row = -1;
  for (int r = 0; r < VORN_MESSAGES_SIZE; r++)
    if (VORN_Messages_Codes[r] == 111) row = r;
  ASSERT_GE(row, 0);
  // A null report means the wording is not checked, only that exactly one error was recorded.
  struct Case {
    std::string name;
    unsigned number;
    int expected;
    const char* report;
  };
  // Order matters: "Login" follows two successful takes, so the empty read after it also shows
  // that a failed take drops the record taken before. "Chat" with the order's number gives 18
  // because the number exists only under another kind.
  std::vector<Case> cases = {
      {"Orden_Transaccion", order_, 0, nullptr},
      {"orden_transaccion_rfq", order_, 0, nullptr},
      {"Login", order_, 15, "Illegal record type specified (Login)"},
      {"Global_Table", order_, 15, "Illegal record type specified (Global_Table)"},
      {"Orden_Transaccion", 99999, 18, "Record (Orden_Transaccion) number (99999) not found"},
      {"Chat", order_, 18, nullptr},
  };
  for (int c = 0; c < VORN_NAME_COLUMNS; c++) cases.push_back({VORN_Messages_Names[row][c], order_, 0, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clear();
    // TakeMessage wants a writable char*, and the case is const, so a copy is passed.
    std::string name = c.name;
    EXPECT_EQ(host_.TakeMessage(&name[0], c.number), c.expected);
    char out[64] = "junk";
    if (c.expected == 0) {
      EXPECT_TRUE(host_.Of("error").empty());
      // The count includes the terminator: "069" gives 3 + 1 = 4. GetFieldBSTR gives 3 for the
      // same field.
      EXPECT_EQ(host_.GetField(C("mercado"), out), 4);
      EXPECT_STREQ(out, "069");
    } else {
      auto errors = host_.Of("error", 14);
      ASSERT_EQ(errors.size(), 1u);
      if (c.report != nullptr) {
        EXPECT_EQ(errors[0].text, c.report);
      }
      // Nothing is taken after a failure, and reading says so quietly.
      EXPECT_EQ(host_.GetField(C("mercado"), out), 0);
      EXPECT_STREQ(out, "");
      // Still the one error from the failed take; the read added none.
      EXPECT_EQ(host_.Of("error").size(), 1u);
    }
  }
}

TEST_F(Read, ReadersByFieldAndKind) {
  ASSERT_EQ(host_.TakeMessage(C("Chat"), chat_), 0);
  char out[4096] = "junk";
  // Fields a chat lacks and the host may ask for: empty, without a report.
  for (const char* f : {"mercado", "clase_mensaje", "bandera"}) {
    // Returning 0 alone would not prove the buffer was touched; it starts as "junk", so the empty
    // text shows it was written.
    EXPECT_EQ(host_.GetField(C(f), out), 0);
    EXPECT_STREQ(out, "");
  }
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_EQ(host_.GetField(C("no_such_field"), out), 0);
  ASSERT_EQ(host_.Of("error", 14).size(), 1u);
  EXPECT_EQ(host_.Of("error", 14)[0].text, "Illegal name field specified (no_such_field) in " +
                                               std::string(COMMON_Get_Message_Name(575)) +
                                               " message");
  host_.Clear();

  ASSERT_EQ(host_.TakeMessage(C("Orden_Transaccion"), order_), 0);
  char date[9];
  // A sentinel just past the eight date characters, to catch a reader that writes a ninth.
  date[8] = 'x';
  EXPECT_EQ(host_.GetFieldDATE(C("fecha"), date), 8);
  EXPECT_EQ(std::string(date, 8), "20260301");
  EXPECT_EQ(date[8], 'x');  // no terminator
  // An unsigned 32-bit field read as a 32-bit number on every build.
  EXPECT_EQ(host_.GetFieldLONG(C("numero_titulos")), -1L);
  EXPECT_EQ(host_.GetFieldLONG(C("clase_mensaje")), 3L);
  EXPECT_EQ(host_.GetFieldBSTR(C("mercado"), out), 3);
  EXPECT_EQ(host_.IsDefined(C("mercado")), 1);
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_EQ(host_.IsDefined(C("no_such_field")), 0);
  ASSERT_EQ(host_.Of("error", 14).size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test and the kind's name
  // after it is left open.
  EXPECT_EQ(host_.Of("error", 14)[0].text.rfind("There is not the field (no_such_field) in ", 0), 0u);
}

// Readers given no buffer, with a record taken: 0 (an empty text for
// Get_Error_Text) and a report each; the record stays taken.
TEST_F(Read, NullBuffersAreReportedNotWritten) {
  ASSERT_EQ(host_.TakeMessage(C("Orden_Transaccion"), order_), 0);
  // An empty name asks GetNextField for the first field, so in the case with a null output the
  // missing buffer is the only thing wrong.
  char name[1024] = "";
  char out[64] = "";
  struct Case {
    const char* reader;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"GetField", [&] { return host_.GetField(C("mercado"), nullptr); }},
      {"GetFieldBSTR", [&] { return host_.GetFieldBSTR(C("mercado"), nullptr); }},
      {"GetFieldDATE", [&] { return host_.GetFieldDATE(C("fecha"), nullptr); }},
      {"GetNextField", [&] { return host_.GetNextField(name, nullptr); }},
      {"GetNextField", [&] { return host_.GetNextField(nullptr, out); }},
      {"GetVersion", [&] { return host_.GetVersion(nullptr); }},
      {"GetCompilationType", [&] { return host_.GetCompilationType(nullptr); }},
      {"Get_Error_Text", [&] {
         // Get_Error_Text returns text, not a count, so its length stands in: an empty text
         // becomes 0 like the other readers, and a null pointer becomes -1 and fails.
         const char* text = host_.Get_Error_Text(nullptr);
         return text != nullptr ? static_cast<int>(std::strlen(text)) : -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    host_.Clear();
    EXPECT_EQ(c.call(), 0);
    auto errors = host_.Of("error", 14);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.rfind(c.reader, 0), 0u) << errors[0].text;
  }
  // The same read as in the first case, now with a buffer, shows that the null calls did not drop
  // the record.
  EXPECT_EQ(host_.GetField(C("mercado"), out), 4);
  EXPECT_STREQ(out, "069");
}

TEST_F(Read, WalkingTheFields) {
  ASSERT_EQ(host_.TakeMessage(C("Orden_Transaccion"), order_), 0);
  char name[1024] = "";
  char out[4096];
  // The name buffer is both input and output: it holds the field last visited, and the call
  // replaces it with the next one. It must therefore be left alone between calls.
  const int first = host_.GetNextField(name, out);
  EXPECT_GT(first, 0);
  EXPECT_STRNE(name, "");
  const std::string first_name = name;
  int count = 1;
  bool saw_market = first_name == "mercado";
  // A result of 0 ends the walk. The limit keeps a walk that never ends from hanging the test, and
  // the check that count stayed below 5000 tells the two endings apart.
  while (host_.GetNextField(name, out) != 0 && count < 5000) {
    count++;
    if (std::string(name) == "mercado") {
      saw_market = true;
      EXPECT_EQ(std::string(out), "069");
    }
  }
  EXPECT_LT(count, 5000);
  EXPECT_GT(count, 10);
  EXPECT_TRUE(saw_market);
  // The call that found no further field also emptied the value buffer.
  EXPECT_STREQ(out, "");
  // Starting again gives the same first field.
  name[0] = 0;
  EXPECT_EQ(host_.GetNextField(name, out), first);
  EXPECT_EQ(std::string(name), first_name);
}

TEST_F(Read, FinishingAndReadsAfterTheRecordIsGone) {
  ASSERT_EQ(host_.TakeMessage(C("Orden_Transaccion"), order_), 0);
  EXPECT_EQ(host_.FinishMessageProcess(C("Orden_Transaccion"), order_), 0);
  // The taken record was deleted: reads report no record taken.
  CField* f = nullptr;
  // Asked below the host's interface because GetField gives only 0 and an empty text, which does
  // not tell why nothing was read.
  EXPECT_EQ(COMMON_Get_Field(C("mercado"), &f), VORN_ERR_NO_RECORD_TAKEN);
  char out[64] = "junk";
  EXPECT_EQ(host_.GetField(C("mercado"), out), 0);
  EXPECT_STREQ(out, "");
  // A record stored in the freed slot is not what the host reads.
  run_->Post(TCP_STATUS_PACKET_RECEIVED, Compose<CMsgOrder>(111, 73, [](CMsgOrder& m) {
               SetText(m, MERCADO, "140");
             }));
  run_->Settle();
  // A reader still pointing at the old slot would give 4 and "140" here.
  EXPECT_EQ(host_.GetField(C("mercado"), out), 0);
  EXPECT_TRUE(host_.Of("error", 14).empty());
  // A second finish of a message: 18 and a report.
  EXPECT_EQ(host_.FinishMessageProcess(C("Orden_Transaccion"), order_), 18);
  EXPECT_EQ(host_.Of("error", 14).size(), 1u);
  host_.Clear();
  // Session kinds and unknown names: 15.
  EXPECT_EQ(host_.FinishMessageProcess(C("Login"), 1), 15);
  EXPECT_EQ(host_.FinishMessageProcess(C(""), 1), 15);
  // One report for each of the two refused names.
  EXPECT_EQ(host_.Of("error", 14).size(), 2u);
  host_.Clear();
  // Global-table records: 0 whether or not the record is there, no report.
  EXPECT_EQ(host_.FinishMessageProcess(C("Posturas_Vigentes"), 123456), 0);
  EXPECT_EQ(host_.FinishMessageProcess(C("Posturas_Vigentes"), 123456), 0);
  EXPECT_TRUE(host_.Of("error").empty());
}

TEST_F(Read, ComposedFieldAsText) {
  // Before any send buffer is selected there is nothing to read.
  Glb_cur_message_ptr = nullptr;
  EXPECT_STREQ(host_.GetSField(C("mercado"), nullptr), "");
  ASSERT_EQ(host_.InitMessage(C("Orden_Transaccion")), 0);
  ASSERT_EQ(host_.SetFieldLONG(C("Orden_Transaccion"), C("divisor_precio"), -5), 0);
  // Large unsigned values expose a signed conversion: 65534 taken as signed 16-bit would print -2,
  // and 4000000000 as signed 32-bit would print -294967296.
  ASSERT_EQ(host_.SetFieldUINT(C("Orden_Transaccion"), C("billetes_1_dolar"), 65534), 0);
  ASSERT_EQ(host_.SetFieldUINT(C("Orden_Transaccion"), C("numero_titulos"), 4000000000u), 0);
  ASSERT_EQ(host_.SetFieldLONG(C("Orden_Transaccion"), C("linea"), -7), 0);
  ASSERT_EQ(host_.SetFieldBSTR(C("Orden_Transaccion"), C("usuario"), C("U777")), 0);
  struct Case {
    const char* field;
    const char* text;
  };
  const Case cases[] = {{"divisor_precio", "-5"}, {"billetes_1_dolar", "65534"},
                        {"numero_titulos", "4000000000"}, {"linea", "-7"}, {"usuario", "U777"}};
  for (const Case& c : cases) EXPECT_STREQ(host_.GetSField(C(c.field), nullptr), c.text) << c.field;
  EXPECT_TRUE(host_.Of("error").empty());
  EXPECT_STREQ(host_.GetSField(C("no_such_field"), nullptr), "");
  // Counted before the setter below is tried, so the single report belongs to the failed read.
  EXPECT_EQ(host_.Of("error", 14).size(), 1u);
  EXPECT_EQ(host_.SetFieldLONG(C("Orden_Transaccion"), C("no_such_field"), 1), 16);
}

}  // namespace
