// net_chan.cpp -- the sequenced network channel, loopback and delayed packets.
#include "network/network_public.h"

void Netchan_Init(int qport) {}
void NET_FlushPacketQueue(void) {}
