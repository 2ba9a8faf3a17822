// The daily numbering of outgoing trade confirmations. Defined here because
// the clock restarts it when the local date changes; the layers that send
// and log messages read and advance it.
#ifndef VELTA_COMMON_GLOBALS_H
#define VELTA_COMMON_GLOBALS_H

#include <cstdint>

// Local date "YYYYMMDD" on which the numbering last restarted: 8 characters;
// the ninth byte stays 0.
extern char Glb_last_sent_date[9];
// Number of the last outgoing trade confirmation of that date.
extern uint32_t Glb_last_sent_message_num;

#endif
