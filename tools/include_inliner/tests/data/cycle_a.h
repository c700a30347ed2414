/*
 * Starts an include cycle that ends when cycle_b.h names this file again.
 */
#include "cycle_b.h"
int cycle_a;
