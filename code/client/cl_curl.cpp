// cl_curl.cpp -- HTTP and FTP downloads through libcurl's multi interface,
// pumped once per client frame. The library is loaded on first use; the
// transfer lives in the connection record (clc).
#include "client/cl_curl.h"
#include "client/client_local.h"

// Defines the pointers that the header declares, one per row: the row for curl_easy_init gives
// ycurl_easy_init. They are null until CL_cURL_Init fills them, so it must succeed before any
// transfer function runs.
#define YCURL_DEFINE(ret, name, params) ret(*y##name) params;
YCURL_ENTRY_POINTS(YCURL_DEFINE)
#undef YCURL_DEFINE

static void *cURLLib;  // the loaded library, kept for the whole run

#define MAX_PERFORM_RETRIES 100  // extra multi-perform calls in one frame

// Loads the library and resolves each entry point, or reports qfalse. cURLLib is set after the
// last name is found, so a non-null value means that all pointers are filled; after a failure it
// stays null and the next call tries again.
qboolean CL_cURL_Init(void) {
    if (cURLLib) {
        // The library outlasts the connection record, so the flag in clc is set again on each
        // call.
        clc.cURLEnabled = qtrue;
        return qtrue;
    }
    void *lib = Sys_LoadDll(YCURL_LIBRARY, qtrue);
    if (!lib) return qfalse;
// The name is looked up without the y, as the library exports it, and stored in the pointer that
// has the y. One missing name unloads the library and leaves CL_cURL_Init.
#define YCURL_LOAD(ret, name, params)                              \
    y##name = (ret(*) params)Sys_LoadFunction(lib, #name);         \
    if (!y##name) {                                                \
        Com_Printf("CL_cURL_Init: %s is missing from %s\n", #name, YCURL_LIBRARY); \
        Sys_UnloadDll(lib);                                        \
        return qfalse;                                             \
    }
    YCURL_ENTRY_POINTS(YCURL_LOAD)
#undef YCURL_LOAD
    cURLLib = lib;
    clc.cURLEnabled = qtrue;
    return qtrue;
}

// Passes the code through after logging it. CL_cURL_BeginDownload does not look at it, so a
// refused option leaves the transfer going without that setting.
static CURLcode CL_cURL_SetoptResult(CURLcode result) {
    if (result != CURLE_OK) Com_DPrintf("ycurl_easy_setopt failed: %s\n", ycurl_easy_strerror(result));
    return result;
}

// libcurl reads its variadic argument as exactly a long or a pointer, and the two overloads see to
// that. Number constants carry an L because a plain 0 would match both equally well.
CURLcode ycurl_easy_setopt_warn(CURL *curl, CURLoption option, long value) {
    return CL_cURL_SetoptResult(ycurl_easy_setopt(curl, option, value));
}

CURLcode ycurl_easy_setopt_warn(CURL *curl, CURLoption option, const void *value) {
    return CL_cURL_SetoptResult(ycurl_easy_setopt(curl, option, value));
}

// stream points at clc.download itself, so the handle is read afresh at each block. The return
// value tells libcurl how many bytes were taken; a different number would make it abort the
// transfer.
size_t CL_cURL_CallbackWrite(void *buffer, size_t size, size_t nmemb, void *stream) {
    FS_Write(buffer, (int)(size * nmemb), *(fileHandle_t *)stream);
    return size * nmemb;
}

// Mirrors the byte counts into clc and two cvars. Returning 0 lets the transfer continue; libcurl
// aborts on anything else. The total is 0 while the size is unknown.
int CL_cURL_CallbackProgress(void *, double dltotal, double dlnow, double, double) {
    clc.downloadSize = (int)dltotal;
    Cvar_SetValue("cl_downloadSize", (float)clc.downloadSize);
    clc.downloadCount = (int)dlnow;
    Cvar_SetValue("cl_downloadCount", (float)clc.downloadCount);
    return 0;
}

// Sets up one transfer and returns; the data arrives later through CL_cURL_PerformDownload. The
// code after each Com_Error relies on ERRLVL_DROP not returning.
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL) {
    clc.cURLUsed = qtrue;
    Com_Printf("URL: %s\n", remoteURL);
    Com_DPrintf("***** CL_cURL_BeginDownload *****\nLocalname: %s\nRemoteURL: %s\n****************************\n", localName, remoteURL);
    // Frees the handles of an earlier transfer before their fields in clc are overwritten.
    CL_cURL_Cleanup();

    // a cut address would fetch another file
    if (strlen(remoteURL) >= sizeof(clc.downloadURL)) Com_Error(ERRLVL_DROP, "CL_cURL_BeginDownload: download URL too long: %s", remoteURL);
    Y_strncpyz(clc.downloadURL, remoteURL, sizeof(clc.downloadURL));
    CL_DownloadStartFile(localName, localName);

    CURL *curl = ycurl_easy_init();
    if (!curl) Com_Error(ERRLVL_DROP, "CL_cURL_BeginDownload: ycurl_easy_init() failed");
    // Stored before the file is opened, so that if the open fails and drops, CL_cURL_Cleanup can
    // still find and free the handle.
    clc.downloadCURL = curl;
    clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
    if (!clc.download) Com_Error(ERRLVL_DROP, "CL_cURL_BeginDownload: failed to open %s for writing", clc.downloadTempName);

    if (Cvar_VariableIntegerValue("developer")) ycurl_easy_setopt_warn(curl, CURLOPT_VERBOSE, 1L);
    ycurl_easy_setopt_warn(curl, CURLOPT_URL, clc.downloadURL);
    // Binary mode, since a text-mode FTP transfer may convert line ends and damage the file.
    ycurl_easy_setopt_warn(curl, CURLOPT_TRANSFERTEXT, 0L);
    // libcurl copies string options, so the temporary text from va need not outlive the call.
    ycurl_easy_setopt_warn(curl, CURLOPT_REFERER, va("Fennlow://%s", NET_AdrToString(clc.serverAddress)));
    ycurl_easy_setopt_warn(curl, CURLOPT_USERAGENT, va("%s %s", Y3_VERSION, ycurl_version()));
    ycurl_easy_setopt_warn(curl, CURLOPT_WRITEFUNCTION, (void *)CL_cURL_CallbackWrite);
    ycurl_easy_setopt_warn(curl, CURLOPT_WRITEDATA, (void *)&clc.download);
    // libcurl does not call the progress callback unless this is switched to 0.
    ycurl_easy_setopt_warn(curl, CURLOPT_NOPROGRESS, 0L);
    ycurl_easy_setopt_warn(curl, CURLOPT_PROGRESSFUNCTION, (void *)CL_cURL_CallbackProgress);
    ycurl_easy_setopt_warn(curl, CURLOPT_PROGRESSDATA, (const void *)nullptr);
    // Makes an HTTP status of 400 or above a failed transfer; otherwise the server's error page
    // would be saved as the file.
    ycurl_easy_setopt_warn(curl, CURLOPT_FAILONERROR, 1L);
    ycurl_easy_setopt_warn(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Ends a redirect loop after five hops.
    ycurl_easy_setopt_warn(curl, CURLOPT_MAXREDIRS, 5L);
    ycurl_easy_setopt_warn(curl, CURLOPT_PROTOCOLS, (long)YCURL_PROTOCOLS);
    // a redirect may not leave the transfer's protocols (file:, scp: ...)
    ycurl_easy_setopt_warn(curl, CURLOPT_REDIR_PROTOCOLS, (long)YCURL_PROTOCOLS);
    // Asks for a receive buffer of 512 KiB (512 * 1024), so large files need fewer write
    // callbacks.
    ycurl_easy_setopt_warn(curl, CURLOPT_BUFFERSIZE, 524288L);

    CURLM *multi = ycurl_multi_init();
    if (!multi) {
        // The easy handle is freed and its field cleared before the drop, so a later cleanup does
        // not free it twice.
        ycurl_easy_cleanup(curl);
        clc.downloadCURL = nullptr;
        Com_Error(ERRLVL_DROP, "CL_cURL_BeginDownload: ycurl_multi_init() failed");
    }
    CURLMcode result = ycurl_multi_add_handle(multi, curl);
    if (result != CURLM_OK) {
        ycurl_easy_cleanup(curl);
        clc.downloadCURL = nullptr;
        ycurl_multi_cleanup(multi);
        Com_Error(ERRLVL_DROP, "CL_cURL_BeginDownload: ycurl_multi_add_handle() failed: %s", ycurl_multi_strerror(result));
    }
    // Kept once the easy handle has been added, because CL_cURL_Cleanup takes a non-null multi
    // handle to contain it.
    clc.downloadCURLM = multi;

    // Leaves the game server during the download unless it asked otherwise, and once at most.
    // Packets can be lost, so the command goes out in three of them.
    if (!(clc.sv_allowDownload & DOWNLOAD_NO_DISCONNECT) && !clc.cURLDisconnected) {
        CL_AddReliableCommand("disconnect", qtrue);
        CL_WritePacket();
        CL_WritePacket();
        CL_WritePacket();
        clc.cURLDisconnected = qtrue;
    }
}

// One frame's share of the work: moves data, then checks for the end. It needs the multi handle
// stored by CL_cURL_BeginDownload.
void CL_cURL_PerformDownload(void) {
    CURLM *multi = (CURLM *)clc.downloadCURLM;
    int running = 0, i = 0;
    CURLMcode res;
    do {
        // A first call plus up to 100 repeats, 101 in all, so a library that keeps asking for
        // another call cannot hold up the frame for good.
        res = ycurl_multi_perform(multi, &running);
    } while (res == CURLM_CALL_MULTI_PERFORM && ++i <= MAX_PERFORM_RETRIES);
    if (res == CURLM_CALL_MULTI_PERFORM) return;  // again next frame

    int queued = 0;
    CURLMsg *msg = ycurl_multi_info_read(multi, &queued);
    // No message means the transfer is still running. There is one easy handle, so one message is
    // enough to settle it.
    if (!msg) return;

    // Closed before the outcome is examined: on success the data must be flushed before
    // CL_DownloadFinished, and on failure no handle is left open. Zeroing it prevents a second
    // close.
    if (clc.download) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
    if (msg->msg != CURLMSG_DONE || msg->data.result != CURLE_OK) {
        // Stays 0 in the message when the failure came before any response, such as a refused
        // connection.
        long code = 0;
        ycurl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
        Com_Error(ERRLVL_DROP, "Download Error: %s Code: %ld URL: %s", ycurl_easy_strerror(msg->data.result), code, clc.downloadURL);
    }
    CL_DownloadFinished();
    clc.downloadRestart = qtrue;
    CL_NextDownload();
}

void CL_cURL_Cleanup(void) {
    CURL *curl = (CURL *)clc.downloadCURL;
    CURLM *multi = (CURLM *)clc.downloadCURLM;
    // The fields are cleared first, so a second call finds nothing and does nothing.
    clc.downloadCURL = nullptr;
    clc.downloadCURLM = nullptr;
    if (multi) {
        // The order matters to libcurl: take the easy handle out, free it, then free the multi
        // handle.
        CURLMcode result = ycurl_multi_remove_handle(multi, curl);
        if (result != CURLM_OK) Com_DPrintf("ycurl_multi_remove_handle failed: %s\n", ycurl_multi_strerror(result));
        ycurl_easy_cleanup(curl);
        result = ycurl_multi_cleanup(multi);
        if (result != CURLM_OK) Com_Printf("CL_cURL_Cleanup: ycurl_multi_cleanup failed: %s\n", ycurl_multi_strerror(result));
    } else if (curl) {
        ycurl_easy_cleanup(curl);
    }
}

// Frees the transfer's handles but keeps the library loaded for the next connection.
void CL_cURL_Shutdown(void) { CL_cURL_Cleanup(); }
