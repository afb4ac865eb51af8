// The GLSL library's frame on the offscreen context: the records a frame's
// start queues (read from the command buffer before the frame ends), the
// stereo checks, overdraw measurement, GL errors at the start, the r_speeds
// lines, the size limit of a request, this library's own records, and the
// JPEG screenshot and raw video frame of its back end.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include "renderergl2/gl2_fixture.h"

namespace {

// One queued record: its id and where it starts.
struct queued_t {
    int id;
    // Points into the command buffer and is no copy, so it has to be read before the frame ends
    // and the buffer is used again.
    const byte *at;
};

// Records carry no length, so the walk in Queued needs the size for each id. 0 stands for an id
// that is not listed here and ends that walk.
int RecordSize(int id) {
    switch (id) {
    case RCMD_SET_COLOR: return sizeof(setColorCommand_t);
    case RCMD_STRETCH_PIC: return sizeof(stretchPicCommand_t);
    case RCMD_DRAW_SURFS: return sizeof(drawSurfsCommand_t);
    case RCMD_DRAW_BUFFER: return sizeof(drawBufferCommand_t);
    case RCMD_SWAP_BUFFERS: return sizeof(swapBuffersCommand_t);
    case RCMD_SCREENSHOT: return sizeof(screenshotCommand_t);
    case RCMD_VIDEO_FRAME: return sizeof(videoFrameCommand_t);
    case RCMD_COLOR_MASK: return sizeof(colorMaskCommand_t);
    case RCMD_CLEAR_DEPTH: return sizeof(clearDepthCommand_t);
    case RCMD_CAPTURE_SHADOWMAP: return sizeof(capShadowmapCommand_t);
    case RCMD_POSTPROCESS: return sizeof(postProcessCommand_t);
    case RCMD_EXPORT_CUBEMAPS: return sizeof(exportCubemapsCommand_t);
    default: return 0;
    }
}

// The records queued so far in this frame.
std::vector<queued_t> Queued(void) {
    std::vector<queued_t> records;
    const renderCommandList_t &list = backEndData->commands;
    // Steps from record to record: the size of the one just pushed is added and the sum padded, as
    // the records lie at padded offsets. The step runs after the body, so back() is valid there.
    for (int at = 0; at < list.used; at = R_PadCommandSize(at + RecordSize(records.back().id))) {
        int id;
        // Each record begins with its id, copied out because the buffer is plain bytes.
        memcpy(&id, list.cmds + at, sizeof(id));
        records.push_back({id, list.cmds + at});
        // Without a size the walk could not move past this record. It is pushed before the stop,
        // so a comparison of ids still shows it.
        if (!RecordSize(id)) break;
    }
    return records;
}

std::vector<int> QueuedIds(void) {
    std::vector<int> ids;
    for (const queued_t &q : Queued()) ids.push_back(q.id);
    return ids;
}

// Only for a record whose id is RCMD_COLOR_MASK, as the bytes are cast unchecked. The result has
// one digit each for red, green, blue and alpha, with 1 for a channel that is written.
std::string Mask(const queued_t &q) {
    const colorMaskCommand_t *cmd = (const colorMaskCommand_t *)q.at;
    std::string s;
    for (GLboolean b : cmd->rgba) s += b ? '1' : '0';
    return s;
}

// What the client's AVI writer was handed.
std::vector<std::string> aviFrames;
// A free function filling a global list, because the import table takes a plain function pointer.
// The size is passed along since pixel data contains zero bytes, and the copy outlives the
// caller's buffer.
void GL2_WriteAVIVideoFrame(const byte *buffer, int size) { aviFrames.emplace_back((const char *)buffer, size); }

}  // namespace

// Tests start after one complete frame, so the work that only a first frame does cannot disturb
// the records or the output they compare.
class GL2FrameTest : public GL2StaticTest {
   protected:
    void SetUp() override {
        GL2StaticTest::SetUp();
        Register();
        Frame();  // the first applies the texture mode and gamma
    }
};

TEST_F(GL2FrameTest, StereoFramesMustMatchTheContext) {
    thError_t e = Caught([this] { rx->BeginFrame(STEREO_LEFT); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
    // The frame is ended although its start failed, so that the next BeginFrame does not follow an
    // unfinished one. The other tests that provoke an error do the same.
    rx->EndFrame(nullptr, nullptr);

    // a stereo context: the eyes' back buffers, and no centre eye
    glConfig.stereoFlag = qtrue;
    // Only the flag says stereo, the context is unchanged. That is enough here, because the check
    // reads the queued record and not the GL.
    rx->BeginFrame(STEREO_RIGHT);
    std::vector<queued_t> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(((const drawBufferCommand_t *)q[0].at)->buffer, GL_BACK_RIGHT);
    rx->EndFrame(nullptr, nullptr);
    e = Caught([this] { rx->BeginFrame(STEREO_CENTER); });
    // Restored as soon as the error is caught, so the closing EndFrame and the teardown see the
    // true value again.
    glConfig.stereoFlag = qfalse;
    EXPECT_STREQ(e.text, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0");
    rx->EndFrame(nullptr, nullptr);
}

TEST_F(GL2FrameTest, AnaglyphEyesQueueTheirBuffersAndMasks) {
    ASSERT_TRUE(glRefConfig.useFramebuffers);
    // writes of red, green, blue and alpha for the left and the right eye
    const char *masks[8][2] = {{"1001", "0111"}, {"1001", "0011"}, {"1001", "0101"}, {"0101", "1011"},
                               {"0111", "1001"}, {"0011", "1001"}, {"0101", "1001"}, {"1011", "0101"}};
    // Modes 5 to 8 are modes 1 to 4 with the eyes exchanged: mode 3 has 1001 and 0101, mode 7 has
    // 0101 and 1001. Alpha is written in all of them.
    for (int mode = 1; mode <= 8; mode++) {
        SCOPED_TRACE(mode);
        Cvar_Set("r_anaglyphMode", std::to_string(mode).c_str());
        rx->BeginFrame(STEREO_LEFT);
        std::vector<queued_t> q = Queued();
        ASSERT_EQ(QueuedIds(), (std::vector<int>{RCMD_DRAW_BUFFER, RCMD_COLOR_MASK}));
        EXPECT_EQ(Mask(q[1]), masks[mode - 1][0]);
        rx->EndFrame(nullptr, nullptr);
        // the right eye draws over the left one's colours: only depth is cleared
        rx->BeginFrame(STEREO_RIGHT);
        // Read again because the records of the left eye's frame are gone once that frame has
        // ended.
        q = Queued();
        ASSERT_EQ(QueuedIds(), (std::vector<int>{RCMD_CLEAR_DEPTH, RCMD_COLOR_MASK}));
        EXPECT_EQ(Mask(q[1]), masks[mode - 1][1]);
        // The mask reaches the back end only when the records run, so colorMask can be checked
        // only after this call. For mode 3 the right eye's 0101 becomes 1, 0, 1, 0 there.
        rx->EndFrame(nullptr, nullptr);
        // the back end keeps the inverse of the mask for its depth pre-pass
        for (int c = 0; c < 4; c++) EXPECT_EQ(backEnd.colorMask[c], masks[mode - 1][1][c] == '0') << c;
    }

    // 3 then 0: every channel is written again
    Cvar_Set("r_anaglyphMode", "3");
    // Leaves the GL with a partial write mask, which the following frame start has to undo.
    Frame(STEREO_RIGHT);
    EXPECT_EQ(GLWriteMask(), "0101");
    Cvar_Set("r_anaglyphMode", "0");
    rx->BeginFrame(STEREO_CENTER);
    EXPECT_EQ(QueuedIds(), (std::vector<int>{RCMD_DRAW_BUFFER}));
    // Checked before EndFrame and with no mask record queued: switching the mode off resets the
    // mask directly at the frame's start.
    EXPECT_EQ(GLWriteMask(), "1111");
    for (int c = 0; c < 4; c++) EXPECT_EQ(backEnd.colorMask[c], 0);
    rx->EndFrame(nullptr, nullptr);
}

TEST_F(GL2FrameTest, TheDrawBufferSettingIgnoresCase) {
    // Case does not matter but the whole name does: "front" is not GL_FRONT, and a value that is
    // not recognised falls back to the back buffer.
    struct {
        const char *setting;
        int buffer;
    } cases[] = {{"GL_BACK", GL_BACK}, {"gl_front", GL_FRONT}, {"GL_FRONT", GL_FRONT}, {"front", GL_BACK}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        Cvar_Set("r_drawBuffer", c.setting);
        rx->BeginFrame(STEREO_CENTER);
        std::vector<queued_t> q = Queued();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(((const drawBufferCommand_t *)q[0].at)->buffer, c.buffer);
        rx->EndFrame(nullptr, nullptr);
        // After the frame has ended the record has run, so the GL itself must now name the chosen
        // buffer.
        EXPECT_EQ(GLInteger(GL_DRAW_BUFFER), c.buffer);
    }
}

TEST_F(GL2FrameTest, OverdrawMeasurementNeedsTheStencilToItself) {
    // enough stencil bits: the stencil counts every drawn pixel
    Cvar_Set("r_measureOverdraw", "1");
    // Frame returns what was printed, so an empty string means that no warning was given.
    EXPECT_EQ(Frame(), "");
    EXPECT_TRUE(GLEnabled(GL_STENCIL_TEST));
    Cvar_Set("r_measureOverdraw", "0");
    Frame();
    EXPECT_FALSE(GLEnabled(GL_STENCIL_TEST));

    struct {
        // Each row breaks one condition alone: no stencil bits with cg_shadows 1, then 8 bits with
        // cg_shadows 2, which claims the stencil for shadows.
        int stencilBits;
        const char *shadows, *warning;
    } cases[] = {
        {0, "1", "Warning: not enough stencil bits to measure overdraw: 0\n"},
        {8, "2", "Warning: stencil shadows and overdraw measurement are mutually exclusive\n"},
    };
    // The rows overwrite the real count, which is put back at the end for whatever runs later in
    // this context.
    const int bits = glConfig.stencilBitCount;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning);
        glConfig.stencilBitCount = c.stencilBits;
        Cvar_Set("cg_shadows", c.shadows);
        Cvar_Set("r_measureOverdraw", "1");
        EXPECT_EQ(Frame(), c.warning);
        // The library turns its own setting off after a refusal. If it did not, the warning would
        // come again in every frame.
        EXPECT_EQ(Cvar_VariableIntegerValue("r_measureOverdraw"), 0);
        EXPECT_EQ(Frame(), "");  // said once: the setting is off now
        EXPECT_FALSE(GLEnabled(GL_STENCIL_TEST));
    }
    glConfig.stencilBitCount = bits;
}

TEST_F(GL2FrameTest, APendingGLErrorIsFatalUnlessIgnored) {
    // Called straight from the driver, past the library, to leave an error pending for the next
    // frame's start to find.
    auto enable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glEnable");
    Cvar_Set("r_ignoreGLErrors", "1");
    enable(0xFFFF);  // GL_INVALID_ENUM
    thError_t e = Caught([this] { Frame(); });
    EXPECT_FALSE(e.raised) << e.text;
    // The ignored error may still be pending. It is read away here so that the second half starts
    // with exactly the one it causes itself.
    yglGetError();

    Cvar_Set("r_ignoreGLErrors", "0");
    enable(0xFFFF);
    e = Caught([this] { rx->BeginFrame(STEREO_CENTER); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "RE_BeginFrame() - glGetError() failed (0x500)!");
    rx->EndFrame(nullptr, nullptr);
    // Reading an error clears it in the GL, so a frame after the fatal one starts normally.
    EXPECT_EQ(Caught([this] { Frame(); }).raised, false);  // read once, the error is gone
}

TEST_F(GL2FrameTest, SpeedsPrintTheirLinesAndClearTheCounters) {
    // Run again for each case, since each printing clears the counters.
    auto fill = [] {
        frontEndCounters_t &f = tr.pc;
        // Filled in declaration order with 15 different numbers, so a line that prints the wrong
        // field shows a wrong number. A field added to or moved in the struct shifts the expected
        // lines.
        f = frontEndCounters_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        backEndCounters_t &b = backEnd.pc;
        b = backEndCounters_t{};
        // Indexes are printed as triangles, three to each: 30 and 60 appear as 10/20 tris, and the
        // 27 dynamic light indexes below as 9.
        b.c_surfaces = 20, b.c_shaders = 21, b.c_vertexes = 22, b.c_indexes = 30, b.c_totalIndexes = 60;
        b.c_surfBatches = 23, b.c_dlightVertexes = 24, b.c_dlightIndexes = 27;
        b.c_flareAdds = 25, b.c_flareTests = 26, b.c_flareRenders = 28;
        b.c_staticVaoDraws = 31, b.c_dynamicVaoDraws = 32, b.c_glslShaderBinds = 33;
        b.c_genericDraws = 34, b.c_lightallDraws = 35, b.c_fogDraws = 36, b.c_dlightDraws = 37;
        b.msec = 9;
        tr.viewCluster = 17;
        // The fraction is there to show that the distance is printed without it, as 2048.
        tr.viewParms.zFar = 2048.4f;
    };
    struct {
        int speeds;
        // False sets the count of dynamic light vertexes to 0, and the line for r_speeds 4 must
        // then stay away altogether.
        bool dlightVertexes;
        std::string out;
    } cases[] = {
        {1, true, "21/23/20 shaders/batches/surfs 13 leafs 22 verts 10/20 tris "},
        {2, true,
         "(patch) 1 sin 2 sclip  3 sout 4 bin 5 bclip 6 bout\n(md3) 7 sin 8 sclip  9 sout 10 bin 11 bclip 12 bout\n"},
        {3, true, "viewcluster: 17\n"},
        {4, true, "dlight srf:14  culled:15  verts:24  tris:9\n"},
        {4, false, ""},
        {5, true, "zFar: 2048\n"},
        {6, true, "flare adds:25 tests:26 renders:28\n"},
        {7, true, "VAO draws: static 31 dynamic 32\nGLSL binds: 33  draws: gen 34 light 35 fog 36 dlight 37\n"},
        {8, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speeds);
        Cvar_Set("r_speeds", std::to_string(c.speeds).c_str());
        fill();
        if (!c.dlightVertexes) backEnd.pc.c_dlightVertexes = 0;
        std::string out = TH_Printed([] { R_PerformanceCounters(); });
        if (c.speeds == 1)
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;  // then the texel and overdraw figures
        else
            EXPECT_EQ(out, c.out);
        // Checked for every value, including 8, which prints nothing: the counters must be cleared
        // either way, or they would add up over the frames.
        const frontEndCounters_t frontZero{};
        const backEndCounters_t backZero{};
        EXPECT_EQ(memcmp(&tr.pc, &frontZero, sizeof(frontZero)), 0);
        EXPECT_EQ(memcmp(&backEnd.pc, &backZero, sizeof(backZero)), 0);
    }
}

TEST_F(GL2FrameTest, ARequestLargerThanTheBufferIsFatal) {
    rx->BeginFrame(STEREO_CENTER);
    // A request as large as the whole buffer could not fit even in an empty one, so it is treated
    // as a programming error and not as a full buffer.
    thError_t e = Caught([] { R_GetCommandBuffer(MAX_RENDER_COMMANDS); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "R_GetCommandBuffer: bad size 262144");
    // one that only does not fit now is dropped
    e = Caught([] { EXPECT_EQ(R_GetCommandBuffer(MAX_RENDER_COMMANDS - 8), nullptr); });
    // 262136 bytes pass the size check but do not fit beside what the frame has already queued.
    // The caller gets null and must leave its record out.
    EXPECT_FALSE(e.raised) << e.text;
    rx->EndFrame(nullptr, nullptr);
}

TEST_F(GL2FrameTest, ThisLibrarysRecordsAreQueuedWithTheirFields) {
    rx->BeginFrame(STEREO_CENTER);
    // A side of -1 marks a flat map, and a cube map gives its side, as 4 does in the next call.
    // Both must arrive in the record unchanged.
    R_AddCapShadowmapCmd(3, -1);
    R_AddCapShadowmapCmd(5, 4);
    // These values are set before the post-process record is queued and changed right after it, so
    // 17 and 99 in the record prove that it holds copies and not pointers to tr.
    tr.refdef.x = 17;
    tr.refdef.time = 1234;
    tr.viewParms.viewportWidth = 99;
    R_AddPostProcessCmd();
    tr.refdef.x = 18;  // later front-end work leaves the record alone
    tr.viewParms.viewportWidth = 100;
    Cmd_ExecuteString("exportCubemaps");
    std::vector<queued_t> q = Queued();
    ASSERT_EQ(QueuedIds(), (std::vector<int>{RCMD_DRAW_BUFFER, RCMD_CAPTURE_SHADOWMAP, RCMD_CAPTURE_SHADOWMAP,
                                             RCMD_POSTPROCESS, RCMD_EXPORT_CUBEMAPS}));
    const capShadowmapCommand_t *flat = (const capShadowmapCommand_t *)q[1].at, *cube = (const capShadowmapCommand_t *)q[2].at;
    EXPECT_EQ(flat->map, 3);
    EXPECT_EQ(flat->cubeSide, -1);
    EXPECT_EQ(cube->map, 5);
    EXPECT_EQ(cube->cubeSide, 4);
    const postProcessCommand_t *post = (const postProcessCommand_t *)q[3].at;
    EXPECT_EQ(post->refdef.x, 17);
    EXPECT_EQ(post->refdef.time, 1234);
    EXPECT_EQ(post->viewParms.viewportWidth, 99);
    // The cube map export runs only when the back end reaches its record, so its message appears
    // at the end of the frame and not when the command is typed.
    std::string out = TH_Printed([this] { rx->EndFrame(nullptr, nullptr); });
    EXPECT_EQ(out, "Nothing to export!\n");  // no world, no probes
}

TEST_F(GL2FrameTest, AJpegScreenshotOfTheFrame) {
    // Clears the frame to a known colour, so the decoded picture can be checked without drawing
    // anything.
    Cvar_Set("r_clear", "1");
    rx->BeginFrame(STEREO_CENTER);
    // The command reports the file when the record is queued. The file is read only after
    // EndFrame, when the record has run.
    EXPECT_EQ(Command("screenshotJPEG frame"), "Wrote screenshots/frame.jpg\n");
    rx->EndFrame(nullptr, nullptr);
    const std::string jpeg = HomeFile("screenshots/frame.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG file starts with the bytes FF D8 and ends with FF D9, so a truncated file fails here
    // before it is decoded.
    EXPECT_EQ((uint8_t)jpeg[0], 0xFF);
    EXPECT_EQ((uint8_t)jpeg[1], 0xD8);
    EXPECT_EQ((uint8_t)jpeg[jpeg.size() - 1], 0xD9);
    // the reader sees the cleared frame's magenta
    byte *pixels = nullptr;
    int w = 0, h = 0;
    R_LoadJPG("screenshots/frame.jpg", &pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The centre pixel, four bytes each: (240 x 640 + 320) x 4 = byte 615680. The tolerance of 3
    // allows for JPEG's losses.
    const byte *p = pixels + (240 * w + 320) * 4;
    EXPECT_NEAR(p[0], 255, 3);
    EXPECT_NEAR(p[1], 0, 3);
    EXPECT_NEAR(p[2], 128, 3);
    // R_LoadJPG hands its buffer to the caller, who has to free it.
    ri.Free(pixels);
}

TEST_F(GL2FrameTest, ARawVideoFrameHasRowsPaddedToFourBytes) {
    // The list is global and would otherwise keep frames from an earlier run.
    aviFrames.clear();
    ri.CL_WriteAVIVideoFrame = GL2_WriteAVIVideoFrame;
    // A width of 641 is chosen because its rows need padding: 641 x 3 = 1923 bytes, rounded up to
    // 1924. The capture buffer's 64 spare bytes leave room beyond the bare pixels, and the second
    // buffer holds exactly 8 padded rows.
    std::vector<byte> capture(641 * 3 * 8 + 64), encode(1924 * 8);
    rx->BeginFrame(STEREO_CENTER);
    rx->TakeVideoFrame(641, 8, capture.data(), encode.data(), qfalse);
    // TakeVideoFrame only queues the record. The buffers must stay alive until this call, in which
    // the writer receives the frame.
    rx->EndFrame(nullptr, nullptr);
    ASSERT_EQ(aviFrames.size(), 1u);
    EXPECT_EQ(aviFrames[0].size(), 1924u * 8);  // 1923 bytes of pixels a row, then one of padding
    for (int y = 0; y < 8; y++) EXPECT_EQ(aviFrames[0][y * 1924 + 1923], '\0') << y;
}
