/*
 * The number on a tool's command line: the stack tool's wait and the select
 * tool's entry number are written by the user into NIRU's tool settings.
 * Portable; no Windows header.
 */
#ifndef CLIP_CMD_NUMBER_H
#define CLIP_CMD_NUMBER_H

#include <stdint.h>

/* A tool's command line read as a signed decimal number: leading white
 * space skipped, an optional sign, then the digits up to the first other
 * byte; no digits (or a null text) gives 0. Values beyond the 32-bit range
 * are held at INT32_MIN or INT32_MAX. */
int32_t read_cmd_number(const char *cmd_line);

#endif
