// cl_curl.cpp -- HTTP downloads through libcurl. For now no transfer runs.
#include "client/client_local.h"

void CL_cURL_PerformDownload(void) {}
void CL_cURL_Shutdown(void) { clc.downloadCURLM = nullptr; }
