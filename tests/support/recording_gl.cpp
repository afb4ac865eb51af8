// recording_gl.cpp -- the recording GL dispatch: one recorder per entry
// point of the ygl lists, made from the pointer's own type.
#include "support/recording_gl.h"

#include <string.h>

#include <tuple>
#include <type_traits>
#include <vector>

#include "renderer_common/ygl.h"

namespace {

// The entry points in list order; a recorder knows its own by index.
#define RGL_NAME(name) #name,
// The typed list passes a function type along with each name; only the name matters here.
#define RGL_NAME_TYPED(name, type) #name,
// This array and the enum below expand the same lists in the same order, which is what makes
// RGL_glXxx the index of its own name. Both must change together.
const char *const rgl_names[] = {YGL_TYPED(RGL_NAME) YGL_ES_FIXED_1_1(RGL_NAME_TYPED)};
#undef RGL_NAME
#undef RGL_NAME_TYPED

enum {
#define RGL_INDEX(name) RGL_##name,
#define RGL_INDEX_TYPED(name, type) RGL_##name,
    YGL_TYPED(RGL_INDEX) YGL_ES_FIXED_1_1(RGL_INDEX_TYPED) RGL_COUNT
#undef RGL_INDEX
#undef RGL_INDEX_TYPED
};

int rgl_counts[RGL_COUNT];
// Filled by RGL_Install and null before it. Besides serving lookups, these addresses show whether
// a ygl pointer already holds a recorder.
void *rgl_recorders[RGL_COUNT];
void *rgl_real[RGL_COUNT];  // what the pointers held before the install
std::vector<rglCall_t> rgl_log;

// Doubles represent whole numbers exactly up to 2^53, so 32-bit integers, enums and bit masks come
// back unchanged through rglCall_t::Int.
template <typename T>
rglArg_t RGL_Arg(T v) {
    rglArg_t a;
    if constexpr (std::is_pointer_v<T>)
        a.pointer = (const void *)v;
    else
        a.value = (double)v;
    return a;
}
// One counter serves generated names, shaders and programs, so no two kinds share a number.
// Neither RGL_Clear nor RGL_ResetDriver sets it back; tests should not expect names to restart at
// 1.
GLuint rgl_nextTexture = 1;

// Answers of the queries a renderer start makes.
void RGL_GenNames(GLsizei n, GLuint *names) {
    for (GLsizei i = 0; i < n && names; i++) names[i] = rgl_nextTexture++;
}
void RGL_Integer(GLenum pname, GLint *v) {
    if (!v) return;
    // The table goes first and can replace even the built-in answers below, but an override fills
    // only v[0], also for queries with several values.
    auto it = rglDriver.integers.find(pname);
    if (it != rglDriver.integers.end()) {
        v[0] = it->second;
        return;
    }
    switch (pname) {
        case GL_MAX_TEXTURE_SIZE:
            v[0] = 2048;
            break;
        case GL_VIEWPORT:
        case GL_SCISSOR_BOX:
            // These two queries return four integers, so all four are written; otherwise the
            // caller would read leftovers.
            memset(v, 0, 4 * sizeof(GLint));
            break;
        default:
            v[0] = 0;
            break;
    }
}
const GLubyte *RGL_String(GLenum name) {
    switch (name) {
        // The pointer leads into the table's own string and holds only until that string is
        // changed or the driver is reset.
        case GL_VERSION:
            return (const GLubyte *)rglDriver.version.c_str();
        case GL_VENDOR:
            return (const GLubyte *)rglDriver.vendor.c_str();
        case GL_RENDERER:
            return (const GLubyte *)rglDriver.renderer.c_str();
        case GL_SHADING_LANGUAGE_VERSION:
            return (const GLubyte *)rglDriver.glslVersion.c_str();
        default:
            return (const GLubyte *)"";
    }
}

// Shader and program answers of the driver table.
void RGL_ObjectInteger(GLuint, GLenum pname, GLint *v) {
    if (!v) return;
    // The object's number is ignored: all shaders and programs share one set of answers.
    auto it = rglDriver.objectIntegers.find(pname);
    if (it != rglDriver.objectIntegers.end())
        v[0] = it->second;
    else if (pname == GL_INFO_LOG_LENGTH)
        v[0] = rglDriver.infoLog.empty() ? 0 : (GLint)rglDriver.infoLog.size() + 1;
    else if (pname == GL_SHADER_SOURCE_LENGTH)
        v[0] = rglDriver.shaderSource.empty() ? 0 : (GLint)rglDriver.shaderSource.size() + 1;
    else
        v[0] = 0;
}
void RGL_Text(const std::string &text, GLsizei bufSize, GLsizei *length, GLchar *buffer) {
    if (!buffer || bufSize <= 0) return;
    // Leaves room for the zero: with bufSize 4, "error" is cut to "err" and the reported length is
    // 3, which excludes the zero.
    size_t n = text.size() < (size_t)bufSize - 1 ? text.size() : (size_t)bufSize - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    if (length) *length = (GLsizei)n;
}
GLint RGL_UniformLocation(GLuint, const GLchar *name) {
    auto it = rglDriver.uniformLocations.find(name ? name : "");
    return it == rglDriver.uniformLocations.end() ? -1 : it->second;
}

// Declared without a body, so an entry point whose type does not match the function-pointer form
// below fails to compile.
template <int N, typename F>
struct rglRecorder;

template <int N, typename R, typename... A>
struct rglRecorder<N, R(APIENTRY *)(A...)> {
    // GL functions carry no user data, so the index is a template argument: each entry point gets
    // its own function, even where signatures are equal. A call is counted, logged and shown to
    // onCall before it is answered, either by the real pointer or from the table.
    static R APIENTRY Call(A... args) {
        rgl_counts[N]++;
        // Beyond the limit only the log stops growing; the count above and onCall below carry on.
        if (rgl_log.size() < rglLogLimit) rgl_log.push_back(rglCall_t{rgl_names[N], {RGL_Arg(args)...}});
        if (rglDriver.onCall) rglDriver.onCall(rglCall_t{rgl_names[N], {RGL_Arg(args)...}});
        // The comparison with the recorder keeps a forwarded call from ending up in this same
        // function forever.
        if (rglDriver.forward && rgl_real[N] && rgl_real[N] != rgl_recorders[N])
            return ((R(APIENTRY *)(A...))rgl_real[N])(args...);
        // if constexpr is needed here: the helper call is compiled only for the listed entry
        // points, as other argument lists would not fit it.
        if constexpr (N == RGL_glGenTextures || N == RGL_glGenBuffers || N == RGL_glGenQueries || N == RGL_glGenFramebuffers ||
                      N == RGL_glGenRenderbuffers || N == RGL_glGenVertexArrays)
            RGL_GenNames(args...);
        if constexpr (N == RGL_glGetIntegerv) RGL_Integer(args...);
        if constexpr (N == RGL_glGetShaderiv || N == RGL_glGetProgramiv) RGL_ObjectInteger(args...);
        if constexpr (N == RGL_glGetShaderInfoLog || N == RGL_glGetProgramInfoLog) {
            auto t = std::make_tuple(args...);
            // Elements 1 to 3 are the buffer size, the length pointer and the buffer; element 0,
            // the object, plays no part.
            RGL_Text(rglDriver.infoLog, std::get<1>(t), std::get<2>(t), std::get<3>(t));
        }
        if constexpr (N == RGL_glGetShaderSource) {
            auto t = std::make_tuple(args...);
            RGL_Text(rglDriver.shaderSource, std::get<1>(t), std::get<2>(t), std::get<3>(t));
        }
        if constexpr (N == RGL_glGetUniformLocation) return RGL_UniformLocation(args...);
        if constexpr (N == RGL_glGetString) return RGL_String(args...);
        if constexpr (N == RGL_glGetError) {
            GLenum error = rglDriver.error;
            // Cleared once read, so a caller looping on glGetError until it gets zero comes to an
            // end.
            rglDriver.error = 0;
            return error;
        }
        if constexpr (N == RGL_glCreateProgram || N == RGL_glCreateShader) return (R)rgl_nextTexture++;
        if constexpr (N == RGL_glCheckFramebufferStatus) return (R)rglDriver.framebufferStatus;
        // Other entry points with a result answer zero, false or null.
        if constexpr (!std::is_void_v<R> && N != RGL_glGetString && N != RGL_glGetError && N != RGL_glGetUniformLocation)
            return R{};
    }
};

}  // namespace

rglDriver_t rglDriver;
size_t rglLogLimit = 1u << 16;

// Also switches off forwarding and removes onCall, since both live in the table; counts, log and
// installed pointers stay.
void RGL_ResetDriver(void) { rglDriver = rglDriver_t{}; }

bool RGL_ExtensionSupported(const char *name) { return rglDriver.extensions.count(name) != 0; }

void *RGL_GetProcAddress(const char *name) {
    // Checked before the search, so a test can hide an entry point that does have a recorder.
    if (rglDriver.missingProcs.count(name)) return nullptr;
    for (int i = 0; i < RGL_COUNT; i++)
        if (!strcmp(rgl_names[i], name)) return rgl_recorders[i];
    return nullptr;
}

// Saving must come before setting, because setting overwrites the pointers that forwarding needs.
// The driver table is left alone, so it can be filled before or after this call.
void RGL_Install(void) {
    // A second install keeps the real pointers of the first.
#define RGL_SAVE(name) \
    if ((void *)y##name != rgl_recorders[RGL_##name]) rgl_real[RGL_##name] = (void *)y##name;
#define RGL_SAVE_TYPED(name, type) \
    if ((void *)y##name != rgl_recorders[RGL_##name]) rgl_real[RGL_##name] = (void *)y##name;
    YGL_TYPED(RGL_SAVE)
    YGL_ES_FIXED_1_1(RGL_SAVE_TYPED)
#undef RGL_SAVE
#undef RGL_SAVE_TYPED
#define RGL_SET(name) rgl_recorders[RGL_##name] = (void *)(y##name = rglRecorder<RGL_##name, decltype(&name)>::Call);
#define RGL_SET_TYPED(name, type) rgl_recorders[RGL_##name] = (void *)(y##name = rglRecorder<RGL_##name, type>::Call);
    YGL_TYPED(RGL_SET)
    YGL_ES_FIXED_1_1(RGL_SET_TYPED)
#undef RGL_SET
#undef RGL_SET_TYPED
    RGL_Clear();
}

// An unknown or misspelt name also gives 0, just like an entry point that was not called.
int RGL_Calls(const char *name) {
    for (int i = 0; i < RGL_COUNT; i++)
        if (!strcmp(rgl_names[i], name)) return rgl_counts[i];
    return 0;
}

std::map<std::string, int> RGL_AllCalls(void) {
    std::map<std::string, int> calls;
    for (int i = 0; i < RGL_COUNT; i++)
        if (rgl_counts[i]) calls[rgl_names[i]] = rgl_counts[i];
    return calls;
}

void RGL_Clear(void) {
    memset(rgl_counts, 0, sizeof(rgl_counts));
    rgl_log.clear();
}

// Returns the live log, not a copy: later GL calls extend it and RGL_Clear empties it, so
// references to its elements should not be kept across either.
const std::vector<rglCall_t> &RGL_Log(void) { return rgl_log; }

std::vector<rglCall_t> RGL_CallsOf(const char *name) {
    std::vector<rglCall_t> calls;
    for (const rglCall_t &c : rgl_log)
        if (!strcmp(c.name, name)) calls.push_back(c);
    return calls;
}

std::vector<std::string> RGL_Sequence(const std::set<std::string> &only) {
    std::vector<std::string> names;
    // Reads the capped log, so calls past rglLogLimit are absent here although RGL_Calls counts
    // them.
    for (const rglCall_t &c : rgl_log)
        if (only.empty() || only.count(c.name)) names.push_back(c.name);
    return names;
}
