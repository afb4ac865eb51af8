// User commands from the buttons, the mouse and the joystick, and the
// client packets that carry them, read back with the engine's message
// readers in both dialects.
#include "client/connect_fixture.h"

class UserCmdTest : public ClientTest {
   protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        StartClient();
        // the buttons live as long as the process: every test starts with none down
        for (clButton_t *b : {&in_left, &in_right, &in_forward, &in_back, &in_lookup, &in_lookdown, &in_moveleft, &in_moveright, &in_strafe,
                              &in_speed, &in_up, &in_down, &in_voiprecord})
            *b = clButton_t{};
        for (clButton_t &b : in_buttons) b = clButton_t{};
        in_mlooking = qfalse;
        cl.cgameSensitivity = 1;
        frame_msec = 16;
        com_frameTime = 1000;
    }
    // A binding's command: key number and event time as arguments.
    static void Bind(const char *command, int key, int time) { Cmd_ExecuteString(va("%s %i %i", command, key, time)); }
    // The next command, as a frame at the time builds it.
    static usercmd_t Next(int frameTime) {
        com_frameTime = frameTime;
        return CL_CreateCmd();
    }
};

TEST_F(UserCmdTest, ButtonsFollowTheirKeysAsBindingsSendThem) {
    Cvar_Set("cl_run", "1");
    // two keys on one button: a third is refused, releasing one keeps it down
    Bind("+forward", 50, 1000);
    Bind("+forward", 51, 1004);
    std::string out = Printed([] { Bind("+forward", 52, 1006); });
    EXPECT_EQ(out, "Three keys down for a button!\n");
    Bind("-forward", 50, 1008);
    EXPECT_TRUE(in_forward.active);
    EXPECT_EQ(Next(1016).forwardmove, 127);
    Bind("-forward", 52, 1018);  // never held it
    EXPECT_TRUE(in_forward.active);
    Bind("-forward", 51, 1024);
    EXPECT_FALSE(in_forward.active);
    // held for 8 of the next 16 ms, then nothing
    EXPECT_EQ(Next(1032).forwardmove, 63);
    EXPECT_EQ(Next(1048).forwardmove, 0);

    // typed at the console (no key number): the release lets go of all
    Cmd_ExecuteString("+back");
    Cmd_ExecuteString("-back");
    EXPECT_FALSE(in_back.active);
}

TEST_F(UserCmdTest, ButtonBitsSpeedAndCatchers) {
    Cvar_Set("cl_run", "1");
    // a tap inside one frame still sets its bit once
    Bind("+attack", 60, 1002);
    Bind("-attack", 60, 1005);
    EXPECT_EQ(Next(1016).buttons & 1, 1);
    EXPECT_EQ(Next(1032).buttons & 1, 0);

    // running by default; +speed with cl_run 1 walks: 64 and the walking bit
    Bind("+forward", 70, 1032);
    usercmd_t cmd = Next(1048);
    EXPECT_EQ(cmd.forwardmove, 127);
    EXPECT_EQ(cmd.buttons & 16, 0);
    Bind("+speed", 71, 1048);
    cmd = Next(1064);
    EXPECT_EQ(cmd.forwardmove, 64);
    EXPECT_EQ(cmd.buttons & 16, 16);
    Bind("-speed", 71, 1064);
    Bind("-forward", 70, 1064);

    // buttons 8 to 14 are tracked but have no bit
    Bind("+button9", 72, 1064);
    EXPECT_TRUE(in_buttons[9].active);
    EXPECT_EQ(Next(1080).buttons, 0);
    Bind("-button9", 72, 1080);

    // +use is button 6, +altattack 5
    Bind("+use", 73, 1080);
    Bind("+altattack", 74, 1080);
    EXPECT_EQ(Next(1096).buttons, (1 << 6) | (1 << 5));
    Bind("-use", 73, 1096);
    Bind("-altattack", 74, 1096);

    // any open catcher sets the value 2
    Key_SetCatcher(KEYCATCH_CONSOLE);
    EXPECT_EQ(Next(1112).buttons, 2);
    Key_SetCatcher(0);
    EXPECT_EQ(Next(1128).buttons, 0);
}

TEST_F(UserCmdTest, MouseAndJoystickMoves) {
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_pitch", "1");
    Cvar_Set("m_yaw", "0.5");
    // a pitch swing of 120 degrees in one command is cut to 90
    CL_MouseEvent(20, 120, 0);
    usercmd_t cmd = Next(1016);
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 90);
    EXPECT_FLOAT_EQ(cl.viewangles[YAW], -10);
    EXPECT_EQ(cmd.angles[PITCH], (int)(90 * 182.04445f) & 65535);
    EXPECT_EQ(cmd.angles[YAW], (int)(-10 * 182.04445f) & 65535);
    // the client game's factor and weapon
    cl.cgameSensitivity = 0.5f;
    cl.cgameUserCmdValue = 4;
    CL_MouseEvent(0, -40, 0);
    cmd = Next(1032);
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 70);
    EXPECT_EQ(cmd.weapon, 4);

    // the joystick's forward axis, and the axes outside the table
    Cvar_Set("j_forward", "-0.25");
    CL_JoystickEvent(1, -400, 0);
    EXPECT_EQ(Next(1048).forwardmove, 100);
    for (int axis : {-1, 16}) {
        thError_t e = TH_Catch([axis] { CL_JoystickEvent(axis, 1, 0); });
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_EQ(std::string(e.text), std::string("CL_JoystickEvent: bad axis ") + std::to_string(axis));
    }
}

TEST_F(UserCmdTest, PacketRateFollowsMaxPackets) {
    clc.state = CONN_ACTIVE;
    NET_StringToAdr("127.0.0.1:27960", &clc.netchan.remoteAddress, NETADR_IP);
    Cvar_Set("cl_lanForcePackets", "0");
    Cvar_Set("cl_maxpackets", "200");
    cls.realtime = 1000;
    cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_realtime = 1000 - 8;
    EXPECT_TRUE(CL_ReadyToSendPacket());  // 125 a second: every 8 ms
    EXPECT_STREQ(Cvar_VariableString("cl_maxpackets"), "125");

    Cvar_Set("cl_maxpackets", "30");
    cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_realtime = 1000 - 32;
    EXPECT_FALSE(CL_ReadyToSendPacket());
    cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_realtime = 1000 - 33;
    EXPECT_TRUE(CL_ReadyToSendPacket());
    Cvar_Set("cl_maxpackets", "3");
    EXPECT_FALSE(CL_ReadyToSendPacket());
    EXPECT_STREQ(Cvar_VariableString("cl_maxpackets"), "15");
}

// ===========================================================================
// packets read back at the fake server
// ===========================================================================

class PacketTest : public ConnectTest {
   protected:
    struct packet_t {
        int serverId = 0, messageAck = 0, commandAck = 0;
        std::vector<std::string> reliable;
        int moveOp = -1;
        std::vector<usercmd_t> cmds;
        bool ended = false;  // the closing operation came
    };

    // The next client packet as the server reads it.
    packet_t Receive(bool legacy) {
        packet_t p;
        static fkMessage_t m;
        EXPECT_TRUE(server.ReceiveMessage(&m, 5000));
        p.serverId = MSG_ReadLong(&m.msg);
        p.messageAck = MSG_ReadLong(&m.msg);
        p.commandAck = MSG_ReadLong(&m.msg);
        for (;;) {
            int op = MSG_ReadByte(&m.msg);
            if (op == clc_clientCommand) {
                MSG_ReadLong(&m.msg);
                p.reliable.push_back(MSG_ReadString(&m.msg));
            } else if (op == clc_move || op == clc_moveNoDelta) {
                p.moveOp = op;
                int count = MSG_ReadByte(&m.msg);
                usercmd_t from{};
                for (int i = 0; i < count; i++) {
                    usercmd_t to;
                    MSG_ReadDeltaUsercmd(&m.msg, &from, &to);
                    p.cmds.push_back(to);
                    from = to;
                }
            } else {
                p.ended = op == clc_EOF || (legacy && op == -1);
                break;
            }
        }
        return p;
    }

    // Commands 1..n, each with its own time and forward move.
    static void PendingCommands(int n) {
        cl.cmdNumber = n;
        for (int i = 1; i <= n; i++) {
            usercmd_t *c = &cl.cmds[i & CMD_MASK];
            *c = usercmd_t{};
            c->serverTime = 100 * i;
            c->forwardmove = (signed char)i;
        }
    }
};

TEST_F(PacketTest, UserCommandsReadBackInBothDialects) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        ChannelToServer(legacy, CONN_ACTIVE);
        clc.reliableAcknowledge = clc.reliableSequence;
        cl.serverId = 42;
        clc.serverMessageSequence = 10;
        clc.serverCommandSequence = 3;
        cl.snap.valid = qtrue;
        cl.snap.messageNum = 10;
        CL_AddReliableCommand("say hello", qfalse);

        // 33 pending commands: the last 32 go
        PendingCommands(33);
        std::string out = Printed([] { TH_Catch([] { CL_WritePacket(); }); });
        EXPECT_EQ(out, "MAX_PACKET_USERCMDS\n");
        packet_t p = Receive(legacy);
        EXPECT_EQ(p.serverId, 42);
        EXPECT_EQ(p.messageAck, 10);
        EXPECT_EQ(p.commandAck, 3);
        ASSERT_EQ(p.reliable.size(), 1u);
        EXPECT_EQ(p.reliable[0], "say hello");
        EXPECT_EQ(p.moveOp, clc_move);  // the acknowledged snapshot arrived whole
        ASSERT_EQ(p.cmds.size(), 32u);
        EXPECT_EQ(p.cmds.front().serverTime, 200);
        EXPECT_EQ(p.cmds.back().serverTime, 3300);
        EXPECT_EQ(p.cmds.back().forwardmove, 33);
        EXPECT_TRUE(p.ended);  // protocol 26 with its closing operation
        EXPECT_EQ(cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_serverTime, 3300);

        // with cl_packetdup 1 the next packet repeats the previous one's
        // commands; a snapshot that did not arrive asks for a full one
        PendingCommands(35);
        clc.serverMessageSequence = 11;
        TH_Catch([] { CL_WritePacket(); });
        p = Receive(legacy);
        EXPECT_EQ(p.moveOp, clc_moveNoDelta);
        EXPECT_EQ(p.cmds.size(), 32u);  // 35 since the packet before the last
        Cvar_Set("cl_packetdup", "0");
        PendingCommands(37);
        TH_Catch([] { CL_WritePacket(); });
        p = Receive(legacy);
        ASSERT_EQ(p.cmds.size(), 2u);
        EXPECT_EQ(p.cmds[0].serverTime, 3600);
        Cvar_Set("cl_packetdup", "9");
        TH_Catch([] { CL_WritePacket(); });
        Receive(legacy);
        EXPECT_STREQ(Cvar_VariableString("cl_packetdup"), "5");
        Cvar_Set("cl_packetdup", "1");
        memset(cl.outPackets, 0, sizeof(cl.outPackets));
    }
}
