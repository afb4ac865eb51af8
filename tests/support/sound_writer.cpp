// sound_writer.cpp -- WAV chunks written byte by byte, and the test signal
// encoded with libvorbisenc and libogg, libopusenc and libmp3lame.
#include "support/sound_writer.h"

#include <lame/lame.h>
#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// ===========================================================================
// WAV
// ===========================================================================

static void SND_PutLE(std::string &out, uint32_t v, int bytes) {
    // Writes the lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes 34
    // 12. Bits above the requested width are dropped.
    for (int i = 0; i < bytes; i++) out.push_back((char)((v >> (8 * i)) & 0xff));
}

std::string WAV_Chunk(const char *tag, const std::string &body, int64_t declaredLength) {
    // Exactly four characters are read from tag, so shorter names need padding, as in "fmt ".
    std::string out(tag, 4);
    // A negative length means the body's real size. Any other value, 0 included, is written as
    // given while the body stays whole, which lets a test build a chunk whose header disagrees
    // with its content.
    SND_PutLE(out, (uint32_t)(declaredLength < 0 ? (int64_t)body.size() : declaredLength), 4);
    out += body;
    // RIFF chunks start on even offsets. The pad byte follows the real body size and isn't counted
    // in the length: a 3-byte body declares 3 and takes 12 bytes in all.
    if (body.size() & 1) out.push_back(0);
    return out;
}

std::string WAV_FmtChunk(const wavFormat_t &fmt) {
    // A zero blockAlign or byteRate asks for the derived value. Two channels of 16 bits give 4
    // bytes a frame, and at 44100 Hz that makes 176400 bytes a second. A block align given by the
    // test also feeds the derived byte rate.
    const uint32_t align = fmt.blockAlign ? fmt.blockAlign : (uint32_t)fmt.channels * (fmt.bits / 8);
    std::string body;
    SND_PutLE(body, fmt.formatTag, 2);
    SND_PutLE(body, fmt.channels, 2);
    SND_PutLE(body, fmt.rate, 4);
    SND_PutLE(body, fmt.byteRate ? fmt.byteRate : fmt.rate * align, 4);
    SND_PutLE(body, align, 2);
    SND_PutLE(body, fmt.bits, 2);
    // The extra bytes are part of the body, so the chunk length includes them.
    return WAV_Chunk("fmt ", body + fmt.extra);
}

std::string WAV_File(const std::vector<std::string> &chunks) {
    std::string body = "WAVE";
    for (const std::string &c : chunks) body += c;
    std::string out = "RIFF";
    // The length covers "WAVE" and the chunks but not the 8 bytes before them, so a file without
    // chunks declares 4. It counts the bytes present, whatever lengths the chunks declare.
    SND_PutLE(out, (uint32_t)body.size(), 4);
    return out + body;
}

std::string WAV_Make(const wavFormat_t &fmt, const std::string &pcm) { return WAV_File({WAV_FmtChunk(fmt), WAV_Chunk("data", pcm)}); }

// ===========================================================================
// signal
// ===========================================================================

static int16_t SND_SignalSample(int frame, int channel, int rate) {
    // Channel 0 carries 440 Hz, channel 1 880 Hz and so on, so swapped or mixed channels can be
    // told apart. The peak of 8000 stays well inside 16 bits.
    return (int16_t)lrint(8000.0 * sin(2.0 * M_PI * 440.0 * (channel + 1) * frame / rate));
}

std::string SND_Signal(int frames, int channels, int rate) {
    std::string out;
    out.reserve((size_t)frames * channels * 2);
    for (int i = 0; i < frames; i++) {
        // The cast keeps the two's complement bits, so -1 is written as ff ff.
        for (int c = 0; c < channels; c++) SND_PutLE(out, (uint16_t)SND_SignalSample(i, c, rate), 2);
    }
    return out;
}

// The same interleaved signal as SND_Signal, but as native integers for the encoders instead of
// little-endian bytes.
static std::vector<int16_t> SND_SignalSamples(int frames, int channels, int rate) {
    std::vector<int16_t> pcm((size_t)frames * channels);
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) pcm[(size_t)i * channels + c] = SND_SignalSample(i, c, rate);
    }
    return pcm;
}

// ===========================================================================
// Ogg Vorbis
// ===========================================================================

static void SND_AppendPage(std::string &out, const ogg_page &page) {
    // libogg keeps a page's header and body in separate buffers of its own, so both are copied out
    // before the next call on the stream.
    out.append((const char *)page.header, (size_t)page.header_len);
    out.append((const char *)page.body, (size_t)page.body_len);
}

std::string SND_EncodeVorbis(int channels, int rate, int frames, int serial) {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    ogg_page page;
    ogg_packet packet, comments, codebooks;
    std::string out;

    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        // Nothing but vi has been set up yet, so it is all there is to clear.
        vorbis_info_clear(&vi);
        return "";
    }
    vorbis_comment_init(&vc);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, serial);
    vorbis_analysis_headerout(&vd, &vc, &packet, &comments, &codebooks);
    // A Vorbis stream must open with these three packets in this order. The flush after them
    // closes their page, so that audio begins on a new one.
    ogg_stream_packetin(&os, &packet);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    while (ogg_stream_flush(&os, &page)) SND_AppendPage(out, page);

    std::vector<int16_t> pcm = SND_SignalSamples(frames, channels, rate);
    const int block = 1024;
    // The condition includes done == frames to allow one last pass with n at 0. For 2048 frames
    // the passes take 1024, 1024 and 0; for no frames there is just the closing pass.
    for (int done = 0; done <= frames;) {
        const int n = frames - done < block ? frames - done : block;
        if (n > 0) {
            float **buf = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; i++) {
                // The encoder wants one float array per channel in -1..1, so the interleaved
                // samples are split and scaled.
                for (int c = 0; c < channels; c++) buf[c][i] = pcm[(size_t)(done + i) * channels + c] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&vd, n);  // 0 marks the end
        // One write may complete no block or several, so blocks, packets and pages are each
        // drained until none is ready. Packets left in an unfinished page wait for the flush after
        // the loop.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) SND_AppendPage(out, page);
            }
        }
        // Without this the closing pass would repeat forever, since done no longer grows.
        if (n == 0) break;
        done += n;
    }
    while (ogg_stream_flush(&os, &page)) SND_AppendPage(out, page);

    // Taken down in reverse order of setup: the block and analysis state refer to structures
    // initialised before them, so vi goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// ===========================================================================
// Ogg Opus
// ===========================================================================

static int SND_OpusWrite(void *user, const unsigned char *ptr, opus_int32 len) {
    ((std::string *)user)->append((const char *)ptr, (size_t)len);
    // Zero tells libopusenc that the write succeeded.
    return 0;
}

// Nothing to close, as the output string belongs to SND_EncodeOpus.
static int SND_OpusClose(void *user) { return 0; }

std::string SND_EncodeOpus(int channels, int rate, int frames) {
    OpusEncCallbacks callbacks = {SND_OpusWrite, SND_OpusClose};
    std::string out;
    int error = 0;
    OggOpusComments *comments = ope_comments_create();
    // Mapping family 0 covers only mono and stereo; more channels need family 1. The callbacks
    // append to out, which therefore has to outlive enc.
    OggOpusEnc *enc = ope_encoder_create_callbacks(&callbacks, &out, comments, rate, channels, channels > 2 ? 1 : 0, &error);
    // Released before the check, so a failed creation doesn't leak the comments.
    ope_comments_destroy(comments);
    if (!enc) return "";
    std::vector<int16_t> pcm = SND_SignalSamples(frames, channels, rate);
    // The drain pushes out audio the encoder still buffers and is skipped when the write fails.
    // Output written before a failure is discarded below.
    bool ok = ope_encoder_write(enc, pcm.data(), frames) == OPE_OK && ope_encoder_drain(enc) == OPE_OK;
    ope_encoder_destroy(enc);
    return ok ? out : "";
}

// ===========================================================================
// MP3
// ===========================================================================

std::string SND_EncodeMp3(int channels, int rate, int frames) {
    lame_global_flags *gf = lame_init();
    if (!gf) return "";
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    // The output rate is set to the input's, so LAME doesn't pick another and resample.
    lame_set_out_samplerate(gf, rate);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, rate < 32000 ? 64 : 128);
    // Leaving out the info frame and ID3 tags makes the output begin with an audio frame.
    // SND_Mp3CountFrames needs that, since it stops at the first bytes that aren't a frame header.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    std::string out;
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return "";
    }
    std::vector<int16_t> pcm = SND_SignalSamples(frames, channels, rate);
    // LAME's stated worst case is 1.25 bytes per sample plus 7200; the rest is headroom. 1152
    // frames give 25024 bytes.
    std::vector<unsigned char> buf((size_t)frames * 5 / 4 + 7200 + 16384);
    // The interleaved call expects two channels, so mono goes through the split call with the same
    // samples for left and right.
    int n = channels == 1 ? lame_encode_buffer(gf, pcm.data(), pcm.data(), frames, buf.data(), (int)buf.size())
                          : lame_encode_buffer_interleaved(gf, pcm.data(), frames, buf.data(), (int)buf.size());
    if (n >= 0) out.append((const char *)buf.data(), (size_t)n);
    // The flush reuses buf, so the first output must already have been appended. After an encoding
    // error it is skipped and m is -1, which makes the result empty.
    int m = n >= 0 ? lame_encode_flush(gf, buf.data(), (int)buf.size()) : -1;
    if (m > 0) out.append((const char *)buf.data(), (size_t)m);
    lame_close(gf);
    return n >= 0 && m >= 0 ? out : "";
}

std::string SND_Mp3LayerIIFrames(int n) {
    // MPEG-1, Layer II, no CRC; 128 kbit/s, 44100 Hz; stereo
    const int length = 144 * 128000 / 44100;
    // The division gives 417 bytes, the length SND_Mp3CountFrames works out from this header.
    // Everything after the four header bytes stays zero.
    std::string frame(length, '\0');
    frame[0] = (char)0xff;
    frame[1] = (char)0xfd;
    frame[2] = (char)0x80;
    frame[3] = (char)0x00;
    std::string out;
    for (int i = 0; i < n; i++) out += frame;
    return out;
}

// Walks from header to header by the computed frame lengths and doesn't search for a sync, so
// leading tags give 0 and foreign bytes end the count.
int SND_Mp3CountFrames(const std::string &file) {
    static const int bitrates[2][3][16] = {// MPEG-1: layers I, II, III
                                           {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                            {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                           // MPEG-2 and 2.5
                                           {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    // Indexed by the header's two version bits: 0 is MPEG-2.5, 2 is MPEG-2 and 3 is MPEG-1. Row 1
    // is reserved, and its zeros end the walk.
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const unsigned char *p = (const unsigned char *)file.data();
    size_t pos = 0;
    int count = 0;
    // Four bytes must remain for a header, and its first eleven bits must be set.
    while (pos + 4 <= file.size() && p[pos] == 0xff && (p[pos + 1] & 0xe0) == 0xe0) {
        // The layer bits count downwards: 3 is Layer I, 2 is Layer II and 1 is Layer III.
        const int version = (p[pos + 1] >> 3) & 3, layer = 4 - ((p[pos + 1] >> 1) & 3);
        const int bitrate = bitrates[version == 3 ? 0 : 1][layer - 1][p[pos + 2] >> 4] * 1000;
        const int rate = rates[version][(p[pos + 2] >> 2) & 3];
        const int padding = (p[pos + 2] >> 1) & 1;
        if (layer == 4 || !bitrate || !rate) break;
        int length;
        if (layer == 1)
            length = (12 * bitrate / rate + padding) * 4;
        else if (layer == 3 && version != 3)
            length = 72 * bitrate / rate + padding;
        else
            length = 144 * bitrate / rate + padding;
        // Only the header has to fit, so a last frame with its body cut short is still counted.
        pos += (size_t)length;
        count++;
    }
    return count;
}
