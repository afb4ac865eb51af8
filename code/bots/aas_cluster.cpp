// aas_cluster.cpp -- clusters and portals. So far the step of the world's
// initialisation, which keeps the clusters the file holds.
#include "bots/bots_local.h"

void AAS_InitClustering(void) {}
