#include "common/globals.h"

char Glb_last_sent_date[9] = {0};
uint32_t Glb_last_sent_message_num = 0;
