// What the black-box program says, without a C runtime: lines to standard
// output, and the tally of checks that ends every run.
#pragma once

#include <windows.h>

void Say(const char* format, ...);
// Each records one check; a failed one prints what was expected and seen.
BOOL Expect(BOOL condition, const char* what);
BOOL ExpectHr(HRESULT actual, HRESULT expected, const char* what);
BOOL ExpectCount(ULONG actual, ULONG expected, const char* what);
// "N passed, N failed"; 0 when nothing failed and something was checked.
int ReportTally(void);
