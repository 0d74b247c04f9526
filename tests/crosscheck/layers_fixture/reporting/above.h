#pragma once
#include "matrix/below.h"
