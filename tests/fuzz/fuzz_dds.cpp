// fuzz_dds.cpp -- DDS files as the GLSL library reads them: through the file
// system into R_LoadDDS, and whatever it hands on into R_CreateImage2 over
// the recording GL (the library's static form), whose uploads copy every
// byte they are given, so that a read past the data is found. The image is
// a cube map when the file says it holds six faces, mipmapped when it
// claims levels, with picmip 1; its type comes from the file's length.
//
// Input: the file. Seeds: four-CC, DXGI and raw files of one and six faces.
#include "fuzz/fuzz.h"
#include "renderergl2/texture_fixture.h"
#include "support/dds_writer.h"

static renderImport_t fz_imp;

void FZ_Init(void) {
    FZ_StartClientFiles();
    TX_StartLibrary(&fz_imp);
    Cvar_Set2("r_picmip", "1", qtrue);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/textures/fuzz.dds", data, size);
    if (tr.numImages >= MAX_DRAWIMAGES - 1) {
        // the image list is full: the library's level memory starts again
        Hunk_Clear();
        tr.numImages = 0;
    }
    txUploads.clear();
    const auto word = [&](size_t o) { return o + 4 <= size ? (uint32_t)data[o] | data[o + 1] << 8 | data[o + 2] << 16 | (uint32_t)data[o + 3] << 24 : 0u; };
    const int flags = TEXFLAG_PICMIP | ((word(8) & 0x20000) ? TEXFLAG_MIPMAP : 0) | ((word(112) & 0xFE00) == 0xFE00 ? TEXFLAG_CUBEMAP : 0);
    const int type = (int)(size % 3);
    FZ_NoError("LoadDDS and CreateImage2", [&] {
        byte *pic = nullptr;
        int width = 0, height = 0, levels = 0;
        GLenum format = 0;
        R_LoadDDS("textures/fuzz.dds", &pic, &width, &height, &format, &levels);
        if (!pic) return;
        R_CreateImage2("fuzz", pic, width, height, (int)format, levels, type, flags, 0);
        ri.Free(pic);
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    ddsFile_t dxt5;
    dxt5.width = 64;
    dxt5.height = 32;
    FZ_Seed("dxt5", DDS_Write(DDS_WithLevels(dxt5, 7), DDS_Levels(64, 32, 7, 1, 16)));
    ddsFile_t bc4 = dxt5;
    bc4.fourCC = "BC4U";
    FZ_Seed("bc4_one_level", DDS_Write(bc4, DDS_Levels(64, 32, 1, 1, 8)));
    ddsFile_t bc7 = dxt5;
    bc7.fourCC = "DX10";
    bc7.dxgiFormat = 98;
    FZ_Seed("dxgi_bc7", DDS_Write(DDS_WithLevels(bc7, 3), DDS_Levels(64, 32, 3, 1, 16)));
    ddsFile_t srgb = bc7;
    srgb.dxgiFormat = 29;
    srgb.width = srgb.height = 8;
    FZ_Seed("dxgi_srgb_raw", DDS_Write(srgb, DDS_Levels(8, 8, 1, 1, 4, true)));
    FZ_Seed("raw", DDS_Write(DDS_WithLevels(DDS_Raw(16, 8), 5), DDS_Levels(16, 8, 5, 1, 4, true)));
    ddsFile_t cube = DDS_WithLevels(DDS_Raw(8, 8), 4);
    cube.caps2 = 0xFE00;
    FZ_Seed("raw_cube", DDS_Write(cube, DDS_Levels(8, 8, 4, 6, 4, true)));
    ddsFile_t dxt1Cube = DDS_WithLevels(dxt5, 2);
    dxt1Cube.fourCC = "DXT1";
    dxt1Cube.width = dxt1Cube.height = 16;
    dxt1Cube.caps2 = 0xFE00;
    FZ_Seed("dxt1_cube", DDS_Write(dxt1Cube, DDS_Levels(16, 16, 2, 6, 8)));
}
