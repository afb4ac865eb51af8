// tr_screenshot.cpp -- screenshots and video frames. Least so far: the
// commands are registered and their queued work is passed over.
#include "renderergl1/tr_local.h"

void R_ScreenShot_f(void) {}

void R_ScreenShotJPEG_f(void) {}

const void *RB_TakeScreenshotCmd(const void *data) { return (const screenshotCommand_t *)data + 1; }

const void *RB_TakeVideoFrameCmd(const void *data) { return (const videoFrameCommand_t *)data + 1; }
