// Stands in for the game's own vcruntime140_1.dll in the installer's tests
// under Wine: a DLL whose digest the stand-in installer is built to know, which
// the Linux installer's set-up keeps as vcruntime140_1_original.dll.
extern "C" __declspec(dllexport) int standin_vcruntime_version() { return 1; }
