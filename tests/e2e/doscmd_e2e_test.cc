#include "tests/e2e/e2e.h"
