// tr_model_registry.cpp -- the model registry: model 0, registration by
// name through the loader table, and "modellist". Least so far: no model
// is loaded, every name gives handle 0.
#include "tr_local.h"

void R_ModelInit(void) {}

qhandle_t RE_RegisterModel(const char *name) { return 0; }

void R_Modellist_f(void) {}
