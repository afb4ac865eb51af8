// renderer_import.h -- the engine services of a renderer import table for
// programs that hold renderer common code beside the engine core (the
// renderer common tests and fuzz targets); each sets its own Printf, Malloc
// and Free on top.
#pragma once

#include <cstring>

#include "renderer_common/tr_public.h"

inline void TH_FillRendererImport(renderImport_t *import) {
    memset(import, 0, sizeof(*import));
    import->Error = Com_Error;
    import->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    import->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    import->FS_ReadFile = FS_ReadFile;
    import->FS_FreeFile = FS_FreeFile;
    import->FS_WriteFile = FS_WriteFile;
}
