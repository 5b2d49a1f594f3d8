// A module with nothing in it but its place on disk: the test loads it from
// the game folder.

extern "C" {
__declspec(dllexport) int marlinox_test_module = 1;
}
