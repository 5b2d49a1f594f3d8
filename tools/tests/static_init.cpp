// Check fixture: a global with a dynamic initialiser, which nothing would run
// in the DLL.
int mx_check_fixture_value();
int mx_check_fixture_global = mx_check_fixture_value();
int mx_check_fixture_value() { return mx_check_fixture_global + 1; }
