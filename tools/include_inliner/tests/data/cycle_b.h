/*
 * Closes the cycle: this include vanishes because cycle_a.h is already entered.
 */
#include "cycle_a.h"
int cycle_b;
