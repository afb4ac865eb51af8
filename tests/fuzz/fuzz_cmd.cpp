// fuzz_cmd.cpp -- the command buffer and the command-line tokenizers on any
// text, as a configuration file, a console line or a server's text reaches
// them: queued and executed (comments, quotes, ';', "wait", "vstr", the
// variable commands), and tokenized with and without quotes.
//
// Input: one byte choosing how the text enters the buffer (added, inserted,
// executed at once), then the text. The core starts afresh for each input,
// so no variable or alias outlives it.
#include "fuzz/fuzz.h"

// Reads every argument form of the current line, as command handlers do.
static void FZ_WalkArgs(void) {
    static char buffer[MAX_STRING_CHARS];
    int argc = Cmd_Argc();
    volatile size_t sum = 0;
    for (int i = 0; i <= argc; i++) {
        sum = sum + strlen(Cmd_Argv(i)) + strlen(Cmd_ArgsFrom(i));
        Cmd_ArgvBuffer(i, buffer, 1 + i % sizeof(buffer));
    }
    Cmd_ArgsBuffer(buffer, sizeof(buffer));
    sum = sum + strlen(Cmd_Args()) + strlen(Cmd_Cmd());
}

static void FZ_Command_f(void) {
    FZ_WalkArgs();
    Cmd_Args_Sanitize();
    FZ_WalkArgs();
}

static void FZ_StartCmdCore(void) {
    FZ_StartCore(false);
    // files stay out of it: a configuration's "exec" is the file system's matter
    Cmd_RemoveCommand("exec");
    Cmd_RemoveCommand("execq");
    // "set com_buildScript 1" would make every dropped error fatal
    Cvar_Get("com_buildScript", "0", CVAR_INIT);
    Cmd_AddCommand("fz", FZ_Command_f);
}

void FZ_Init(void) { FZ_StartCmdCore(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_CMD_BUFFER + 16) return 0;
    int how = data[0] % 3;
    char *text = (char *)malloc(size);  // exactly the text and its zero
    memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;

    TH_StopCore();
    FZ_StartCmdCore();
    FZ_DropOnly("command text", [&] {
        Cmd_TokenizeString(text);
        FZ_WalkArgs();
        Cmd_TokenizeStringIgnoreQuotes(text);
        FZ_WalkArgs();

        if (how == 0) Cbuf_AddText(text);
        else if (how == 1) Cbuf_InsertText(text);
        else Cbuf_ExecuteText(EXEC_NOW, text);
        // a few frames, so that text left by "wait" runs too
        for (int frame = 0; frame < 4; frame++) Cbuf_Execute();
    });
    free(text);
    return 0;
}

void FZ_WriteSeeds(void) {
    const char *texts[] = {
        "set a 1; set b \"two words\"; vstr b\n",
        "seta name \"Player\" // comment ; not a command\nfz one \"two three\" four\n",
        "set loop \"vstr loop\"; vstr loop",
        "/* block\n comment */ echo visible; wait 2; echo later\r\nfz \"unterminated",
        "toggle t 1 2 3; reset t; unset t; cvar_modified; cvarlist *; cmdlist f*",
        "fz \"a;b\" c;d \x01\x7f \"\\n\"",
        "sets srv \"\\name\\x\" ; setu u 1 ; print srv ; cvar_restart",
    };
    int n = 0;
    for (const char *text : texts) {
        for (char how = 0; how < 3; how++) FZ_Seed(va("cmd%d", n++), std::string(1, how) + text);
    }
}
