// The API's part in the session's receive dispatcher.
#ifndef VELTA_VELTA_VELTA_DISPATCH_H
#define VELTA_VELTA_VELTA_DISPATCH_H

// Registers the API's calls with the session dispatcher (at start-up).
void VELTA_Register_Dispatch();

#endif
