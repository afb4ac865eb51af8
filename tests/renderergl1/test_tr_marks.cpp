// Decal marks of the fixed-function library (the cases of
// shared/marks_cases.h).
#include "renderergl1/world_fixture.h"

#define MARKS_BASE GL1WorldTest
#define MARKS_TEST GL1MarksTest
#define MARKS_CHOP GL1MarksChop
#include "renderergl1/shared/marks_cases.h"
