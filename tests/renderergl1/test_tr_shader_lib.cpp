// The shader slots of the loaded fixed-function library on the GL test
// context: registration (slots 4 to 6), remapping (slot 27) and
// "shaderlist", with scripts and images in a temporary install.
#include "renderergl1/gl1_fixture.h"

TEST_F(GL1Test, ShaderSlotsRegisterRemapAndList) {
    WriteGameFile("gfx/pic.tga", Tga(8, 8));
    WriteGameFile("textures/wall.tga", Tga(8, 8, false, 2));
    WriteGameFile("scripts/lib.shader", "textures/scripted\n{\n{\nmap textures/wall.tga\nblendfunc add\n}\n}\n");
    Register();

    const qhandle_t pic = rx->RegisterShader("gfx/pic");
    const qhandle_t picNoMip = rx->RegisterShaderNoMip("gfx/pic.tga");
    const qhandle_t wall = rx->RegisterShader3D("textures/wall");
    const qhandle_t scripted = rx->RegisterShader3D("textures/scripted");
    EXPECT_GT(pic, 1);
    EXPECT_EQ(picNoMip, pic);  // one name, one lightmap index
    EXPECT_GT(wall, pic);
    EXPECT_GT(scripted, wall);
    EXPECT_EQ(rx->RegisterShader("gfx/none"), 0);
    std::string out = TH_Printed([this] { EXPECT_EQ(rx->RegisterShader3D(std::string(64, 'n').c_str()), 0); });
    EXPECT_NE(out.find("Shader name exceeds MAX_YPATH\n"), std::string::npos) << out;

    out = TH_Printed([this] {
        rx->RemapShader("textures/wall", "textures/scripted", "1");
        rx->RemapShader("textures/nowhere", "textures/wall", nullptr);
    });
    EXPECT_EQ(out.find("new shader"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: R_RemapShader: shader textures/nowhere not found\n"), std::string::npos) << out;

    out = Command("shaderlist");
    EXPECT_TRUE(TH_InOrder(out, {"-----------------------\n", ": <default>\n", ": <stencil shadow>\n",
                                 ": gfx/pic\n", ": textures/wall\n", "1 " "  " "      " "E " "gen " ": textures/scripted\n",
                                 "total shaders\n"}))
        << out;
    // a frame draws the 2-D picture with the registered shader
    rx->BeginFrame(STEREO_CENTER);
    rx->DrawStretchPic(0, 0, 16, 16, 0, 0, 1, 1, pic);
    rx->EndFrame(nullptr, nullptr);
}
