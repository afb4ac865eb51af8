// Surface tessellation over the recording GL.
#include <gtest/gtest.h>

#include "renderergl2/batch_fixture.h"

namespace {

class Tess : public BatchTest {};

}  // namespace
