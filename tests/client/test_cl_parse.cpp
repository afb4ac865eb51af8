#include "client/connect_fixture.h"
