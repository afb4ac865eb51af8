// Decal marks of the GLSL library (the cases both libraries pass,
// renderergl1/shared/marks_cases.h).
#include "renderergl2/world_fixture.h"

#define MARKS_BASE GL2WorldTest
#define MARKS_TEST GL2MarksTest
#define MARKS_CHOP GL2MarksChop
#include "renderergl1/shared/marks_cases.h"
