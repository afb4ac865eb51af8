// System events: the event ring, the pushed queue and the journal.
#include "support/fs_fixture.h"

// Takes every pending event, freeing its data.
static void DrainEvents(void) {
    for (;;) {
        queuedEvent_t e = Com_GetEvent();
        // Freed before the type is checked, so data attached to the final SYSEV_NONE event would
        // not be skipped by the return.
        if (e.evPtr) Z_Free(e.evPtr);
        if (e.evType == SYSEV_NONE) return;
    }
}

class EventTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Events left over from an earlier test would come out ahead of the ones a test queues and
        // shift its expectations.
        DrainEvents();
    }
};

TEST_F(EventTest, ConsecutiveMouseEventsMerge) {
    Com_QueueEvent(100, SYSEV_MOUSE, 2, 0, 0, nullptr);
    Com_QueueEvent(105, SYSEV_MOUSE, 3, 1, 0, nullptr);
    Com_QueueEvent(110, SYSEV_MOUSE, -1, 0, 0, nullptr);
    queuedEvent_t e = Com_GetEvent();
    EXPECT_EQ(e.evType, SYSEV_MOUSE);
    // The merged event sums both deltas, 2 + 3 - 1 = 4 and 0 + 1 + 0 = 1, and keeps the time of
    // the first event, 100.
    EXPECT_EQ(e.evValue, 4);
    EXPECT_EQ(e.evValue2, 1);
    EXPECT_EQ(e.evTime, 100);
    EXPECT_EQ(Com_GetEvent().evType, SYSEV_NONE);

    // a key event between them prevents the merge
    Com_QueueEvent(100, SYSEV_MOUSE, 2, 0, 0, nullptr);
    Com_QueueEvent(101, SYSEV_KEY, 13, 1, 0, nullptr);
    Com_QueueEvent(102, SYSEV_MOUSE, 3, 1, 0, nullptr);
    EXPECT_EQ(Com_GetEvent().evValue, 2);
    EXPECT_EQ(Com_GetEvent().evType, SYSEV_KEY);
    EXPECT_EQ(Com_GetEvent().evValue, 3);
}

TEST_F(EventTest, RingOverflowDropsTheOldestAndFreesItsData) {
    int before = Z_AvailableMemory();
    TH_CaptureBegin();
    // One event more than the ring holds: of 257 queued, just the first is lost. Each carries its
    // own zone block, so the memory comparison at the end also catches a dropped event whose data
    // was not freed.
    for (int i = 0; i < 257; i++) {
        char *data = (char *)Z_Malloc(16);
        Com_sprintf(data, 16, "line %d", i);
        Com_QueueEvent(1 + i, SYSEV_CONSOLE, 0, 0, 16, data);
    }
    EXPECT_NE(strstr(TH_Captured(), "Com_QueueEvent: overflow\n"), nullptr);
    TH_CaptureEnd();
    queuedEvent_t e = Com_GetEvent();
    EXPECT_STREQ((char *)e.evPtr, "line 1");  // "line 0" was lost
    Z_Free(e.evPtr);
    DrainEvents();
    EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(EventTest, MillisecondsKeepsEventsForLater) {
    Com_QueueEvent(7, SYSEV_CHAR, 'x', 0, 0, nullptr);
    Com_Milliseconds();  // reads the time; the event waits in the pushed queue
    queuedEvent_t e = Com_GetEvent();
    EXPECT_EQ(e.evType, SYSEV_CHAR);
    EXPECT_EQ(e.evValue, 'x');
}

TEST_F(EventTest, PushedQueueOverflowWarnsOncePerEpisode) {
    TH_CaptureBegin();
    queuedEvent_t e{};
    e.evType = SYSEV_KEY;
    for (int i = 0; i < 1026; i++) Com_PushEvent(&e);
    std::string out = TH_Captured();
    TH_CaptureEnd();
    // Compares the whole output, so a second warning from the further pushes past the limit would
    // fail here.
    EXPECT_EQ(out, "WARNING: Com_PushEvent overflow\n");
    DrainEvents();
}

TEST_F(EventTest, EventLoopRunsConsoleLines) {
    char *line = CopyString("set looped yes");
    // The event's data is a zone block because whoever takes the event frees it with Z_Free. The
    // length passed along counts the NUL.
    char *data = (char *)Z_Malloc((int)strlen(line) + 1);
    strcpy(data, line);
    Com_QueueEvent(0, SYSEV_CONSOLE, 0, 0, (int)strlen(data) + 1, data);
    Com_EventLoop();
    // The event loop only puts the line into the command buffer; the cvar is set when the buffer
    // is executed.
    Cbuf_Execute();
    EXPECT_STREQ(Cvar_VariableString("looped"), "yes");
    thError_t err = TH_Catch([] {
        Com_QueueEvent(0, 9, 0, 0, 0, nullptr);
        Com_EventLoop();
    });
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Com_EventLoop: bad event type 9");
}

class JournalTest : public FsTest {
  protected:
    void StartJournal(const char *mode) {
        // The order matters: old events are drained so they can't mix with the journal's, and the
        // cvar and the file system must be ready before journaling starts. Mode "1" records, "2"
        // replays.
        DrainEvents();
        Cvar_Set2("journal", mode, qtrue);
        StartFS();
        Com_InitJournaling();
    }
};

TEST_F(JournalTest, ReplayGivesTheRecordedEventTimes) {
    StartJournal("1");
    ASSERT_NE(com_journalFile, 0);
    std::vector<int> recorded;
    for (int i = 0; i < 20; i++) {
        if (i % 5 == 0) {
            char *data = (char *)Z_Malloc(8);
            strcpy(data, "echo");
            Com_QueueEvent(1000 + i, SYSEV_CONSOLE, 0, 0, 8, data);
        }
        Com_QueueEvent(2000 + i, SYSEV_KEY, 'a' + i, 1, 0, nullptr);
        // The times go into one list in call order: first the clock reading, then each event up to
        // and including the SYSEV_NONE that ends the round.
        recorded.push_back(Com_Milliseconds());  // empty events are journaled too
        for (;;) {
            queuedEvent_t e = Com_GetEvent();
            if (e.evPtr) Z_Free(e.evPtr);
            recorded.push_back(e.evTime);
            if (e.evType == SYSEV_NONE) break;
        }
        // Lets the live clock move on between rounds. The replay loop doesn't sleep, so equal
        // times there have to come from the journal.
        Sys_Sleep(1);
    }
    Com_Shutdown();
    // The recording is closed and the file system shut down before StartJournal brings both up
    // again to read the same files.
    FS_FCloseFile(com_journalDataFile);
    com_journalDataFile = 0;
    FS_Shutdown(qtrue);

    StartJournal("2");
    ASSERT_NE(com_journalFile, 0);
    std::vector<int> replayed;
    for (int i = 0; i < 20; i++) {
        // Replay must ask in the same order as the recording did, one Com_Milliseconds and then
        // events up to SYSEV_NONE, since each call consumes journal records. Nothing is queued
        // here; the events come from the file.
        replayed.push_back(Com_Milliseconds());
        for (;;) {
            queuedEvent_t e = Com_GetEvent();
            if (e.evType == SYSEV_CONSOLE) {
                EXPECT_STREQ((char *)e.evPtr, "echo");
            }
            if (e.evPtr) Z_Free(e.evPtr);
            replayed.push_back(e.evTime);
            if (e.evType == SYSEV_NONE) break;
        }
    }
    EXPECT_EQ(replayed, recorded);
    Com_Shutdown();
    Cvar_Set2("journal", "0", qtrue);
}

TEST_F(JournalTest, MissingJournalRunsLive) {
    TH_CaptureBegin();
    StartJournal("2");
    EXPECT_NE(strstr(TH_Captured(), "Couldn't open journal files\n"), nullptr);
    TH_CaptureEnd();
    // When the files can't be opened, the cvar falls back to 0 and no handle is kept, so later
    // events are live.
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
    EXPECT_EQ(com_journalFile, 0);
}

TEST_F(JournalTest, DamagedRecordLengthIsFatal) {
    struct {
        int32_t length;
    } cases[] = {{-5}, {0x7fffffff}};
    for (auto &c : cases) {
        // A 32-byte record: time, type, two values and the data length, with the rest zero. The
        // file ends right after it, so neither a negative length nor the largest int can be
        // satisfied.
        int32_t rec[8] = {10, SYSEV_CONSOLE, 0, 0, c.length, 0, 0, 0};
        Write(home.path, BASEGAME "/journal.dat", std::string((const char *)rec, sizeof(rec)));
        Write(home.path, BASEGAME "/journaldata.dat", "");
        StartJournal("2");
        ASSERT_NE(com_journalFile, 0);
        // The case before this one ended in a fatal error, whose state must not carry over into
        // the next.
        Com_ClearErrorState();
        thError_t err = TH_Catch([] { Com_GetRealEvent(); });
        EXPECT_EQ(err.level, ERRLVL_FATAL) << c.length;
        EXPECT_STREQ(err.text, "Error reading from journal file");
        Com_Shutdown();
        FS_FCloseFile(com_journalDataFile);
        com_journalDataFile = 0;
        FS_Shutdown(qtrue);
    }
    Cvar_Set2("journal", "0", qtrue);
}

// Console records replayed without their text, or with text that lost its
// NUL: nothing is run for the first, the second ends where its data ends.
TEST_F(JournalTest, ConsoleRecordsWithoutTextOrNulAreReplayedSafely) {
    std::string journal;
    // Appends the header and then the raw bytes. data.size() leaves out the NUL, so "set replayed
    // yes" is stored as 32 + 16 bytes.
    auto record = [&journal](int time, int type, const std::string &data) {
        int32_t rec[8] = {time, type, 0, 0, (int32_t)data.size(), 0, 0, 0};
        journal.append((const char *)rec, sizeof(rec));
        journal += data;
    };
    record(10, SYSEV_CONSOLE, "");
    record(11, SYSEV_CONSOLE, "set replayed yes");  // no NUL
    // The empty event makes Com_EventLoop return instead of reading past the end of the journal.
    record(12, SYSEV_NONE, "");
    Write(home.path, BASEGAME "/journal.dat", journal);
    Write(home.path, BASEGAME "/journaldata.dat", "");
    StartJournal("2");
    ASSERT_NE(com_journalFile, 0);
    Com_ClearErrorState();
    thError_t err = TH_Catch([] {
        Com_EventLoop();
        Cbuf_Execute();
    });
    EXPECT_FALSE(err.raised) << err.text;
    // Exactly "yes" shows that the command stopped at its 16th byte and picked up nothing from
    // behind it.
    EXPECT_STREQ(Cvar_VariableString("replayed"), "yes");
    Com_Shutdown();
    FS_FCloseFile(com_journalDataFile);
    com_journalDataFile = 0;
    FS_Shutdown(qtrue);
    // Back to live events, so that the replay mode doesn't leak into later tests.
    Cvar_Set2("journal", "0", qtrue);
}
