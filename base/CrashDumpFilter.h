#pragma once
#include <csignal>

// The process's crash report at a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT): a text report "<folder><name><NNNN>.dmp" with the first
// free number from 0000 to 9999, written on an alternate stack so a stack
// overflow of the installing thread is reported too. After the report the
// previous disposition is restored and the signal raised again, so the
// process ends as it would have without the filter.

// Installs the filter once per process; later calls change nothing and
// answer false. name null or empty reads "Application"; folder null uses the
// engine's temporary folder (created when missing). folder ends with "/".
bool InstallCrashDumpFilter(const char* application_name, const char* folder = nullptr);

// The filter itself: writes the report of this signal; true when a report
// was written. Runs inside the signal handler, so it is async-signal-safe.
bool CrashDumpFilter(int signal, const siginfo_t* info);
