// Destination lists and the routed message header: every message written to
// the data server travels as {fixed header, destination blocks, body, 3 NULs}.
// The receive entry, which takes the header off again, lives here beside the
// writer of it.
#ifndef VELTA_TRANSPORT_ROUTIX_H
#define VELTA_TRANSPORT_ROUTIX_H

#include <atomic>
#include <cstdint>

class CMss_Arr;

#define MAX_DEST_ELEMENTS 300
#define NUM_DEST_LIST_TYPES 5
#define MAX_GEN_DEST_LEN 150

#define NO_DEST -1
#define NORMAL_DEST 0
#define KRM_DEST 1
#define DS_DEST 2
#define NUVA_DEST 4

#define ENVIA_EQUIPO 1
#define MENSAJE_NORMAL 100
#define HEAD_FIX_LEN 12
#define HEAD_FIX_DATA_LEN 16
#define HEAD_TO_PRIORITY_LEN 6
#define OFFSET_TO_NUM_DEST 12
#define MAX_MON_BUF_LEN 4000

// Routed message area: 12 fixed bytes then a 4000-byte buffer; all integers
// little-endian, read and written through the byte helpers.
//   0 u16 flags, 2 u16 mess_long, 4 u16 mess_type, 6 u16 priority,
//   8 u32 eq_src_name, 12 u16 D, 14 D bytes of blocks, 14+D u16 body len + 3,
//   16+D body, then three NUL bytes.
struct MON_MESS_DESTR {
  unsigned char head[HEAD_FIX_LEN];
  unsigned char buffer[MAX_MON_BUF_LEN];
};
static_assert(sizeof(MON_MESS_DESTR) == 4012, "routed message area is 4012 bytes");

class CDestinationsList {
 public:
  explicit CDestinationsList(int target);

  void CleanList();
  void Set_Target(int target) { m_target = target; }
  int Get_Target() const { return m_target; }

  int Add_in_PU_List(const char* code);
  int Add_in_Exclude_List(const char* code);
  int Add_in_Branch_List(const char* code);
  int Add_in_Instit_List(const char* code);
  void Add_in_Group_List(const char* code);
  int Add_in_Gen_To_List(const char* entry, int len);
  void Add_Group_In_List(const char* codes, int n);

  void Set_in_PU_List(const char* code);
  void Set_in_Exclude_List(const char* code);
  void Set_in_Branch_List(const char* code);
  void Set_in_Instit_List(const char* code);
  void Set_in_Gent_To_List(const char* entry);

  void Add_CDestination_List(CDestinationsList* other);
  void Set_CDestination_List(CDestinationsList* other);

  const char (*Get_Ids() const)[3] { return m_ids; }
  const int* Get_Sizes() const { return m_sizes; }
  char* const* Get_Adressees() const { return m_adressees; }
  int* Get_Numbers();
  const char* Get_Gen_Adress() const { return m_gen_dest_list; }
  int Get_Gen_Adress_Len() const { return m_gen_dest_len; }

 private:
  int m_target;
  char m_dest_list[MAX_DEST_ELEMENTS][4];
  char m_branch_list[MAX_DEST_ELEMENTS][8];
  char m_exclude_dest_list[MAX_DEST_ELEMENTS][4];
  char m_instit_list[MAX_DEST_ELEMENTS][4];
  char m_gen_dest_list[MAX_GEN_DEST_LEN];
  char m_group_list[MAX_DEST_ELEMENTS][8];
  int m_gen_dest_len;
  int m_dest_elements;
  int m_branch_elements;
  int m_exclude_dest_elements;
  int m_instit_elements;
  int m_group_elements;
  char* m_adressees[NUM_DEST_LIST_TYPES];
  int m_numbers[NUM_DEST_LIST_TYPES];

  static const int m_sizes[NUM_DEST_LIST_TYPES];
  static const char m_ids[NUM_DEST_LIST_TYPES][3];
};

extern CDestinationsList glb_ds_dest_list;
extern CDestinationsList glb_ds_dest_list_to_DS;
extern CDestinationsList glb_ds_dest_list_to_KRM;
extern CDestinationsList glb_dm_dest_list;
extern CDestinationsList glb_work_dest_list;
extern CDestinationsList glb_work_dest_list_to_DS;
extern CDestinationsList glb_nul_dest_list_to_DS;
extern CDestinationsList glb_nul_dest_list_to_KRM;
extern CDestinationsList glb_nul_dest_list_to_NUVA;

// Writes the routed message into area and returns its total length (also in
// mess_long). Returns 0 and writes nothing when destinations and body do not
// fit the 4000-byte buffer or len is negative.
uint16_t DCON_Set_Header(MON_MESS_DESTR* area, const char* body, int len, CDestinationsList* list,
                         int priority);

void COM_Get_Target_DS_List(int kind, CDestinationsList** out);

// ---- the receive entry ------------------------------------------------------
// The single entry through which the socket and the connection manager post
// into the receive queue; a received message (status 22, raw 0) is posted
// without its routed header, and the time message is handed to the clock.
// Nothing is posted once L_do_not_receive_messages is set.
extern std::atomic<int> L_do_not_receive_messages;

void DCON_Put_Message_In_Recv_Array(CMss_Arr* queue, int status, const char* data, int len,
                                    const char* source, char* unused_text, int unused_len,
                                    int raw);
// Advances data past the routed header (16 + D bytes) and lowers len to match.
// Answers 0 when the message is not to be posted: a consumed time message, or
// one too short for its header or its stamps (reported).
int DCON_Skip_Header(const char** data, int* len, const char* source);
void DCON_Do_Not_Receive_Msgs();

#endif
