// openal_fixture.cpp -- installing the stub OpenAL library; OpenAL Soft's
// null output.
#include "client/sound/openal_fixture.h"

#include <stdlib.h>

#include <string>

#include "support/harness.h"

bool TH_InstallOpenALStub(const char *folder) {
    std::string bytes = TH_ReadFile(std::string(YTEST_OPENAL_STUB_DIR) + "/" TH_OPENAL_STUB);
    if (bytes.empty()) return false;
    TH_WriteFile(folder, TH_OPENAL_STUB, bytes.data(), bytes.size());
    return true;
}

void TH_UseNullOpenAL(void) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    // no user or system configuration may choose another output
    setenv("ALSOFT_CONF", "/dev/null", 1);
}
