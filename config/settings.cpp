/*
 * Defines the shared settings record.
 */
#include "config/settings.h"

Settings settings;

// Assigning a fresh record also empties the lists.
void reset_settings() { settings = Settings{}; }
