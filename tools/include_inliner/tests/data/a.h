/*
 * Gives root.cl its first route to common.h, which is expanded here.
 */
#include "common.h"
int a_value;
