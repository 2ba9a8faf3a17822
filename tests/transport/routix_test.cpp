// Destination lists and the routed message header, compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/bytes.h"
#include "test_host.h"
#include "transport/dcon.h"
#include "transport/routix.h"

namespace {

// Takes the length explicitly so that literals with NUL bytes inside keep them; building from the
// pointer alone would stop at the first NUL.
std::string S(const char* p, size_t n) { return std::string(p, n); }

// Gives a header number as its two bytes, low byte first, so expected messages can be built by
// concatenation: Le16(25) is the bytes 25 and 0.
std::string Le16(int v) {
  std::string s(2, '\0');
  put_le16(&s[0], static_cast<uint16_t>(v));
  return s;
}

// Each test gets its own host to catch error reports. SetUp checks that constructing the host made
// it the current one, because the Reported checks depend on that.
class RoutixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cur_Vorn, &host);
    // Four bytes without a terminator, found again at offsets 8 to 11 of the header. TearDown
    // zeroes the same four, since this global outlives the test.
    std::memcpy(Glb_Local_Machine, "M001", 4);
  }
  void TearDown() override { std::memset(Glb_Local_Machine, 0, 4); }

  // Returns just the bytes that DCON_Set_Header counts as written, so a refused message, counted
  // as 0, comes back as an empty string. The 0xEE fill makes a skipped byte stand out from a zero
  // that was written.
  std::string Build(const std::string& body, CDestinationsList& list, int priority) {
    std::memset(&area, 0xEE, sizeof area);
    uint16_t n = DCON_Set_Header(&area, body.data(), static_cast<int>(body.size()), &list, priority);
    return std::string(reinterpret_cast<const char*>(&area), n);
  }

  TestHost host;
  MON_MESS_DESTR area;
};

TEST_F(RoutixTest, EmptyListGivesTheFixedHeaderAndBody) {
  CDestinationsList list(NORMAL_DEST);
  std::string m = Build("123abc", list, 7);
  // The total, 25, is 14 fixed bytes, a 2-byte body length, 6 bytes of body and 3 closing zeros.
  // The body length, 9, counts the closing zeros but not itself.
  std::string expect = Le16(1) + Le16(25) + Le16(100) + Le16(7) + "M001" + Le16(0) + Le16(9) +
                       "123abc" + std::string(3, '\0');
  EXPECT_EQ(m, expect);
  EXPECT_EQ(get_le16(reinterpret_cast<unsigned char*>(&area) + 2), 6 + 19);
}

TEST_F(RoutixTest, EveryBlockInItsOrder) {
  CDestinationsList list(NORMAL_DEST);
  // Added out of order: the header writes PU, SU, XP, IN, GR, then generic.
  list.Add_in_Group_List("GROUP001");
  list.Add_in_Gen_To_List("G1abcd", 0);
  list.Add_in_Instit_List("IN01");
  list.Add_in_Exclude_List("XXXX");
  list.Add_in_Branch_List("BR000001");
  list.Add_in_PU_List("AAAA");
  list.Add_in_PU_List("BBBB");
  std::string m = Build("123hello", list, 5);
  // A block is a two-character tag, an entry count, an entry length and the entries. The generic
  // entry G1abcd is split: its first two characters become the tag, the other four the data.
  std::string blocks = "PU" + Le16(2) + Le16(4) + "AAAABBBB" +  //
                       "SU" + Le16(1) + Le16(8) + "BR000001" +  //
                       "XP" + Le16(1) + Le16(4) + "XXXX" +      //
                       "IN" + Le16(1) + Le16(4) + "IN01" +      //
                       "GR" + Le16(1) + Le16(8) + "GROUP001" +  //
                       "G1" + Le16(1) + Le16(4) + "abcd";
  // The blocks take 14 + 14 + 10 + 10 + 14 + 10 bytes. The same 72 goes into both the total and
  // the destination length.
  ASSERT_EQ(blocks.size(), 72u);
  std::string expect = Le16(1) + Le16(16 + 72 + 8 + 3) + Le16(100) + Le16(5) + "M001" + Le16(72) +
                       blocks + Le16(11) + "123hello" + std::string(3, '\0');
  EXPECT_EQ(m, expect);
}

TEST_F(RoutixTest, TwoPrimaryUsersMakeOneBlock) {
  CDestinationsList list(NORMAL_DEST);
  list.Add_in_PU_List("P002");
  list.Add_in_PU_List("P001");
  std::string m = Build("x", list, 1);
  // Offset 12 holds the length of all blocks, here 6 bytes of block head and two 4-byte codes. The
  // codes keep the order of adding and are not sorted.
  EXPECT_EQ(get_le16(m.data() + 12), 14);
  EXPECT_EQ(m.substr(14, 14), "PU" + Le16(2) + Le16(4) + "P002P001");
}

TEST_F(RoutixTest, GenericEntriesAreStoredWithTheirNul) {
  CDestinationsList list(NORMAL_DEST);
  EXPECT_EQ(list.Add_in_Gen_To_List("G1abcd", 0), 1);
  EXPECT_EQ(list.Get_Gen_Adress_Len(), 7);
  EXPECT_EQ(S(list.Get_Gen_Adress(), 7), S("G1abcd\0", 7));
  EXPECT_EQ(list.Add_in_Gen_To_List("", 0), 0);
  list.Set_in_Gent_To_List("");  // an empty entry changes nothing
  EXPECT_EQ(list.Get_Gen_Adress_Len(), 7);
  // Set replaces what is stored where Add appends, which leaves three characters and a NUL.
  list.Set_in_Gent_To_List("Z9q");
  EXPECT_EQ(S(list.Get_Gen_Adress(), list.Get_Gen_Adress_Len()), S("Z9q\0", 4));
  // 150 bytes at most.
  std::string long_entry(145, 'g');
  // The 4 bytes in place, 145 more and a NUL make exactly 150, which is accepted. The next entry
  // would need 3 bytes, so it is refused and reported.
  EXPECT_EQ(list.Add_in_Gen_To_List(long_entry.c_str(), 0), 1);
  EXPECT_EQ(list.Get_Gen_Adress_Len(), 150);
  EXPECT_EQ(list.Add_in_Gen_To_List("Ab", 0), 0);
  EXPECT_TRUE(host.Reported("Size of generic destination in a message has been exceeded."));
}

TEST_F(RoutixTest, DuplicatesAndLimitsByList) {
  char code[9];
  CDestinationsList list(NORMAL_DEST);
  EXPECT_EQ(list.Add_in_Branch_List("BR000001"), 1);
  EXPECT_EQ(list.Add_in_Branch_List("BR000001"), 1);
  // The repeated add returned 1 but stored nothing new. Index 1 counts branches, 0 the PU list and
  // 3 the institutions.
  EXPECT_EQ(list.Get_Numbers()[1], 1);
  EXPECT_EQ(list.Add_in_Exclude_List("XXXX"), 1);
  EXPECT_EQ(list.Add_in_Exclude_List("XXXX"), 0);  // present: 0 for this list
  EXPECT_EQ(list.Add_in_PU_List(""), 0);
  EXPECT_EQ(list.Get_Numbers()[0], 0);

  // Codes 0000 to 0299 fill both lists to exactly 300 without a report, so the reports checked
  // below come from the adds that follow.
  for (int i = 0; i < 300; i++) {
    std::snprintf(code, sizeof code, "%04d", i);
    ASSERT_EQ(list.Add_in_Instit_List(code), 1);
    ASSERT_EQ(list.Add_in_PU_List(code), 1);
  }
  EXPECT_FALSE(host.Reported("exceeded"));
  EXPECT_EQ(list.Add_in_Instit_List("0000"), 1);  // search first: present, no report
  EXPECT_FALSE(host.Reported("Institutions"));
  EXPECT_EQ(list.Add_in_Instit_List("9999"), 0);
  EXPECT_TRUE(host.Reported("Number of maximum target Institutions in a message has been exceeded."));
  EXPECT_EQ(list.Add_in_PU_List("0000"), 0);  // full check first, even for a present code
  EXPECT_TRUE(host.Reported("Number of maximum target PU's in a message has been exceeded."));
  EXPECT_EQ(list.Get_Numbers()[3], 300);
  EXPECT_EQ(list.Get_Numbers()[0], 300);
}

TEST_F(RoutixTest, MergeKeepsOrderDropsDuplicatesNotTheTarget) {
  CDestinationsList a(NORMAL_DEST), b(DS_DEST);
  a.Add_in_PU_List("AAAA");
  b.Add_in_PU_List("AAAA");
  b.Add_in_PU_List("CCCC");
  b.Add_in_Group_List("GROUP002");
  b.Add_in_Gen_To_List("G1x", 0);
  b.Add_in_Gen_To_List("G2yy", 0);
  a.Add_CDestination_List(&b);
  EXPECT_EQ(a.Get_Target(), NORMAL_DEST);
  std::string m = Build("b", a, 0);
  // AAAA appears once although both lists hold it. The two generic entries get a block each, with
  // entry lengths 1 and 2.
  std::string blocks = "PU" + Le16(2) + Le16(4) + "AAAACCCC" + "GR" + Le16(1) + Le16(8) + "GROUP002" +
                       "G1" + Le16(1) + Le16(1) + "x" + "G2" + Le16(1) + Le16(2) + "yy";
  EXPECT_EQ(m.substr(12, 2 + blocks.size()), Le16(static_cast<int>(blocks.size())) + blocks);
  // Setting from an empty list clears the merged entries: 14 fixed bytes, 2 of body length, 1 of
  // body and 3 zeros leave 20.
  a.Set_CDestination_List(&glb_nul_dest_list_to_DS);
  EXPECT_EQ(Build("b", a, 0).size(), 20u);
}

TEST_F(RoutixTest, MessageThatDoesNotFitIsRefusedWhole) {
  CDestinationsList list(NORMAL_DEST);
  list.Add_in_PU_List("AAAA");  // 10 bytes of destinations
  std::string body(4000 - 7 - 10, 'b');
  EXPECT_EQ(Build(body, list, 1).size(), 4012u - 12u + 12u);  // exactly full: 16 + 10 + body + 3
  std::string over(body.size() + 1, 'b');
  std::memset(&area, 0xEE, sizeof area);
  EXPECT_EQ(DCON_Set_Header(&area, over.data(), static_cast<int>(over.size()), &list, 1), 0);
  // A written header starts with 1, so the fill byte shows that the refusal came before the header
  // was stored.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&area)[0], 0xEE);
  EXPECT_TRUE(host.Reported("Routed message too long"));
}

TEST_F(RoutixTest, SkipHeaderStepsOverTheDestinations) {
  CDestinationsList list(NORMAL_DEST);
  list.Add_in_PU_List("AAAA");
  list.Add_in_PU_List("BBBB");
  std::string body(100, 'q');
  std::string m = Build(body, list, 1);
  const char* p = m.data();
  int len = static_cast<int>(m.size());
  EXPECT_EQ(DCON_Skip_Header(&p, &len, "D"), 1);
  // The pointer passes 14 fixed bytes, a 14-byte block and the 2-byte body length. The 103 bytes
  // left still include the 3 closing zeros.
  EXPECT_EQ(p - m.data(), 30);
  EXPECT_EQ(len, 103);
}

TEST_F(RoutixTest, PostingStripsTheHeaderOfMessagesOnly) {
  CMss_Arr q(6, 4000, 1);
  CDestinationsList list(NORMAL_DEST);
  list.Add_in_Branch_List("BR000001");
  // The message has 30 bytes of header, 7 of body and 3 zeros. With a last argument of 0 the queue
  // gets the final 10 bytes, with 1 all 40.
  std::string m = Build("250body", list, 90);
  DCON_Put_Message_In_Recv_Array(&q, TCP_STATUS_PACKET_RECEIVED, m.data(), static_cast<int>(m.size()),
                                 "D", nullptr, 0, 0);
  DCON_Put_Message_In_Recv_Array(&q, TCP_STATUS_OPEN_CONNECTION, "D", 1, "D", nullptr, 0, 0);
  DCON_Put_Message_In_Recv_Array(&q, TCP_STATUS_PACKET_RECEIVED, m.data(), static_cast<int>(m.size()),
                                 "D", nullptr, 0, 1);
  char buf[4000], extra[EXTRA_MESSAGE_DATA];
  int len;
  const char* src;
  ASSERT_EQ(q.Withdraw(buf, &len, &src, extra), TCP_STATUS_PACKET_RECEIVED);
  EXPECT_EQ(S(buf, len), S("250body\0\0\0", 10));
  // The extra data keeps the first 20 bytes of the stripped header, so a reader can still find the
  // priority at offset 6.
  EXPECT_EQ(S(extra, 20), m.substr(0, 20));
  EXPECT_EQ(get_le16(extra + 6), 90);
  ASSERT_EQ(q.Withdraw(buf, &len, &src, nullptr), TCP_STATUS_OPEN_CONNECTION);
  EXPECT_EQ(S(buf, len), "D");
  ASSERT_EQ(q.Withdraw(buf, &len, &src, extra), TCP_STATUS_PACKET_RECEIVED);
  EXPECT_EQ(S(buf, len), m);  // raw: unchanged

  DCON_Do_Not_Receive_Msgs();
  DCON_Put_Message_In_Recv_Array(&q, TCP_STATUS_OPEN_CONNECTION, "D", 1, "D", nullptr, 0, 0);
  EXPECT_EQ(q.Is_Any_Pkt(), 0);
  // The flag belongs to the process, not to the queue, so it must be put back or later posts would
  // be dropped too.
  L_do_not_receive_messages = 0;
}

TEST_F(RoutixTest, TargetListsOfTheProcess) {
  CDestinationsList* l = nullptr;
  COM_Get_Target_DS_List(1, &l);
  EXPECT_EQ(l, &glb_ds_dest_list_to_KRM);
  COM_Get_Target_DS_List(2, &l);
  EXPECT_EQ(l, &glb_ds_dest_list_to_DS);
  COM_Get_Target_DS_List(0, &l);
  EXPECT_EQ(l, &glb_ds_dest_list);
  EXPECT_EQ(glb_nul_dest_list_to_NUVA.Get_Target(), NUVA_DEST);
  EXPECT_EQ(glb_dm_dest_list.Get_Target(), NORMAL_DEST);
}

}  // namespace
