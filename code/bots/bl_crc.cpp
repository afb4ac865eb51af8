// bl_crc.cpp -- CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF, no bit
// reflection, no final xor); it validates route caches.
#include "bots/bl_local.h"

// Folds bytes into a 16-bit checksum through a table computed at compile time. The caller holds
// the running value, so data can be fed in pieces after CRC_Init.
#define CRC_INIT_VALUE 0xffff

struct crcTable_t {
    unsigned short entry[256];
};

static constexpr crcTable_t CRC_BuildTable(void) {
    crcTable_t t{};
    for (int i = 0; i < 256; i++) {
        unsigned crc = (unsigned)i << 8;
        // For i = 1, seven shifts take 0x0100 to 0x8000; the eighth gives 0x10000 ^ 0x1021 =
        // 0x11021, which the cast below cuts to 0x1021.
        for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t.entry[i] = (unsigned short)crc;
    }
    return t;
}

static constexpr crcTable_t crctable = CRC_BuildTable();
static_assert(crctable.entry[1] == 0x1021, "CRC-16/CCITT table");

void CRC_Init(unsigned short *crcvalue) { *crcvalue = CRC_INIT_VALUE; }

void CRC_ProcessByte(unsigned short *crcvalue, byte data) {
    *crcvalue = (unsigned short)((*crcvalue << 8) ^ crctable.entry[((*crcvalue >> 8) ^ data) & 0xff]);
}

unsigned short CRC_Value(unsigned short crcvalue) { return crcvalue; }

unsigned short CRC_ProcessString(const unsigned char *data, int length) {
    unsigned short crc = CRC_INIT_VALUE;
    for (int i = 0; i < length; i++) CRC_ProcessByte(&crc, data[i]);
    return crc;
}

// Starts from the value in *crc, so consecutive pieces give the same result as one pass.
void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length) {
    for (int i = 0; i < length; i++) CRC_ProcessByte(crc, (byte)data[i]);
}
