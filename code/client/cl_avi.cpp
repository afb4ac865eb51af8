// cl_avi.cpp -- AVI video capture. For now the capture record and the
// frame's entry points; no file is opened yet.
#include "client/client_local.h"

aviFileData_t afd;

qboolean CL_VideoRecording(void) { return afd.fileOpen; }

void CL_TakeVideoFrame(void) {
    if (!afd.fileOpen || !re.TakeVideoFrame) return;
    re.TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg);
}

void CL_CloseAVI(void) { afd.fileOpen = qfalse; }
void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {}
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {}
void CL_Video_f(void) {}
void CL_StopVideo_f(void) {}
