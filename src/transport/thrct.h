// Application thread counter, through which Logout waits for the workers,
// and the two sleeps.
#ifndef VELTA_TRANSPORT_THRCT_H
#define VELTA_TRANSPORT_THRCT_H

#define THRCT_WAIT_SECONDS_THREAD_TERMINATION 35

void THRCT_Init();
void THRCT_Increase_App_Thread_Counter();
void THRCT_Decrease_App_Thread_Counter();
int THRCT_Get_App_Thread_Counter();
// Waits up to 35 seconds of the library clock for the counter to fall to 0,
// looking at it every second, then returns anyway.
void THRCT_Wait_For_Threads_Termination();
void THRCT_End_Thread_Count_Mutex();

// Sleeps on the library clock (a test that moves its clock ends the sleep);
// 0, or -1 for a negative span.
int Do_Sleep(long seconds);
int Do_mSleep(unsigned int milliseconds);

#endif
