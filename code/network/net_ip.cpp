// net_ip.cpp -- network addresses and UDP sockets.
#include "network/network_public.h"

void NET_Init(void) {}
void NET_Shutdown(void) {}
void NET_Restart_f(void) {}

// Waits up to msec for network input; without sockets it only sleeps.
void NET_Sleep(int msec) {
    if (msec > 0) Sys_Sleep(msec);
}
