// Check fixture: runtime code that calls a system function directly, which
// adds a load-time import the runtime must not have.
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

extern "C" void mx_check_fixture_sleep() { Sleep(1); }
