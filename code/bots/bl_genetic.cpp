// bl_genetic.cpp -- genetic selection: which two bots are the parents and
// which bot the child when bots interbreed their item weights.
#include <cstdlib>

#include "bots/bl_local.h"

#define GENETIC_MAX_BOTS 256

// One index drawn in proportion to the rankings; negative rankings are never
// drawn. Without weight, a random start and the next valid ranking.
int GeneticSelection(int numRanks, const float *ranks) {
    float sum = 0;
    for (int i = 0; i < numRanks; i++) {
        if (ranks[i] >= 0) sum += ranks[i];
    }
    if (sum > 0) {
        float select = BotRandom() * sum;
        for (int i = 0; i < numRanks; i++) {
            if (ranks[i] < 0) continue;
            select -= ranks[i];
            if (select <= 0) return i;
        }
    }
    if (numRanks <= 0) return 0;
    int index = (int)(BotRandom() * numRanks) % numRanks;
    for (int i = 0; i < numRanks; i++) {
        if (ranks[index] >= 0) return index;
        index = (index + 1) % numRanks;
    }
    return 0;
}

int GeneticParentsAndChildSelection(int numRanks, float *ranks, int *parent1, int *parent2, int *child) {
    if (numRanks > GENETIC_MAX_BOTS) {
        botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
        *parent1 = *parent2 = *child = 0;
        return qfalse;
    }
    int valid = 0;
    for (int i = 0; i < numRanks; i++) {
        if (ranks[i] >= 0) valid++;
    }
    if (valid < 3) {
        botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
        *parent1 = *parent2 = *child = 0;
        return qfalse;
    }
    float rankings[GENETIC_MAX_BOTS];
    memcpy(rankings, ranks, sizeof(float) * numRanks);
    *parent1 = GeneticSelection(numRanks, rankings);
    rankings[*parent1] = -1;
    *parent2 = GeneticSelection(numRanks, rankings);
    rankings[*parent2] = -1;
    // the weakest bots weigh most in the child draw
    float max = 0;
    for (int i = 0; i < numRanks; i++) {
        if (rankings[i] >= 0 && rankings[i] > max) max = rankings[i];
    }
    for (int i = 0; i < numRanks; i++) {
        if (rankings[i] >= 0) rankings[i] = max - rankings[i];
    }
    *child = GeneticSelection(numRanks, rankings);
    return qtrue;
}
