// The progress report of long operations in the interface (opening an image,
// scanning a folder): one per process, on the main thread. Its modal progress
// dialog appears only once an operation has run for more than a second, and
// is updated at most once a second (ten times a second while it pulses).
// Everywhere but on the main thread, and while reports are off, the calls do
// nothing and never cancel.
#pragma once

#include <wx/string.h>

#include <cstdint>

class wxProgressDialog;

// Style bits of a report (those of the toolkit's progress dialog).
constexpr int kProgressCanCancel = 0x0001;

// Switched on by the application at start-up; off until then.
void EnableProgressReports(bool on);

// Starts a report with its message, ending the dialog of one still running.
void BeginProgress(const wxString& message, int style);
// Reports a fraction done; below 0 the amount is not known (the dialog
// pulses), 1 or more ends the report. False once the user cancelled.
bool UpdateProgress(double fraction);
void EndProgress();

// Microseconds on a monotonic clock; tests install their own (null restores
// the system's).
using ProgressClock = int64_t (*)();
void SetProgressClock(ProgressClock clock);
// The dialog while it is shown; null otherwise.
wxProgressDialog* GetProgressDialog();
