// test_client.h -- a game client for end-to-end server tests, built on the
// engine's own message, delta and channel code, that talks to the real
// dedicated server over UDP on 127.0.0.1 in protocol 26 or, as a setting,
// the legacy protocol 24, with downloads and the voice relay.
//
// It owns one UDP socket. Its sequenced packets are made by the engine's
// channel (Netchan_Transmit towards a loopback address, then taken from the
// loopback ring and sent on the socket), and received ones go through
// Netchan_Process, so the test client speaks exactly what the engine does.
// The test process needs the engine core (TH_StartCore).
//
// Also here: starting the dedicated server with its socket on 127.0.0.1.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collision/collision_public.h"  // MAX_MAP_AREA_BYTES
#include "network/network_public.h"
#include "support/process.h"

// ===========================================================================
// the server program
// ===========================================================================

// Starts "orvanetamgv_ded" from the install and home folders with its IPv4
// socket on 127.0.0.1 and the extra arguments (a "+map" among them), and
// waits for its socket and the end of the map start. *port receives the
// port it bound.
bool TC_StartServer(thProcess_t *p, const char *install, const char *home, const std::vector<std::string> &extra, int *port);
// The waiting part of it, for a server started another way (on 127.0.0.1).
bool TC_WaitForServerPort(thProcess_t *p, int *port);

// ===========================================================================
// the client
// ===========================================================================

struct tcSnapshot_t {
    bool valid = false;
    int messageNum = 0;  // the server message that carried it
    int serverTime = 0;
    int deltaNum = -1;  // -1 full
    int flags = 0;      // 1 rate delayed, 2 not active, 4 spawn toggle
    int areaBytes = 0;
    byte areamask[MAX_MAP_AREA_BYTES] = {};
    playerState_t ps = {};
    std::vector<entityState_t> entities;  // ascending numbers
};

struct tcGamestate_t {
    bool received = false;
    int commandSequence = 0;
    std::map<int, std::string> configstrings;
    std::map<int, entityState_t> baselines;
    int clientNum = -1;  // protocol 26 only
    int checksumFeed = 0;
};

// One file fetched with "download" and "nextdl".
struct tcDownload_t {
    std::string name;
    bool active = false;  // asked for, not yet finished or refused
    bool done = false;    // the empty end block arrived
    bool refused = false;
    std::string refusal;  // the server's text (protocol 26 only)
    int size = -1;        // from block 0
    std::string data;     // the blocks in order
    int nextBlock = 0;    // the block expected next
    std::vector<int> blocks, blockSizes;  // every svc_download received, resends too
};

// One voice packet, as sent or as relayed.
struct tcVoice_t {
    int sender = 0;  // received only
    int generation = 0;
    int sequence = 0;
    int frames = 1;
    int flags = 1;  // 1 positional, 2 direct
    std::string data;
};

class TestClient {
   public:
    // settings, before Open
    bool legacy = false;          // protocol 24
    int yport = 0;                // port id; 0 picks one
    int commandAckOverride = -1;  // when 0 or more: the acknowledged server command sent instead of the real one
    bool deltaMoves = true;       // moves ask for delta snapshots once one arrived (clc_move)
    int messageAckLag = 0;        // acknowledge the server message this many before the newest
    int lossPercent = 0;          // sequenced datagrams from the server dropped on arrival (simulated loss)
    std::string name = "tester";  // the userinfo's "name"
    bool acknowledgeDownloads = true;  // false: blocks are recorded but never acknowledged
    // when set, datagrams are kept here instead of sent (fuzz seeds); the
    // client then needs no socket
    std::vector<std::string> *capture = nullptr;

    ~TestClient();
    // Opens the socket (on 127.0.0.1, any port) towards the server's port.
    bool Open(int serverPort);
    void Close();
    // A new socket, so that later datagrams come from another port (a NAT).
    bool Rebind();
    int LocalPort() const { return localPort; }

    // --- connectionless ---
    void SendRaw(const void *data, int length);
    void SendText(const std::string &text);  // after the four 0xFF bytes
    // The next connectionless reply that begins with the prefix (others are
    // kept), waiting at most timeoutMsec.
    bool WaitText(const std::string &prefix, std::string *text, int timeoutMsec = 10000);
    // "getchallenge": the server's challenge, or 0 on time-out.
    int GetChallenge(int timeoutMsec = 10000);
    // getchallenge and connect with the userinfo keys in extraUserinfo
    // ("\key\value..."); true once "connectResponse" set up the channel.
    // A refusal leaves its text in lastPrint.
    bool Connect(const std::string &extraUserinfo = "", int timeoutMsec = 10000);
    // A channel as Connect leaves it, without asking the server: for a
    // client slot the server was given by hand (seeds of in-process tests).
    void AttachChannel(int challenge, int serverIdNow);
    // Connect, the gamestate, and moves until the server reports the client
    // active; false on time-out.
    bool Join(const std::string &extraUserinfo = "", int timeoutMsec = 20000);

    // --- sequenced ---
    void AddCommand(const std::string &text);  // a reliable client command
    // One packet: acknowledgements, unacknowledged commands and count moves.
    void SendPacket(int moves = 0, int forward = 0);
    // A packet written by hand: the header, then what write adds (ops and
    // all); the trailing clc_EOF is added in protocol 26.
    void SendCustom(const std::function<void(msg_t *)> &write);
    void WriteHeader(msg_t *msg);
    // Reads and handles datagrams for up to timeoutMsec; true when one came.
    bool Poll(int timeoutMsec);
    // Polls, sending a packet (with moves when moving) every 50 ms unless
    // silent, until done() or the time runs out.
    bool WaitFor(const std::function<bool()> &done, int timeoutMsec = 10000, bool moving = false, bool silent = false);
    bool WaitForGamestate(int timeoutMsec = 10000);
    // A reliable server command containing the text, received after the
    // index into serverCommands.
    bool WaitForCommand(const std::string &text, int timeoutMsec = 10000, size_t from = 0);
    bool HasCommand(const std::string &text, size_t from = 0) const;
    int NextMoveTime();

    // --- downloads and voice ---
    // "download name"; the blocks are acknowledged as they arrive.
    void StartDownload(const std::string &name);
    // Talks until the download finished or was refused.
    bool WaitForDownload(int timeoutMsec = 30000);
    // One voice packet (clc_voipOpus) to the slots in recipients (bit n for
    // slot n); length, when 0 or more, is written instead of the data's.
    void SendVoice(const tcVoice_t &voice, uint64_t recipients, int length = -1);

    // --- what arrived ---
    bool connected = false;  // channel set up
    netchan_t chan = {};
    int challenge = 0;
    std::string lastPrint;  // text of the last "print" reply
    tcGamestate_t gamestate;
    int serverId = 0;
    int serverMessageSequence = 0;
    int serverCommandSequence = 0;
    std::vector<std::string> serverCommands;  // every new one, in order
    int reliableSequence = 0, reliableAcknowledge = 0;
    std::string reliableCommands[64];
    tcSnapshot_t snap;  // the newest valid snapshot
    tcSnapshot_t snapshots[32];
    int snapshotCount = 0;
    int deltaSnapshots = 0;         // of them delta-compressed
    int fragmentsReceived = 0;      // accepted or not
    tcDownload_t download;
    std::vector<tcVoice_t> voices;  // relayed to this client, in order
    std::string parseError;         // set when a server message did not parse
    std::deque<std::string> texts;  // connectionless replies not yet taken

   private:
    int sock = -1;
    int serverPort = 0;
    int localPort = 0;
    int moveTime = 0;
    usercmd_t lastMove = {};
    void Deliver(const byte *data, int length);
    void FlushChannel();
    void ParseServerMessage(msg_t *msg);
    void ParseGamestate(msg_t *msg);
    void ParseSnapshot(msg_t *msg);
    void ParseDownload(msg_t *msg);
    void ParseVoice(msg_t *msg);
};
