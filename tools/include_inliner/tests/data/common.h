/*
 * Reached from a.h and sub/b.h, yet expanded only once per run.
 */
#ifndef COMMON_H
#define COMMON_H
int common_value;
#endif
