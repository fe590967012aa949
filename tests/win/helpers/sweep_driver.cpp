/* The allocation-failure sweep (see sweep_driver.h). */
#include "tests/win/helpers/sweep_driver.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tests/win/helpers/test_util.h"

enum {
    SWEEP_SETTLE_MS = 3000,  /* workers of the step, with the fault armed */
    SWEEP_THREADS_MS = 10000 /* every thread after shut-down */
};

std::vector<int> sweep_positions(int calls, int limit)
{
    std::vector<int> positions;
    const char *full = getenv("NIRU_SWEEP_FULL");
    bool every = full != NULL && strcmp(full, "1") == 0;
    if (every || calls <= limit) {
        for (int n = 1; n <= calls; n++)
            positions.push_back(n);
        return positions;
    }
    const int first = limit < 12 ? limit : 12;
    for (int n = 1; n <= first; n++)
        positions.push_back(n);
    int rest = limit - first;
    for (int i = 1; i <= rest; i++) {
        int n = first + (int)((long long)(calls - first) * i / rest);
        if (n > positions.back())
            positions.push_back(n);
    }
    return positions;
}

bool sweep_step_copies(const SweepStep &step)
{
    return step.tool == NULL && (step.action == NULL || step.action_copies);
}

static std::string settings_path(void)
{
    char user[260];
    DWORD size = sizeof user;
    if (!GetUserNameA(user, &size))
        lstrcpyA(user, "Velkin");
    return test_bin_dir() + user + ".ini";
}

static void write_settings(const std::string &ini)
{
    /* The profile functions cache files: flushed, the next reader sees the disk. */
    WritePrivateProfileStringA(NULL, NULL, NULL, settings_path().c_str());
    DeleteFileA(settings_path().c_str());
    if (!ini.empty())
        test_write_file(settings_path(), ini);
}

/* The TEXT of every entry, in depth-first order, sorted: the history's
 * entries without its folders, to compare as a multiset. */
static void collect_entries(HWND window, HostItem *item, std::vector<std::string> &out, int depth)
{
    for (; item != NULL && depth < 64 && out.size() < 100000; item = item->next) {
        if (item->kind == ITEM_KIND_FOLDER || item->kind == ITEM_KIND_CONTAINER) {
            collect_entries(window, item->child, out, depth + 1);
            continue;
        }
        HostItem *format = (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT,
                                                    (WPARAM) "TEXT", (LPARAM)item);
        std::string text = "(no text)";
        if (format != NULL && format->data != NULL) {
            const char *bytes = (const char *)GlobalLock(format->data);
            if (bytes != NULL)
                text.assign(bytes, strnlen(bytes, format->size));
            GlobalUnlock(format->data);
        }
        out.push_back(text);
    }
}

static std::vector<std::string> entries(StandinHost *host)
{
    std::vector<std::string> out;
    collect_entries(standin_window(host), standin_root(host)->child, out, 0);
    std::sort(out.begin(), out.end());
    return out;
}

static std::string joined(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &item : list)
        text += (text.empty() ? "" : " | ") + item;
    return "[" + text + "]";
}

/* The windows of this process that a step opens: a message box (a tool
 * telling the user of a failure) has its text noted and is closed with OK;
 * a picker is answered once with the scenario's text and Enter. */
struct WindowAnswers {
    std::string *boxes;
    const char *picker_answer;
    std::vector<HWND> *answered;
};

static void note_box(HWND window, std::string *boxes)
{
    char text[256] = "";
    HWND label = FindWindowExA(window, NULL, "Static", NULL);
    while (label != NULL && GetWindowTextLengthA(label) == 0)
        label = FindWindowExA(window, label, "Static", NULL);
    if (label != NULL)
        GetWindowTextA(label, text, sizeof text);
    /* The text is code page 932; the log is UTF-8. */
    WCHAR wide[256];
    char utf8[768] = "";
    int units = MultiByteToWideChar(932, 0, text, -1, wide, 256);
    if (units > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, NULL, NULL);
    *boxes += std::string("message box \"") + utf8 + "\"; ";
    PostMessageA(window, WM_COMMAND, IDOK, 0);
}

static BOOL CALLBACK answer_window(HWND window, LPARAM data)
{
    WindowAnswers *answers = (WindowAnswers *)data;
    DWORD process = 0;
    char class_name[16];
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        GetClassNameA(window, class_name, sizeof class_name) == 0 ||
        strcmp(class_name, "#32770") != 0)
        return TRUE;
    HWND combo = FindWindowExA(window, NULL, "ComboBox", NULL);
    if (combo == NULL) {
        note_box(window, answers->boxes);
        return TRUE;
    }
    HWND edit = FindWindowExA(combo, NULL, "Edit", NULL);
    std::vector<HWND> &answered = *answers->answered;
    if (answers->picker_answer == NULL || edit == NULL ||
        std::find(answered.begin(), answered.end(), window) != answered.end())
        return TRUE;
    answered.push_back(window);
    SetWindowTextA(edit, answers->picker_answer);
    /* The picker takes the field's text when Enter comes up in it. */
    PostMessageA(edit, WM_KEYUP, VK_RETURN, (LPARAM)0xC01C0001);
    return TRUE;
}

static void answer_windows(WindowAnswers *answers)
{
    EnumWindows(answer_window, (LPARAM)answers);
}

static bool run_step(StandinHost *host, const SweepStep &step, WindowAnswers *answers)
{
    if (step.tool == NULL && step.action != NULL)
        return step.action(host, step.text) == 1;
    if (step.tool == NULL)
        return standin_copy_text(host, step.text) && standin_sync(host, 10000);
    if (step.text != NULL && !standin_set_cmd_line(host, step.tool, step.text))
        return false;
    if (!standin_call_tool_async(host, step.tool, step.call_type))
        return false;
    int result = 0;
    for (int waited = 0; !standin_wait_call(host, 100, &result); waited += 100) {
        answer_windows(answers);
        if (waited > 20000)
            return false;
    }
    standin_sync(host, 10000);
    return result == 1;
}

/* Waits up to ms for the plug-in's threads to end, answering the windows
 * they open meanwhile. */
static void settle(StandinHost *host, DWORD ms, WindowAnswers *answers)
{
    for (DWORD waited = 0; waited < ms; waited += 100) {
        if (standin_wait_plugin_threads(host, 100))
            return;
        answer_windows(answers);
    }
}

/* The files in dir with their sizes, sorted, as entries of the outcome;
 * dir is emptied. */
static std::vector<std::string> take_files(const std::string &dir)
{
    std::vector<std::string> files;
    if (dir.empty())
        return files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found)) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        files.push_back(std::string("file ") + found.cFileName + " (" +
                        std::to_string(found.nFileSizeLow) + " bytes)");
        DeleteFileA((dir + found.cFileName).c_str());
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

/* One run: nth 0 counts without failing, nth -1 leaves the step out (a copy
 * step's text then counts as an entry: the copy as NIRU made it, before any
 * tool saw it). Fills the run's outcome and, for those two, the report's
 * reference and unchanged histories. */
static SweepRun run_once(const SweepScenario &scenario, int nth, bool every_after,
                         SweepReport *report)
{
    SweepRun run = {nth, every_after, "", "", "", false};
    const bool copy = sweep_step_copies(scenario.step);
    const char *untouched = copy ? "kept" : "unchanged";
    std::vector<HWND> answered;
    WindowAnswers answers = {&run.boxes, scenario.picker_answer, &answered};
    take_files(scenario.files_dir);
    write_settings(scenario.settings);
    StandinHost *host = standin_start();
    if (host == NULL) {
        run.outcome = "the host did not start";
        return run;
    }
    std::string problem;
    if (standin_load_plugin(host, test_bin_file(scenario.dll).c_str()) <= 0)
        problem = std::string("cannot load ") + scenario.dll;
    if (problem.empty() && !standin_set_history(host, scenario.history))
        problem = "bad history";
    for (const SweepStep &step : scenario.prepare) {
        if (problem.empty() && !run_step(host, step, &answers))
            problem = "a preparing step failed";
    }
    if (problem.empty() && nth >= 0) {
        /* nth 0: count every call and fail none. */
        standin_fail_nth(host, STANDIN_FAULT_ALL, nth > 0 ? nth : 0x7FFFFFFF, every_after);
        if (!run_step(host, scenario.step, &answers) &&
            (scenario.step.tool != NULL || scenario.step.action != NULL))
            problem = "the step did not return 1";
        settle(host, scenario.settle_ms ? scenario.settle_ms : (DWORD)SWEEP_SETTLE_MS, &answers);
        standin_sync(host, 5000);
        run.fault = standin_first_fault(host);
        int calls = standin_fault_calls(host);
        standin_fail_nth(host, 0, 0, 0);
        if (nth == 0)
            report->calls = calls;
    }
    int violations = standin_shutdown(host);
    if (!standin_wait_plugin_threads(host, SWEEP_THREADS_MS) && problem.empty())
        problem = "a thread of the plug-in did not end";
    std::vector<std::string> after = entries(host);
    for (const std::string &file : take_files(scenario.files_dir))
        after.push_back(file);
    for (int i = 0; i < violations; i++)
        problem += std::string(problem.empty() ? "" : "; ") + standin_violation(host, i);
    if (nth == 0) {
        report->reference = joined(after);
        run.outcome = problem.empty() ? "done" : problem;
    } else if (nth < 0) {
        /* A copy is the user's: it stays whatever the tools did not do, so
         * the history without the step holds it, and a run that lost it
         * matches neither outcome. */
        if (copy) {
            after.push_back(scenario.step.text);
            std::sort(after.begin(), after.end());
        }
        report->unchanged = joined(after);
        run.outcome = problem.empty() ? untouched : problem;
    } else if (problem.empty()) {
        if (joined(after) == report->unchanged)
            run.outcome = untouched;
        else if (joined(after) == report->reference)
            run.outcome = "done";
        else
            run.outcome = "history " + joined(after) + ", expected " + report->unchanged +
                          (copy ? " (the copy kept as NIRU made it)" : " (unchanged)") + " or " +
                          report->reference + " (done)";
    } else {
        run.outcome = problem;
    }
    run.clean = problem.empty() && (run.outcome == untouched || run.outcome == "done");
    standin_stop(host);
    write_settings("");
    return run;
}

SweepReport run_sweep(const SweepScenario &scenario, int limit)
{
    SweepReport report;
    SweepRun unchanged = run_once(scenario, -1, false, &report);
    SweepRun reference = run_once(scenario, 0, false, &report);
    report.runs.push_back(reference);
    if (!unchanged.clean) {
        report.runs[0].clean = false;
        report.runs[0].outcome = "the run without the step: " + unchanged.outcome;
    }
    if (!report.runs[0].clean)
        return report;
    for (int nth : sweep_positions(report.calls, limit)) {
        report.runs.push_back(run_once(scenario, nth, false, &report));
        /* The same call and every one after it: memory that stays short. */
        if (nth < report.calls)
            report.runs.push_back(run_once(scenario, nth, true, &report));
    }
    return report;
}
