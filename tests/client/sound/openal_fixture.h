// openal_fixture.h -- OpenAL for sound tests: the stub library that lacks
// one entry point, and OpenAL Soft's null output for the real library.
#pragma once

#define TH_OPENAL_STUB "libopenal_stub.so"  // file name of the stub library
#define TH_OPENAL_REAL "libopenal.so.1"     // the system's OpenAL Soft

// Copies the stub library into folder as TH_OPENAL_STUB; true on success.
bool TH_InstallOpenALStub(const char *folder);

// OpenAL Soft's null output for this process and the programs it starts,
// and no configuration file of the user's.
void TH_UseNullOpenAL(void);
