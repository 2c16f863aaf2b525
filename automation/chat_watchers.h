// The chat's watchers registered in their order, and the settings-menu
// changes that switch some of them.
#pragma once

// Registers, at start-up, the line and tick watchers of the chat in their
// order: the member watchers and the fixed-handle answer, which always run,
// then those that their settings switch on (the capture and the answer of
// personal messages, the time signal, the automatic answers); last the bell
// of a personal message, which always runs.
void register_olt_watchers();

// The start-up registration of the time signal of jiho_mode and then the
// automatic answers of sbm_flag.
void register_signal_and_answer_watchers();

// Hands the settings menu what follows a change of a cut length, of
// aca_res_mode, of jiho_mode and of sbm_flag (the watchers switched, the
// countdowns restarted).
void register_setting_switches();
