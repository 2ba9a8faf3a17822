// The master thread and its hold on the master mutex, shared by the
// lifecycle, the master mutex's calls and the callback raisers.
#ifndef VELTA_VELTA_VELTA_MASTER_H
#define VELTA_VELTA_VELTA_MASTER_H

#include <atomic>

// The master thread holds master_mutex (from its first ProcessMyEvents).
extern std::atomic<bool> glb_master_holds;

// The calling thread is the master thread (the one that built the API object).
bool VELTA_On_Master();

// The exit handler's wait, bounded, until no other thread is inside a host
// callback (the raisers count themselves in).
void VELTA_Wait_Callbacks();

#endif
