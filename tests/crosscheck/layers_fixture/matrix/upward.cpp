// A matrix file that reaches up into reporting: the layer test must refuse it.
#include "matrix/below.h"
#include "reporting/above.h"
