// A test program that links thread_start_hold.c stands in for pthread_create
// (passing every call on to the next definition: the C library's, or a
// sanitizer's). Armed, it holds the thread that starts the next thread, after
// that thread has started, for the given time: the window in which a library
// has started a thread and not yet stored what the thread will read.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the hold for the next thread the calling thread starts. */
void pellum_hold_after_next_thread_start(unsigned milliseconds);
/* How many holds have been served since the program started. */
unsigned pellum_thread_start_holds_served(void);

#ifdef __cplusplus
}
#endif
