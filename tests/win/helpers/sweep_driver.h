/*
 * The allocation-failure sweep: one scenario of a plug-in run again and
 * again in a fresh stand-in host, with the 1st, 2nd, 3rd, ... call that the
 * host can fail (allocations, thread starts, file opens, the host's own
 * item answers, its puts on the clipboard) made to fail, until a run meets
 * no failure. After each run the history must be intact - every entry there
 * once, none lost, none made twice, nothing leaked or freed twice - and the
 * plug-in must have failed cleanly: its call returned, its threads ended,
 * and the history after shut-down is either what a run without the step
 * leaves or what the run without a fault leaves (compared as the entries'
 * texts, folders left out).
 *
 * A step that is a copy is the user's data: a run without it still holds
 * the copy, as NIRU made it, so the sound outcomes are that copy kept
 * ("kept") or the tools' result ("done"); a faulted tool that loses the
 * copy fails the run.
 */
#ifndef TESTS_WIN_SWEEP_DRIVER_H
#define TESTS_WIN_SWEEP_DRIVER_H

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "standin/standin.h"

/* One step of a scenario: a tool call, a copy made by another program, or
 * something else done from outside (a request from another machine, the
 * host's shut-down). A message box that the plug-in shows is noted and
 * closed with OK. */
struct SweepStep {
    const char *tool;   /* null: a copy of text, or the action */
    uint32_t call_type; /* CALL_USER, ... */
    const char *text;   /* the tool's command line (null: its default), the copied text, or
                           what the action is given */
    /* With tool null and this set: the step, done on the test's thread and
     * waited for there; 1 when it could be done. */
    int (*action)(StandinHost *host, const char *text);
    /* An action that copies text (and then does more): judged as a copy.
     * A step without tool and action is a copy anyway. */
    bool action_copies;
};

/* Whether the step is a copy of its text made by the user. */
bool sweep_step_copies(const SweepStep &step);

struct SweepScenario {
    const char *name;
    const char *dll;                /* beside the test program */
    std::string settings;           /* the settings file's text ("" : none) */
    const char *history;            /* the history before the steps, in the host's notation */
    std::vector<SweepStep> prepare; /* run before the faults are armed */
    SweepStep step;                 /* the step the faults hit */
    /* How long the step's threads may take with the fault armed (0: 3 s);
     * short for a plug-in whose server thread runs until shut-down. */
    DWORD settle_ms;
    /* A folder the step writes files into (with a final backslash), or "":
     * its files count as part of the outcome. */
    std::string files_dir;
    /* A dialog with an editable combo box (a picker) that the step opens on
     * a thread of the plug-in is answered with this text and Enter, as a
     * user would; null: such a dialog is left open. */
    const char *picker_answer;
};

/* What one run with a fault showed. */
struct SweepRun {
    int nth;
    bool every_after;    /* every later call failed too */
    std::string fault;   /* standin_first_fault: which call failed */
    std::string outcome; /* "unchanged", "kept", "done", or what went wrong */
    std::string boxes;   /* message boxes the plug-in showed (closed with OK) */
    bool clean;
};

struct SweepReport {
    int calls = 0; /* faultable calls of the run without a fault */
    std::vector<SweepRun> runs;
    std::string reference; /* the history after the run without a fault */
    /* The history after a run without the step (for a copy: with the copy
     * in it). */
    std::string unchanged;
};

/* Which nth to try when a run makes calls faultable calls: every one in the
 * full form (environment NIRU_SWEEP_FULL=1), else the first 12 and then an
 * even spread, at most limit in all, and always the last. */
std::vector<int> sweep_positions(int calls, int limit);

/* Runs the scenario once without its step and once without a fault, then
 * per position once with that call failing and once with it and every later
 * one failing. A run that is not clean says why in its outcome. */
SweepReport run_sweep(const SweepScenario &scenario, int limit);

#endif
