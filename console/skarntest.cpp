// The console program: a one-letter menu over the client API, read key by
// key; while no key waits, the library's held-back callbacks run.
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarn.h"

namespace {

// Standard input as found, and the same key by key without signal keys.
struct termios initial_settings;
// Kept apart from initial_settings, which must stay as read because close_keyboard puts it back at
// the end.
struct termios new_settings;
// Set when standard input is a terminal whose settings could be read.
bool L_terminal = false;
// One character read ahead by _kbhit, -1 when none.
int peek_character = -1;

// Set by a successful Login from the menu; only the login-condition test reads it.
int L_vorn_connected = 0;

// Eight entries, so that a random number masked with 7 is always a valid index.
// DoChangeStatusProcess relies on this; a different count needs another mask.
const char* L_status[8] = {"N/A",    "Rejected",        "Accepted",        "Sent To Customer",
                           "Viewed", "Time Out Accept", "Time Out Reject", "Overridden"};

// Running order number of the fixed-income trade test.
int L_counter = 0;

// The API takes writable texts; it does not write the names and values given.
char* W(const char* text) { return const_cast<char*>(text); }

}  // namespace

// Call once before any key is read. Echo is left on, so the terminal itself still shows what is
// typed.
void init_keyboard() {
  // Input that is not a terminal is read as it comes.
  if (tcgetattr(0, &initial_settings) != 0) return;
  // Set only once initial_settings has been filled, so close_keyboard never applies settings that
  // were not read.
  L_terminal = true;
  new_settings = initial_settings;
  // Without ICANON a key can be read at once, not only after Enter. Line editing by the terminal
  // goes with it, which is why L_get_line handles backspace itself.
  new_settings.c_lflag &= ~ICANON;
  // Without ISIG, Ctrl-C arrives as character 3 and does not end the program, so the way out is Q,
  // which logs out and restores the terminal.
  new_settings.c_lflag &= ~ISIG;
  // One byte and no timer: a read on the terminal waits until a key is there and then returns it.
  new_settings.c_cc[VMIN] = 1;
  new_settings.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &new_settings);
}

// Without this the shell would be left in key-by-key mode after the program ends. It does nothing
// when standard input was not a terminal.
void close_keyboard() {
  if (L_terminal) tcsetattr(0, TCSANOW, &initial_settings);
}

// Never waits: a pipe, a terminal or an ended input alike.
int _kbhit() {
  // A character already read ahead counts as the waiting key. Reading another would overwrite it,
  // so repeated calls without _getch lose nothing.
  if (peek_character != -1) return 1;
  struct pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  // A time-out of 0 makes poll only look. No input and a failed poll both count as no key.
  if (poll(&p, 1, 0) <= 0) return 0;
  unsigned char ch;
  // At the end of input the read gives 0: no character.
  if (read(0, &ch, 1) != 1) return 0;
  // Held as an unsigned char widened to int, so byte 255 is stored as 255 and cannot be mistaken
  // for the -1 that means none.
  peek_character = ch;
  return 1;
}

// Hands out the character _kbhit read ahead, and empties its place, before reading a new one.
// Without a read-ahead character the read may wait; -1 reports end of input or an error.
int _getch() {
  if (peek_character != -1) {
    const int ch = peek_character;
    peek_character = -1;
    return ch;
  }
  unsigned char ch;
  if (read(0, &ch, 1) != 1) return -1;
  return ch;
}

// Reads a line while keeping the library's callbacks going. The buffer needs size + 1 bytes, as
// the terminator may land at index size: callers pass 255 for 256 bytes and 2 for 3. Returns the
// length, 0 for a bare Enter.
int L_get_line(char* buffer, int size) {
  int n = 0;
  for (;;) {
    // Keeps the idle loop from taking a whole processor. It also runs before each character, so
    // 100 piped characters take at least a second.
    usleep(10000);
    if (_kbhit()) {
      const int ch = _getch();
      if (ch == '\n' || ch == '\r') break;
      // Backspace: 8, or 127 (DEL), which terminals send for the key today.
      if (ch == 8 || ch == 127) {
        // On an empty line nothing is erased, so the cursor cannot run back over what stood before
        // the input.
        if (n > 0) {
          n--;
          // Steps back, overwrites the character with a blank and steps back again. The flush is
          // needed because no newline follows to push the text out to the terminal.
          std::printf("\b \b");
          std::fflush(stdout);
        }
        continue;
      }
      buffer[n++] = static_cast<char>(ch);
      // A full buffer ends the line without Enter; characters typed beyond it stay for the next
      // call.
      if (n >= size) break;
    } else {
      // Callbacks run only in the passes where no key waits, so their prints can appear in the
      // middle of a half-typed line.
      Skarn_Obj.ProcessMyEvents();
    }
  }
  buffer[n] = 0;
  return n;
}

// Returns 0 with both outputs set, or 1 for a null pointer, 2 for no type, 3 for no number and 4
// for a number that does not parse. On failure the outputs are untouched. The type buffer must
// hold 256 bytes.
int Test_Get_MsgType_MsgNumber(char* type, unsigned long* number) {
  if (type == nullptr || number == nullptr) return 1;
  char type_line[256];
  char number_line[256];
  std::printf("Type the message type (for example, Orden_Transaccion):\n");
  if (L_get_line(type_line, 255) == 0) return 2;
  std::printf("Type the message number (for example, 123):\n");
  if (L_get_line(number_line, 255) == 0) return 3;
  // Read wide and held to 32 bits, so that both builds take the same number.
  unsigned long long value = 0;
  // Only the leading digits count: "12abc" gives 12, while "abc" converts nothing and is refused.
  if (std::sscanf(number_line, "%llu", &value) != 1) {
    std::printf("Invalid message number, try again.\n");
    return 4;
  }
  // Larger numbers are held at the limit and not wrapped: 4294967296 becomes 4294967295, where a
  // plain cast to 32 bits would give record 0.
  if (value > UINT32_MAX) value = UINT32_MAX;
  std::strcpy(type, type_line);
  *number = static_cast<unsigned long>(value);
  return 0;
}

// Both buffers must hold 256 bytes. A bare Enter leaves an empty text, which is handed on to Login
// as it is.
int Test_Get_Username_Password(char* user, char* password) {
  if (user == nullptr || password == nullptr) return 1;
  std::printf("Type the username (ENTER to use value from vorn.cfg):\n");
  L_get_line(user, 255);
  // Echo goes off before the prompt shows, so no key typed after it is shown.
  struct termios shown;
  // Fails when input is not a terminal; then echo is neither changed here nor restored below.
  const bool echo_off = tcgetattr(0, &shown) == 0;
  if (echo_off) {
    struct termios hidden = shown;
    hidden.c_lflag &= ~ECHO;
    tcsetattr(0, TCSANOW, &hidden);
  }
  std::printf("Type the password (ENTER to use value from vorn.cfg):\n");
  L_get_line(password, 255);
  // Puts back the settings found on entry, which are the key-by-key ones of init_keyboard, so the
  // menu goes on working.
  if (echo_off) tcsetattr(0, TCSANOW, &shown);
  return 0;
}

// Resends a fixed-income trade as a new order.
void Test_SendFITradeMsg() {
  char type[256];
  unsigned long number = 0;
  if (Test_Get_MsgType_MsgNumber(type, &number) != 0) return;
  // The GetField calls below read the record taken here, so the take has to come before the checks
  // on its class and market.
  if (Skarn_Obj.TakeMessage(type, static_cast<unsigned int>(number)) != 0) return;
  if (strcasecmp(type, L_Orden_TransaccionType) != 0) {
    std::printf("Selected record is NOT a trade (MsgType=Orden_Transaccion)(Field clase_mensaje=5).");
    return;
  }
  char clase[256];
  Skarn_Obj.GetField(W("clase_mensaje"), clase);
  // Compares the first two characters, the blank included: the one-digit class is expected padded
  // on the left, and "5" alone would not match.
  if (std::strncmp(clase, " 5", 2) != 0) {
    std::printf("Selected record is NOT a trade (Field clase_mensaje=5).");
    return;
  }
  char mercado[256];
  Skarn_Obj.GetField(W("mercado"), mercado);
  // atoi skips leading blanks, so " 69" passes as 69. The text itself is kept and goes into the
  // new order as it was read.
  const int market = std::atoi(mercado);
  if (market != 69 && market != 140 && market != 141) {
    std::printf("Selected record is NOT a trade of Fixed Income markets 69,140,141 (Field mercado).");
    return;
  }

  char nombre_titulo[256];
  char fecha[256];
  char hora[256];
  char orden_operacion[256];
  char tipo_operacion[256];
  char precio[256];
  char numero_transado[256];
  char o_d[256];
  char broker[256];
  char broker_1[256];
  char branch_code[256];
  char branch_code_1[256];
  Skarn_Obj.GetField(W("nombre_titulo"), nombre_titulo);
  // The numbers are narrowed to 16 bits. Only xdias is signed, and it is printed with %hd below,
  // so a value of 65535 would come out as -1 there but as 65535 in the others.
  const uint16_t liquidacion = static_cast<uint16_t>(Skarn_Obj.GetFieldLONG(W("liquidacion")));
  const uint16_t concertacion = static_cast<uint16_t>(Skarn_Obj.GetFieldLONG(W("concertacion")));
  const int16_t xdias = static_cast<int16_t>(Skarn_Obj.GetFieldLONG(W("xdias")));
  const uint16_t dias = static_cast<uint16_t>(Skarn_Obj.GetFieldLONG(W("dias")));
  Skarn_Obj.GetField(W("fecha"), fecha);
  Skarn_Obj.GetField(W("hora"), hora);
  Skarn_Obj.GetField(W("orden_operacion"), orden_operacion);
  Skarn_Obj.GetField(W("tipo_operacion"), tipo_operacion);
  Skarn_Obj.GetField(W("precio"), precio);
  Skarn_Obj.GetField(W("numero_transado"), numero_transado);
  Skarn_Obj.GetField(W("o_d"), o_d);
  Skarn_Obj.GetField(W("bandera_broker_postura"), broker);
  Skarn_Obj.GetField(W("bandera_broker_postura_1"), broker_1);
  uint16_t branch = static_cast<uint16_t>(Skarn_Obj.GetFieldLONG(W("numero_sucursal_postura")));
  uint16_t branch_1 = static_cast<uint16_t>(Skarn_Obj.GetFieldLONG(W("numero_sucursal_postura_1")));
  // A broker flag of "S" selects the bank's branch code in place of the posting branch's own. The
  // two sides have separate flags, so one may use the bank's code and the other not.
  Skarn_Obj.GetField(W(std::strcmp(broker, "S") == 0 ? "sucursal_4c_banco_postura" : "sucursal_4c_postura"),
                     branch_code);
  Skarn_Obj.GetField(
      W(std::strcmp(broker_1, "S") == 0 ? "sucursal_4c_banco_postura_1" : "sucursal_4c_postura_1"),
      branch_code_1);

  const char* new_o_d;
  const char* entidad;
  // "D" keeps the two sides in place and gives "C" with "CE". Any other value gives "V" with "CO"
  // and exchanges the sides: branches 26 and 54 become 54 and 26, and their codes change places
  // with them.
  if (std::strcmp(o_d, "D") == 0) {
    new_o_d = "C";
    entidad = "CE";
  } else {
    new_o_d = "V";
    entidad = "CO";
    const uint16_t b = branch;
    branch = branch_1;
    branch_1 = b;
    char code[256];
    std::strcpy(code, branch_code);
    std::strcpy(branch_code, branch_code_1);
    std::strcpy(branch_code_1, code);
  }

  char counter[32];
  char liq[16];
  char conc[16];
  char xd[16];
  char d[16];
  char br[16];
  char br_1[16];
  // Raised only for a record that passed the checks above, so refused ones use up no number. The
  // first order of a run is "1".
  std::snprintf(counter, sizeof counter, "%d", ++L_counter);
  std::snprintf(liq, sizeof liq, "%hu", static_cast<unsigned short>(liquidacion));
  std::snprintf(conc, sizeof conc, "%hu", static_cast<unsigned short>(concertacion));
  std::snprintf(xd, sizeof xd, "%hd", static_cast<short>(xdias));
  std::snprintf(d, sizeof d, "%hu", static_cast<unsigned short>(dias));
  std::snprintf(br, sizeof br, "%hu", static_cast<unsigned short>(branch));
  std::snprintf(br_1, sizeof br_1, "%hu", static_cast<unsigned short>(branch_1));

  char* t = L_Orden_TransaccionType;
  // By now the source fields are in local buffers, so the new message is filled from those and no
  // longer from the record.
  Skarn_Obj.InitMessage(t);
  const struct {
    const char* field;
    const char* value;
  } values[] = {
      {"clase_mensaje", "71"},
      {"no_guardar_log_destinatarios", "S"},
      {"bandera", "A"},
      {"mercado", mercado},
      {"fecha_postura", fecha},
      {"hora_operacion", hora},
      {"numero_asignado", counter},
      {"orden_operacion", orden_operacion},
      {"tipo_operacion", tipo_operacion},
      {"texto_term", nombre_titulo},
      {"liquidacion", liq},
      {"concertacion", conc},
      {"dias", d},
      {"xdias", xd},
      {"referencia", branch_code},
      {"numero_sucursal_postura", br},
      {"numero_sucursal_postura_1", br_1},
      {"referencia_titulo", branch_code_1},
      {"precio", precio},
      {"numero_transado", numero_transado},
      {"o_d", new_o_d},
      {"entidad_publica_3c", entidad},
  };
  for (const auto& v : values) Skarn_Obj.SetFieldBSTR(t, W(v.field), W(v.value));
  Skarn_Obj.SendMessage(t);
}

// On the "Tamvik" message being composed.
void DoChangeStatusProcess() {
  char* t = L_TamvikType;
  char value[256];
  value[0] = 0;
  Skarn_Obj.GetFieldBSTR(W("trade_identification"), value);
  Skarn_Obj.SetFieldBSTR(t, W("trade_identification"), value);
  // Cleared again so that, if the read writes nothing, the trade identification from the step
  // above is not set as the instance.
  value[0] = 0;
  Skarn_Obj.GetFieldBSTR(W("instance_trade"), value);
  Skarn_Obj.SetFieldBSTR(t, W("instance_trade"), value);
  Skarn_Obj.SetFieldBSTR(t, W("bandera"), W("S"));
  Skarn_Obj.SetFieldBSTR(t, W("flag_side_changed"), W("A"));
  Skarn_Obj.SetFieldBSTR(t, W("buyer_side_status_error"), W("Some reason to explain "));
  Skarn_Obj.SetFieldBSTR(t, W("seller_side_status_error"), W("Some reason to explain "));
  // The mask keeps the low three bits, 0 to 7, one for each entry of L_status: 13 & 7 is 5, "Time
  // Out Accept". The two sides draw separately and may differ.
  Skarn_Obj.SetFieldBSTR(t, W("buy_stp_status"), W(L_status[std::rand() & 7]));
  Skarn_Obj.SetFieldBSTR(t, W("sell_stp_status"), W(L_status[std::rand() & 7]));
}

// Sends a received external trade confirmation back.
void Test_SendBackTamvikMsg() {
  char type[256];
  unsigned long number = 0;
  if (Test_Get_MsgType_MsgNumber(type, &number) != 0) return;
  if (strcasecmp(type, L_TamvikType) != 0 && strcasecmp(type, L_TamvikWhType) != 0) {
    std::printf("The message type must be Tamvik one\n");
    return;
  }
  std::printf(
      "Select buyer and/or seller data filled option:\n1- Buyer Side.\n2- Seller Side.\n"
      "3- Buyer and Seller Side.\n4- Status.\n5- Login Conditions.\n\nChoose one Option ? \n");
  char answer[3];
  if (L_get_line(answer, 2) == 0) return;
  const int option = std::atoi(answer);
  const unsigned int n = static_cast<unsigned int>(number);

  if (std::strcmp(type, L_TamvikType) == 0) {
    char* t = L_TamvikType;
    if (option == 5) {
      // The conditions are to be in place before Login, so they are added only while the menu
      // holds no login. Logging out with O clears the flag and allows them again.
      if (L_vorn_connected == 0) {
        // Either instrument, and a buyer or seller dealer of these prefixes.
        // An operator goes in the field name's place, where the condition
        // list looks for it; with an empty name it would be refused.
        Skarn_Obj.AddLoginCondition(t, W("instrument"), W("=="), W("SWAP"));
        Skarn_Obj.AddLoginCondition(t, W("instrument"), W("=="), W("WDF"));
        Skarn_Obj.AddLoginCondition(t, W("|"), W("|"), W(""));
        Skarn_Obj.AddLoginCondition(t, W("buyer_dealer"), W("LIKE"), W("BUYR%"));
        Skarn_Obj.AddLoginCondition(t, W("seller_dealer"), W("LIKE"), W("SELR%"));
        Skarn_Obj.AddLoginCondition(t, W("|"), W("|"), W(""));
        // The operators follow their operands: each "|" joins the two conditions before it, and
        // this "&" joins the two results, giving (SWAP or WDF) and (buyer or seller). Moving a
        // line changes the grouping.
        Skarn_Obj.AddLoginCondition(t, W("&"), W("&"), W(""));
        std::printf("AddLoginCondition test processed.\n");
      } else {
        std::printf("Login already was setting. Please press logout to set the login conditions.\n");
      }
      return;
    }
    if (Skarn_Obj.TakeMessage(type, n) != 0) return;
    Skarn_Obj.InitMessage(W(""));
    // The low two bits of the option choose the sides: 1 fills the buyer, 2 the seller, and 3 has
    // both bits and fills both. Option 4 has neither, so it reaches only the status step.
    if (option & 1) {
      Skarn_Obj.FillBuyerFields();
      std::printf("Buyer fields was filled.\n");
    }
    if (option & 2) {
      Skarn_Obj.FillSellerFields();
      std::printf("Seller fields was filled.\n");
    }
    if (option == 3) {
      // Has to follow both fills: the buyer's leaves "B" in this field and the seller's replaces
      // it with "S".
      Skarn_Obj.SetFieldBSTR(t, W("flag_side_changed"), W("A"));
      std::printf("Buyer and Seller fields were filled.\n");
    }
    if (option == 4) {
      DoChangeStatusProcess();
      std::printf("Status fields were filled.\n");
    }
    std::printf("Message Tamvik DRN test processed.\n");
    Skarn_Obj.SendMessage(t);
  } else if (std::strcmp(type, L_TamvikWhType) == 0) {
    char* t = L_TamvikWhType;
    if (Skarn_Obj.TakeMessage(type, n) != 0) return;
    Skarn_Obj.InitMessage(W(""));
    Skarn_Obj.SetFieldBSTR(t, W("published_field"), W(""));
    Skarn_Obj.SetFieldBSTR(t, W("tamvik_drn"), W("DRNAAAA1"));
    Skarn_Obj.SetFieldBSTR(t, W("tamvik_version"), W("1.234"));
    Skarn_Obj.SetFieldBSTR(t, W("tamvik_processed_hour"), W("150430"));
    Skarn_Obj.SetFieldBSTR(t, W("tamvik_processed_date"), W("20031009"));
    Skarn_Obj.SetFieldBSTR(t, W("tamvik_status_error"), W(""));
    std::printf("Message TamvikWh Plori DRN test processed.\n");
    Skarn_Obj.SendMessage(t);
  }
}

int main(int, char**) {
  init_keyboard();
  char line[301];
  char user[256];
  char password[256];
  for (;;) {
    char version[16];
    char compilation[16];
    Skarn_Obj.GetVersion(version);
    Skarn_Obj.GetCompilationType(compilation);
    std::printf("\nSimple SKARN test - Version %s %s\n", version, compilation);
    std::printf(
        "-------------------------------------------\n\nOptions are:\n\nL- Make login.\n"
        "D- set(1)-unset(0) mode to Display/process msgs as they are received (%d).\n"
        "V- View fields depth.\nP- set msg as Processed.\nE- send FI TradE msg.\n"
        "G- Send back Tamvik message.\nO- make logOut.\nQ- Quit.\n\nOption ? \n",
        Skarn_Obj.Verbouse_Mode());
    // A bare Enter prints the menu again, with the current display mode.
    if (L_get_line(line, 300) == 0) continue;
    // Only the first character counts, in either case, so "quit" ends the program just as Q does.
    const int option = std::toupper(static_cast<unsigned char>(line[0]));
    if (option == 'Q') break;
    char type[256];
    unsigned long number = 0;
    switch (option) {
      case 'L': {
        Test_Get_Username_Password(user, password);
        const int rc = Skarn_Obj.Login(user, password);
        if (rc == 0)
          L_vorn_connected = 1;
        else
          std::printf("Error code %ld\n", static_cast<long>(rc));
        break;
      }
      case 'D':
        // The returned value is not needed here: the next menu reads the mode again and shows it.
        Skarn_Obj.Set_Verbose_Mode();
        break;
      case 'V':
        if (Test_Get_MsgType_MsgNumber(type, &number) == 0)
          Skarn_Obj.DisplayMessageContent(type, static_cast<unsigned int>(number));
        break;
      case 'P':
        if (Test_Get_MsgType_MsgNumber(type, &number) == 0)
          Skarn_Obj.FlagMessage(type, static_cast<unsigned int>(number));
        break;
      case 'E':
        Test_SendFITradeMsg();
        break;
      case 'G':
        Test_SendBackTamvikMsg();
        break;
      case 'O':
        Skarn_Obj.Logout();
        // Lets the login-condition test add conditions again before the next login.
        L_vorn_connected = 0;
        break;
      default:
        break;
    }
  }
  // Runs on every quit, even when no login was made or O was already chosen.
  Skarn_Obj.Logout();
  std::printf("Interactive testing finalized\n");
  // Comes last, so the terminal stays in key-by-key mode until the logout is over.
  close_keyboard();
  return 0;
}
