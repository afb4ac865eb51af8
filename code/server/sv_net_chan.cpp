// sv_net_chan.cpp -- the server's side of the sequenced channel: message
// buffers in the client's dialect, transmission with the queue of messages
// waiting behind unsent fragments, and reception.
#include "server/server_local.h"

void SV_InitClientMessage(svClient_t *client, msg_t *msg, byte *data, int length) {
    if (client->legacy) {
        MSG_InitOOB(msg, data, length);
        msg->raw = qtrue;
    } else {
        MSG_Init(msg, data, length);
    }
}

void SV_Netchan_Transmit(svClient_t *client, msg_t *msg) {
    if (!client->legacy) MSG_WriteByte(msg, svc_EOF);

    // a new message would overwrite the channel's unsent fragments
    if (client->netchan.unsentFragments || client->sendQueueHead) {
        Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
        sendQueueEntry_t *entry = (sendQueueEntry_t *)Z_Malloc((int)sizeof(sendQueueEntry_t));
        MSG_Copy(&entry->msg, entry->data, (int)sizeof(entry->data), msg);
        entry->next = nullptr;
        if (client->sendQueueTail)
            client->sendQueueTail->next = entry;
        else
            client->sendQueueHead = entry;
        client->sendQueueTail = entry;
        return;
    }
    Netchan_Transmit(&client->netchan, msg->curSize, msg->data);
}

// The wait after a send is counted from the send's own clock reading.
int SV_Netchan_TransmitNextFragment(svClient_t *client) {
    if (client->netchan.unsentFragments) {
        Netchan_TransmitNextFragment(&client->netchan);
        return SV_RateMsecAt(client, client->netchan.lastSentTime);
    }
    sendQueueEntry_t *entry = client->sendQueueHead;
    if (!entry) return -1;

    Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
    client->sendQueueHead = entry->next;
    if (!client->sendQueueHead) client->sendQueueTail = nullptr;
    Netchan_Transmit(&client->netchan, entry->msg.curSize, entry->msg.data);
    if (client->sendQueueHead)
        Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
    else
        Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
    Z_Free(entry);
    return SV_RateMsecAt(client, client->netchan.lastSentTime);
}

qboolean SV_Netchan_Process(svClient_t *client, msg_t *msg) { return Netchan_Process(&client->netchan, msg) ? qtrue : qfalse; }

void SV_Netchan_FreeQueue(svClient_t *client) {
    sendQueueEntry_t *entry = client->sendQueueHead;
    while (entry) {
        sendQueueEntry_t *next = entry->next;
        Z_Free(entry);
        entry = next;
    }
    client->sendQueueHead = client->sendQueueTail = nullptr;
}
