// Jump and ladder reachabilities, each rule on a small purpose-made map.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"
