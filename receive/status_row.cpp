/*
 * Holds the shared row number, which the receive pump rereads at each clock draw.
 */
#include "receive/status_row.h"

int16_t status_row = 0;
