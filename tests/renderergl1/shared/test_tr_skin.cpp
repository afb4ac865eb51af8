// Skins on each renderer library: ".skin" files with their surfaces, tags
// and limits, single-shader skins and the default skin, read through
// "skinlist"; each surface names its shader (a default record keeps its
// name), whose image is registered.
#include "support/renderer_lib_fixture.h"

// Registers skins by name through the renderer's export table and checks the handle that comes
// back. What a skin then holds is read from the text the "skinlist" command prints, with the image
// list showing that its shader's texture was registered too. Handles are handed out in order from
// 1, with 0 for both the default skin and a failure, so expected values depend on the order of the
// calls within a test.
class RendererSkinTest : public RendererLibTest {
   protected:
    std::string SkinList() {
        return TH_Printed([] { Cmd_ExecuteString("skinlist"); });
    }
};

TEST_P(RendererSkinTest, SkinFilesGiveTheirSurfaces) {
    WriteGameFile("models/p/h.tga", Tga(8, 8));
    // Covers the parser's cases in one file: the name is listed in lower case, the tag line and
    // both comment styles yield no surface, quotes allow a space in the shader name, and u_body
    // has no comma. Three surfaces remain.
    WriteGameFile("models/p/head.skin",
                  "H_Head,models/p/h.tga\n"
                  "tag_head,\n"
                  "// u_legs,models/p/l\n"
                  "h_eyes, \"models/p/e y\"\n"
                  "/* skipped,\n too */ u_body models/p/b\n");
    WriteGameFile("models/p/tags.skin", "tag_weapon,\n\ttag_head,\n");
    std::string many;
    // Surfaces s0 to s299: the first 256 are kept, so s255 is the last one listed, while the
    // warning still reports all 300.
    for (int i = 0; i < 300; i++) many += "s" + std::to_string(i) + ",models/p/s\n";
    WriteGameFile("models/p/many.skin", many);
    Register();

    const qhandle_t head = rx->RegisterSkin("models/p/head.skin");
    EXPECT_EQ(head, 1);
    EXPECT_EQ(rx->RegisterSkin("MODELS/P/HEAD.skin"), head);  // case ignored
    std::string list = SkinList();
    EXPECT_TRUE(TH_InOrder(list, {"------------------\n", "  0:<default skin> (1 surfaces)\n", "        = <default>\n",
                                  "  1:models/p/head.skin (3 surfaces)\n", "       h_head = models/p/h\n",
                                  "       h_eyes = models/p/e y\n", "       u_body = models/p/b\n",
                                  "------------------\n"}))
        << list;
    EXPECT_EQ(ImageList().count("models/p/h.tga"), 1u);  // the shader's image is registered

    // tag lines only: nothing, and nothing the second time either
    EXPECT_EQ(rx->RegisterSkin("models/p/tags.skin"), 0);
    EXPECT_EQ(rx->RegisterSkin("models/p/tags.skin"), 0);
    EXPECT_EQ(rx->RegisterSkin("models/p/none.skin"), 0);  // no file

    // Handle 4, not 2: the two names that failed above, tags.skin and none.skin, used up 2 and 3
    // although they returned 0.
    std::string out = TH_Printed([this] { EXPECT_EQ(rx->RegisterSkin("models/p/many.skin"), 4); });
    EXPECT_NE(out.find("WARNING: Ignoring excess surfaces (found 300, max is 256) in skin 'models/p/many.skin'!\n"),
              std::string::npos)
        << out;
    list = SkinList();
    EXPECT_NE(list.find("  4:models/p/many.skin (256 surfaces)\n"), std::string::npos);
    EXPECT_NE(list.find("       s255 = models/p/s\n"), std::string::npos);
    EXPECT_EQ(list.find("       s256 = "), std::string::npos);
}

TEST_P(RendererSkinTest, OtherNamesAreOneShaderSkins) {
    Cvar_Set("developer", "1");
    // The file exists with a surface "a", so the unnamed surface listed below shows that the
    // upper-case extension kept it from being parsed.
    WriteGameFile("models/q/UPPER.SKIN", "a,b\n");
    Register();
    EXPECT_EQ(rx->RegisterSkin("models/q/UPPER.SKIN"), 1);  // not read as a file
    EXPECT_EQ(rx->RegisterSkin("models/q/red"), 2);
    EXPECT_EQ(rx->RegisterSkin("x"), 3);  // shorter than ".skin"
    std::string list = SkinList();
    EXPECT_TRUE(TH_InOrder(list, {"  1:models/q/UPPER.SKIN (1 surfaces)\n", "        = models/q/UPPER\n",
                                  "  2:models/q/red (1 surfaces)\n", "  3:x (1 surfaces)\n"}))
        << list;

    std::string out = TH_Printed([this] {
        EXPECT_EQ(rx->RegisterSkin(""), 0);
        EXPECT_EQ(rx->RegisterSkin(std::string(64, 's').c_str()), 0);
    });
    EXPECT_NE(out.find("Empty name passed to RE_RegisterSkin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Skin name exceeds MAX_YPATH\n"), std::string::npos) << out;

    // a new start forgets every skin but the default
    Restart();
    list = SkinList();
    EXPECT_NE(list.find("  0:<default skin> (1 surfaces)\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("  1:"), std::string::npos) << list;
}

TEST_P(RendererSkinTest, NothingIsRegisteredOutsideAStart) {
    // The image exists on disk, so the zeros below come from the missing registration and not from
    // a missing file.
    WriteGameFile("t/a.tga", Tga(4, 4));
    Register();
    rx->Shutdown(qfalse);
    EXPECT_EQ(rx->RegisterSkin("t/a"), 0);
    EXPECT_EQ(rx->RegisterShader("t/a.tga"), 0);
    Register();
    // The refused calls must leave nothing behind for the next start either.
    EXPECT_EQ(ImageList().count("t/a.tga"), 0u);
    EXPECT_EQ(SkinList().find("  1:"), std::string::npos);
}

TEST_P(RendererSkinTest, TheListIsBounded) {
    Register();
    // Slot 0 is the default skin, so handles 1 to 1023 fill the table.
    for (int i = 1; i < 1024; i++) ASSERT_EQ(rx->RegisterSkin(("s/" + std::to_string(i)).c_str()), i);
    std::string out = TH_Printed([this] { EXPECT_EQ(rx->RegisterSkin("s/full"), 0); });
    EXPECT_NE(out.find("WARNING: RE_RegisterSkin( 's/full' ) MAX_SKINS hit\n"), std::string::npos) << out;
    EXPECT_EQ(rx->RegisterSkin("s/1"), 1);  // known names still answer
}

// The TEST_P bodies run only through this instantiation, once for each library in the list.
INSTANTIATE_TEST_SUITE_P(Lib, RendererSkinTest, YTEST_RENDERER_LIBRARIES, RendererLibName());
