/*
 * Spells common.h by another path, which resolves to the file already expanded.
 */
#include "../common.h"
#include "sibling.h"
int b_value;
