// cl_curl.h -- the libcurl entry points the client uses, loaded at run time
// from "libcurl.so.4" into the ycurl_ pointers (the engine never links
// libcurl; its headers give only the types and constants).
#pragma once

#define CURL_DISABLE_DEPRECATION  // the option names the transfer sets are the long-standing ones
#include <curl/curl.h>

// X(return type, name, parameters): one row per entry point.
#define YCURL_ENTRY_POINTS(X)                                                          \
    X(char *, curl_version, (void))                                                    \
    X(CURL *, curl_easy_init, (void))                                                  \
    X(CURLcode, curl_easy_setopt, (CURL * curl, CURLoption option, ...))               \
    X(CURLcode, curl_easy_getinfo, (CURL * curl, CURLINFO info, ...))                  \
    X(void, curl_easy_cleanup, (CURL * curl))                                          \
    X(const char *, curl_easy_strerror, (CURLcode code))                               \
    X(CURLM *, curl_multi_init, (void))                                                \
    X(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL * easy))                  \
    X(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL * easy))               \
    X(CURLMcode, curl_multi_perform, (CURLM * multi, int *running))                    \
    X(CURLMcode, curl_multi_cleanup, (CURLM * multi))                                  \
    X(CURLMsg *, curl_multi_info_read, (CURLM * multi, int *queued))                   \
    X(const char *, curl_multi_strerror, (CURLMcode code))

#define YCURL_DECLARE(ret, name, params) extern ret(*y##name) params;
YCURL_ENTRY_POINTS(YCURL_DECLARE)
#undef YCURL_DECLARE

#define YCURL_LIBRARY "libcurl.so.4"
#define YCURL_PROTOCOLS (CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP | CURLPROTO_FTPS)  // 15

// Sets one option (a number, or a pointer: text, data or a callback); in
// developer mode a failure is printed. libcurl's code.
CURLcode ycurl_easy_setopt_warn(CURL *curl, CURLoption option, long value);
CURLcode ycurl_easy_setopt_warn(CURL *curl, CURLoption option, const void *value);
size_t CL_cURL_CallbackWrite(void *buffer, size_t size, size_t nmemb, void *stream);
int CL_cURL_CallbackProgress(void *clientp, double dltotal, double dlnow, double ultotal, double ulnow);
