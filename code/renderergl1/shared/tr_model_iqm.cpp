// tr_model_iqm.cpp -- IQM models. Least so far: no IQM file is read, so the
// loader table's "iqm" row finds nothing and the other formats are tried.
#include "tr_local.h"

int R_RegisterIQM(const char *name, renderModel_t *mod) {
    (void)name;
    mod->type = MODTYPE_BAD;
    return 0;
}
