// sv_bot.cpp -- the server's binding to the bot library: the bot cvars, the
// bot frame, bot client slots and the debug polygon drawing.
//
// Without the bot library there are no polygons to draw and nothing to bind.
#include "server/server_local.h"

void SV_BotInitCvars(void) {
    static const struct {
        const char *name, *value;
        int flags;
    } botCvars[] = {
        {"bot_enable", "1", 0},
        {"bot_developer", "0", CVAR_CHEAT},
        {"bot_debug", "0", CVAR_CHEAT},
        {"bot_maxdebugpolys", "2", 0},
        {"bot_groundonly", "1", 0},
        {"bot_reachability", "0", 0},
        {"bot_visualizejumppads", "0", CVAR_CHEAT},
        {"bot_forceclustering", "0", 0},
        {"bot_forcereachability", "0", 0},
        {"bot_forcewrite", "0", 0},
        {"bot_aasoptimize", "0", 0},
        {"bot_saveroutingcache", "0", 0},
        {"bot_thinktime", "100", CVAR_CHEAT},
        {"bot_reloadcharacters", "0", 0},
        {"bot_testichat", "0", 0},
        {"bot_testrchat", "0", 0},
        {"bot_testsolid", "0", CVAR_CHEAT},
        {"bot_testclusters", "0", CVAR_CHEAT},
        {"bot_fastchat", "0", 0},
        {"bot_nochat", "0", 0},
        {"bot_pause", "0", CVAR_CHEAT},
        {"bot_report", "0", CVAR_CHEAT},
        {"bot_grapple", "0", 0},
        {"bot_rocketjump", "1", 0},
        {"bot_challenge", "0", 0},
        {"bot_minplayers", "0", 0},
        {"bot_interbreedchar", "", CVAR_CHEAT},
        {"bot_interbreedbots", "10", CVAR_CHEAT},
        {"bot_interbreedcycle", "20", CVAR_CHEAT},
        {"bot_interbreedwrite", "", CVAR_CHEAT},
    };
    for (const auto &c : botCvars) Cvar_Get(c.name, c.value, c.flags);
}

// The bot library is not part of the programs yet: nothing to bind.
void SV_BotInitBotLib(void) {}

void SV_BotFrame(int time) {
    if (!bot_enable || !gvm) return;
    VM_Call(gvm, GAMECMD_BOTAI_START_FRAME, time);
}

void SV_BotFreeClient(int clientNum) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
    svClient_t *cl = &svs.clients[clientNum];
    cl->state = CS_FREE;
    cl->name[0] = 0;
    if (cl->gentity) cl->gentity->r.svFlags &= ~SVF_BOTCLIENT;
}

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value) {
    (void)drawPoly;
    (void)value;
}
