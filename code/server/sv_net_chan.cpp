// sv_net_chan.cpp -- the server's side of the sequenced channel: messages
// queued behind unsent fragments.
#include "server/server_local.h"

void SV_Netchan_FreeQueue(svClient_t *client) {
    sendQueueEntry_t *entry = client->sendQueueHead;
    while (entry) {
        sendQueueEntry_t *next = entry->next;
        Z_Free(entry);
        entry = next;
    }
    client->sendQueueHead = client->sendQueueTail = nullptr;
}
