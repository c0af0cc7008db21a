# The in-process tests: the file layer and the shared routines, called
# directly. They are built for the platform under test: for a Windows build
# as Windows programs (tests/windows).
set(TESSARET_UNIT_TESTS file_layer_test keyword_test repair_test backup_test)
